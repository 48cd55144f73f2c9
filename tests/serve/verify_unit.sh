#!/usr/bin/env bash
# Installs orvendel-serve and its service unit into a scratch prefix and has systemd check an
# instance of the unit: every directive known and valid, the program where the unit names it.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" --component orvendel-serve >/dev/null
unit="$stage/lib/systemd/system/orvendel-serve@.service"
grep -q "^ExecStart=$stage/bin/orvendel-serve " "$unit" || {
    echo "the unit does not start $stage/bin/orvendel-serve:"
    grep ExecStart "$unit"
    exit 1
}
cp "$unit" "$stage/orvendel-serve@ttyUSB0.service"
# systemd-analyze reports doubtful directives as warnings only: any output fails the check. It
# looks the unit's manual page up, where the installation put it.
output=$(MANPATH="$stage/share/man" systemd-analyze verify "$stage/orvendel-serve@ttyUSB0.service" 2>&1) || {
    echo "$output"
    exit 1
}
[ -z "$output" ] || {
    echo "$output"
    exit 1
}
echo "orvendel-serve@.service verifies"
