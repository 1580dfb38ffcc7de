# The built Debian packages, installed into this machine and removed again.
# shellcheck shell=bash

# Installs build-package/'s two packages, runs both programs from their installed paths without a
# display, and removes them. A machine that has either package already keeps it untouched.
check_installed_packages() {
    local pkg failed=0
    for pkg in velmorabot-controller velmorabot-sim; do
        if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            echo "packages: $pkg is installed on this machine already; the installation check leaves it alone"
            return 0
        fi
    done
    try_installed_packages || failed=1
    as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq velmorabot-controller velmorabot-sim \
        >/dev/null 2>&1 || failed=1
    for f in /usr/bin/velmorabot-controller /usr/bin/velmorabot-sim; do
        [ ! -e "$f" ] || { echo "packages: $f left behind after removal"; failed=1; }
    done
    [ "$failed" -eq 0 ] || { echo "packages: FAILED"; return 1; }
    echo "packages: installed, both programs answered from /usr/bin, removed"
}

# Each step checked explicitly: the caller removes the packages whatever happens here.
try_installed_packages() {
    local dir=${PACKAGE_DIR:-$ROOT/build-package} version help f
    local -a no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        "$dir"/velmorabot-controller_*.deb "$dir"/velmorabot-sim_*.deb >/dev/null ||
        { echo "packages: installation failed"; return 1; }
    version=$("${no_display[@]}" /usr/bin/velmorabot-controller --version) || true
    [ "$version" = "velmorabot-controller $(dpkg-query -W -f='${Version}' velmorabot-controller)" ] ||
        { echo "packages: velmorabot-controller --version said \"$version\""; return 1; }
    help=$("${no_display[@]}" /usr/bin/velmorabot-sim --help 2>/dev/null) || true
    grep -q -- '--serve <PORT>' <<<"$help" || { echo "packages: velmorabot-sim --help said \"$help\""; return 1; }
    for f in /usr/share/man/man1/velmorabot-controller.1.gz /usr/share/man/man1/velmorabot-sim.1.gz \
        /usr/share/applications/velmorabot-controller.desktop \
        /usr/share/metainfo/org.velmorabot.controller.metainfo.xml; do
        [ -s "$f" ] || { echo "packages: $f missing"; return 1; }
    done
}
