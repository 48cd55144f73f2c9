#!/usr/bin/env bash
# orvendel-serve of a cross build, run under its emulator, serves the native remote-client
# emulator on a pseudo-terminal: a listing, a fetch and a send at 115,200 bit/s, both images
# unchanged, then SIGTERM ends the server with exit code 0.
#   emulated_serve_test.sh NATIVE_ORVENDEL_REMOTE TERMIOS2_PROBE ORVENDEL_SERVE EMULATOR...
# Exit status 77 (skipped) when the emulated system lacks termios2, which the server needs.
set -uo pipefail
remote=$1
probe=$2
serve=$3
shift 3
emulator=("$@")

[ -x "$remote" ] || {
    echo "FAIL: no native orvendel-remote at $remote: build it first (scripts/build plain)"
    exit 1
}
command -v "${emulator[0]}" >/dev/null || {
    echo "FAIL: ${emulator[0]} is missing: install the package qemu-user"
    exit 1
}
reason=$("${emulator[@]}" "$probe")
case $? in
0) ;;
77)
    echo "SKIP: $reason (${emulator[*]})"
    exit 77
    ;;
*)
    echo "FAIL: the termios2 probe failed: $reason"
    exit 1
    ;;
esac

work=$(mktemp -d)
serve_pid=""
cleanup() {
    [ -n "$serve_pid" ] && kill "$serve_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for log in "$work"/*.log; do
        [ -f "$log" ] && { echo "--- $log"; cat "$log"; }
    done
    exit 1
}

mkdir "$work/served"
head -c 143360 /dev/urandom >"$work/served/GAME.DSK"
head -c 143360 /dev/urandom >"$work/upload.dsk"

# The emulator prints the far end of its pseudo-terminal on its first line; the session ends
# with a listing, so the server has taken the send's last byte before the line closes.
exec {remote_out}< <(exec "$remote" --rate 115200 --timeout 20 wait list \
    fetch GAME.DSK "$work/fetched.dsk" send "$work/upload.dsk" NEW.DSK list 2>"$work/remote.log")
remote_pid=$!
read -r -t 60 -u "$remote_out" line || fail "orvendel-remote printed no line path"

"${emulator[@]}" "$serve" --port "$line" --speed 115200 --dir "$work/served" \
    >"$work/serve.log" 2>&1 &
serve_pid=$!

cat <&"$remote_out" >"$work/listing.log"
wait "$remote_pid" || fail "the remote session failed"
cmp -s "$work/served/GAME.DSK" "$work/fetched.dsk" || fail "GAME.DSK arrived changed"
cmp -s "$work/upload.dsk" "$work/served/NEW.DSK" || fail "NEW.DSK was stored changed"
grep -q "NEW.DSK" "$work/listing.log" || fail "the last listing lacks NEW.DSK"

kill -TERM "$serve_pid"
wait "$serve_pid"
code=$?
serve_pid=""
[ "$code" -eq 0 ] || fail "orvendel-serve ended with $code after SIGTERM"
echo "orvendel-serve under ${emulator[0]} served a listing, a fetch and a send unchanged"
