#!/usr/bin/env bash
# The real program in a real X window: Xvfb, the orvendel binary on one end of a pseudo-terminal
# and the remote-client emulator on the other. Alt+C connects; the emulator then lists, fetches
# an image and sends one, and both files must cross unchanged.
#   x_window_test.sh ORVENDEL ORVENDEL_REMOTE [SCREENSHOT.png]
# With a third argument, a picture of the window is taken while the fetch runs.
# Exit status 77 (skipped) only when Xvfb is not installed.
set -euo pipefail

program=$(realpath "$1")
remote=$(realpath "$2")
screenshot=${3:+$(realpath "$3")}

if ! command -v Xvfb >/dev/null; then
    echo "SKIP: Xvfb is not installed"
    exit 77
fi
for tool in xdotool cmp; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for log in "$work"/*.log; do
        echo "--- $log"
        cat "$log"
    done
    exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local limit=$1
    shift
    for ((i = 0; i < limit * 10; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# A display of our own: Xvfb writes the number it took to the descriptor.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 640x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 -u "$display_fd" display_number || fail "Xvfb did not start"
export DISPLAY=":$display_number"
unset QT_QPA_PLATFORM

mkdir "$work/served"
head -c 143360 /dev/urandom >"$work/served/GAME.DSK"
head -c 143360 /dev/urandom >"$work/upload.dsk"

# Paced at 256,000 bit/s, a fetch lasts a few seconds: long enough to be seen. The closing
# listing shows that the program went back to taking commands after the send, and keeps the
# line open until it has (a pseudo-terminal drops unread bytes when its far end closes).
"$remote" --link "$work/com1" --rate 256000 --timeout 10 --wait-limit 60 \
    wait list fetch GAME.DSK "$work/fetched.dsk" send "$work/upload.dsk" NEW.DSK wait list \
    >"$work/remote.log" 2>&1 &
remote_pid=$!
pids+=($remote_pid)
wait_for 20 test -L "$work/com1" || fail "the emulator made no pseudo-terminal"

(cd "$work/served" && exec env ORVENDEL_COM1="$work/com1" "$program") >"$work/orvendel.log" 2>&1 &
program_pid=$!
pids+=($program_pid)

window=""
find_window() { window=$(xdotool search --onlyvisible --name '^Orvendel$' | head -n 1); [ -n "$window" ]; }
wait_for 20 find_window || fail "no Orvendel window appeared"

xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers alt+c

if [ -n "$screenshot" ]; then
    fetching() { xdotool getwindowname "$window" | grep -q ' - GAME.DSK$'; }
    wait_for 60 fetching || fail "the fetch did not start"
    sleep 2.5
    import -window "$window" "$screenshot" || fail "no screenshot taken"
fi

for ((i = 0; i < 1200; i++)); do
    kill -0 "$remote_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$remote_pid" 2>/dev/null && fail "the remote session did not end within 120 s"
wait "$remote_pid" || fail "the remote session failed"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the session"

listings=$(grep -v '^orvendel-remote:' "$work/remote.log")
grep -q "GAME.DSK" <<<"$listings" || fail "the listing does not name GAME.DSK"
grep -q "NEW.DSK" <<<"$listings" || fail "the closing listing does not name NEW.DSK"
cmp "$work/served/GAME.DSK" "$work/fetched.dsk" || fail "the fetched image differs"
wait_for 10 cmp "$work/upload.dsk" "$work/served/NEW.DSK" || fail "the sent image differs"
echo "PASS: connected with Alt+C; listed, fetched and sent through the window"
