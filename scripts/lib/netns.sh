#!/usr/bin/env bash
# Runs a command in a network namespace of its own, for everything that places a call with media.
# QXmpp's ICE skips loopback, so a call's media would otherwise go out on the machine's real
# addresses; inside the namespace the only addresses are lo and the two ends of a veth pair
# (NETNS_ADDRESS_A and NETNS_ADDRESS_B), both inside, so nothing leaves the namespace.
#
#   source scripts/lib/netns.sh; in_netns CMD ARGS...     or     scripts/lib/netns.sh CMD ARGS...
#
# As root it uses `unshare -n`; otherwise (or where root may not, as in some containers) an
# unprivileged user namespace when the kernel allows it, else `sudo -n` (dropping back to the
# caller's user for CMD). Returns 77 when none of these
# works, so CTest can report such a test as skipped rather than run it on the real network.
# Inside, VELMORA_NETNS holds the two addresses.

NETNS_ADDRESS_A=10.77.0.1
NETNS_ADDRESS_B=10.77.0.2
NETNS_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/netns.sh

in_netns() {
    if [ $# -eq 0 ]; then
        echo "in_netns: no command" >&2
        return 2
    fi
    if [ -n "${VELMORA_NETNS:-}" ] && ip link show velmora0 >/dev/null 2>&1; then
        # Already inside one made by this run.
        "$@"
    elif [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
        unshare --net -- bash "$NETNS_LIB" --inside "" "$@"
    elif unshare --user --map-root-user --net true 2>/dev/null; then
        unshare --user --map-root-user --net -- bash "$NETNS_LIB" --inside "" "$@"
    elif [ "$(id -u)" -ne 0 ] && sudo -n unshare --net true 2>/dev/null; then
        sudo -n --preserve-env unshare --net -- bash "$NETNS_LIB" --inside "$(id -u):$(id -g)" "$@"
    else
        echo "in_netns: cannot make a network namespace (needs root, sudo or user namespaces)" >&2
        return 77
    fi
}

# Inside the fresh namespace: lo and the veth pair up, then CMD (as USER:GROUP when given).
_netns_inside() {
    local as=$1
    shift
    ip link set lo up &&
        ip link add velmora0 type veth peer name velmora1 &&
        ip addr add "$NETNS_ADDRESS_A/24" dev velmora0 &&
        ip addr add "$NETNS_ADDRESS_B/24" dev velmora1 &&
        ip link set velmora0 up &&
        ip link set velmora1 up || {
        echo "in_netns: cannot set up the namespace's network" >&2
        return 77
    }
    # Both ends must carry their addresses before anything binds: wait until they are up.
    local i
    for i in $(seq 1 50); do
        ip -br link show up | grep -q '^velmora0' && ip -br link show up | grep -q '^velmora1' && break
        sleep 0.02
    done
    export VELMORA_NETNS="$NETNS_ADDRESS_A $NETNS_ADDRESS_B"
    if [ -n "$as" ]; then
        exec setpriv --reuid="${as%%:*}" --regid="${as##*:}" --clear-groups -- "$@"
    fi
    exec "$@"
}

# Run as a program: netns.sh CMD ARGS... (the --inside form is its own second half).
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    if [ "${1:-}" = "--inside" ]; then
        shift
        _netns_inside "$@"
    else
        in_netns "$@"
    fi
fi
