# Shared by the scripts: install what is missing, configure and build.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
# The checked build: clang with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer
# coverage; it runs the whole test suite once more and the fuzz targets.
CHECK_DIR=${CHECK_DIR:-$ROOT/build-asan}
# Seconds each fuzz target runs in scripts/test.
FUZZ_SECONDS=${FUZZ_SECONDS:-15}

PACKAGES=(
    build-essential cmake ccache pkg-config
    qtbase5-dev qtbase5-dev-tools
    libqxmpp-dev libsdl2-dev libx11-dev
    libqt5x11extras5-dev libxcb-xkb-dev libxcb-screensaver0-dev
    prosody ejabberd xvfb xdotool x11-utils imagemagick
    clang libclang-rt-14-dev desktop-file-utils
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
    libgstreamer-plugins-bad1.0-dev gstreamer1.0-nice
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-alsa gstreamer1.0-pulseaudio
    iproute2 util-linux coturn nftables openssl
    dpkg-dev debhelper lintian appstream
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        # Debian starts coturn's own service on installation: a TURN relay without credentials on
        # every interface. The tests start their own inside a namespace, so that one never runs.
        if [[ " ${missing[*]} " == *" coturn "* ]] && [ -d /run/systemd/system ]; then
            as_root systemctl mask coturn.service >/dev/null 2>&1 || true
        fi
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
}

build() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD_DIR" -j"$(nproc)" "$@"
}

build_checked() {
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$CHECK_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBUILD_FUZZERS=ON >/dev/null
    cmake --build "$CHECK_DIR" -j"$(nproc)" "$@"
}

# Sanitizer settings for the checked build: any finding ends the program with an error.
checked_env() {
    export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_stack_use_after_return=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/scripts/lib/lsan-suppressions.txt:print_suppressions=0}
}

# Runs every fuzz target of the checked build for FUZZ_SECONDS from its seed corpus in
# fuzz/corpus/<name>. New inputs go to a scratch corpus in the build dir; a crash leaves its
# input in $CHECK_DIR/fuzz-artifacts and fails the run. Leaks are left to the sanitized test suite:
# Qt's font cache, kept in the main thread's storage, looks unreachable to the fuzzer's leak checks.
run_fuzzers() {
    local work="$CHECK_DIR/fuzz-work" artifacts="$CHECK_DIR/fuzz-artifacts" passed=0 failed=0
    rm -rf "$work"
    mkdir -p "$work" "$artifacts"
    for target in "$CHECK_DIR"/fuzz/fuzz_*; do
        [ -f "$target" ] && [ -x "$target" ] || continue
        local name
        name=$(basename "$target")
        mkdir -p "$work/$name"
        if ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" QT_QPA_PLATFORM=offscreen "$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 \
            -detect_leaks=0 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
            "$work/$name" "$ROOT/fuzz/corpus/$name" >"$work/$name.log" 2>&1; then
            echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$') runs, no crash"
            passed=$((passed + 1))
        else
            echo "fuzz $name: FAILED (log $work/$name.log)"
            grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$work/$name.log" | head -20
            failed=$((failed + 1))
        fi
    done
    echo "fuzz: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# Installs into a scratch prefix and checks the programs, the desktop entry and the icon are there.
check_install() {
    local prefix
    prefix=$(mktemp -d)
    cmake --install "$BUILD_DIR" --prefix "$prefix" >/dev/null
    local missing=0
    for f in bin/velmorabot-controller bin/velmorabot-sim \
        share/applications/velmorabot-controller.desktop \
        share/icons/hicolor/scalable/apps/velmorabot-controller.svg; do
        if [ ! -s "$prefix/$f" ]; then
            echo "install: $f missing"
            missing=1
        fi
    done
    for f in bin/velmorabot-controller bin/velmorabot-sim; do
        [ -x "$prefix/$f" ] || { echo "install: $f not executable"; missing=1; }
    done
    grep -q '^Exec=velmorabot-controller$' "$prefix/share/applications/velmorabot-controller.desktop" || missing=1
    desktop-file-validate "$prefix/share/applications/velmorabot-controller.desktop" || missing=1
    rm -rf "$prefix"
    if [ "$missing" -ne 0 ]; then
        echo "install: FAILED"
        return 1
    fi
    echo "install: programs, desktop entry and icon in place"
}
