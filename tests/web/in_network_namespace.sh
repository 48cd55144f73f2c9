#!/bin/sh
# Runs a command in a network namespace of its own, where 10.89.0.1 is an address of the loopback
# device and nothing leaves the machine: as root a network namespace alone (a chroot may make no
# user namespace), otherwise within a user namespace. Exits 77, skipped, saying why, where the
# system lets it make neither.
#   tests/web/in_network_namespace.sh IP COMMAND [ARGS...]
set -eu
ip=$1
shift
if [ "$(id -u)" -eq 0 ]; then
    flags=-n
else
    flags=-rn
fi
if ! refusal=$(unshare "$flags" true 2>&1); then
    echo "skipped: this system makes no network namespace here (unshare $flags: $refusal)"
    exit 77
fi
exec unshare "$flags" sh -c \
    "$ip link set lo up && $ip addr add 10.89.0.1/32 dev lo && exec \"\$@\"" sh "$@"
