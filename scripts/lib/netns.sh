#!/usr/bin/env bash
# A private network for runs that place calls with media: calls cannot use loopback, and must
# never reach the machine's real network. in_netns runs a command in a new network namespace
# with loopback up and a veth pair 10.77.0.1 <-> 10.77.0.2, both ends inside it. Needs root
# (or sudo). Returns 77 when no namespace can be made, so CTest reports the test as skipped.
# shellcheck shell=bash

in_netns() {
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if sudo -n true 2>/dev/null; then sudo=(sudo -n --preserve-env); else
            echo "in_netns: needs root or sudo to make a network namespace" >&2
            return 77
        fi
    fi
    if ! "${sudo[@]}" unshare -n true 2>/dev/null; then
        echo "in_netns: cannot make a network namespace here" >&2
        return 77
    fi
    # shellcheck disable=SC2016
    "${sudo[@]}" unshare -n bash -c '
        set -e
        ip link set lo up
        ip link add v0 type veth peer name v1
        ip addr add 10.77.0.1/24 dev v0
        ip addr add 10.77.0.2/24 dev v1
        ip link set v0 up
        ip link set v1 up
        exec "$@"' in_netns "$@"
}

# Run as a program: scripts/lib/netns.sh COMMAND ARGS...
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    in_netns "$@"
fi
