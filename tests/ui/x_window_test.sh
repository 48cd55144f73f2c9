#!/usr/bin/env bash
# The real program in a real X window: Xvfb, the orvendel binary on one end of a pseudo-terminal
# and the remote-client emulator on the other. Alt+C connects; the emulator then lists, fetches
# an image, sends one under a 14-character name and fetches one whose name fills the 255 bytes a
# file name may have, and every file must cross unchanged. Then the window again at
# QT_SCALE_FACTOR=2, which must be twice the size.
#   x_window_test.sh ORVENDEL ORVENDEL_REMOTE OUTPUT_FOLDER
# Pictures of the window go to OUTPUT_FOLDER: fetching.png (during the fetch), long-summary.png
# (the summary of the fetch with the longest name, shortened in its middle) and scale-2.png.
# A tool that is missing fails the test, naming the Debian package that brings it.
set -euo pipefail

program=$(realpath "$1")
remote=$(realpath "$2")
mkdir -p "$3"
output=$(realpath "$3")

source "$(dirname "$0")/../support/x_session.sh"
require_tools Xvfb:xvfb xdotool:xdotool cmp:diffutils import:imagemagick
start_x_server
unset QT_QPA_PLATFORM
# The program remembers its last connection; here in a folder of the test's own.
export XDG_CONFIG_HOME="$work/config"

mkdir "$work/served"
head -c 143360 /dev/urandom >"$work/served/GAME.DSK"
head -c 143360 /dev/urandom >"$work/upload.dsk"
# The longest name a file can have, fetched by its first 14 characters.
long_name="Very Long Adventure Game Title (1984)(Publisher)(Disk 1 of 2)"
while (( ${#long_name} < 251 )); do long_name+=" and more"; done
long_name="${long_name:0:251}.dsk"
head -c 143360 /dev/urandom >"$work/served/$long_name"
# Listings change nothing in the status line: after the long fetch they keep the line open, and
# its summary on show, while the picture is taken.
lists=()
for ((i = 0; i < 150; i++)); do lists+=(list); done

# Paced at 256,000 bit/s, a fetch lasts a few seconds: long enough to be seen. The closing
# listing shows that the program went back to taking commands after the send, and keeps the
# line open until it has (a pseudo-terminal drops unread bytes when its far end closes).
"$remote" --link "$work/com1" --rate 256000 --timeout 10 --wait-limit 60 \
    wait list fetch GAME.DSK "$work/fetched.dsk" send "$work/upload.dsk" LONGNAME14.DSK \
    fetch "${long_name:0:14}" "$work/fetched-long.dsk" "${lists[@]}" \
    >"$work/remote.log" 2>&1 &
remote_pid=$!
pids+=($remote_pid)
wait_for 20 test -L "$work/com1" || fail "the emulator made no pseudo-terminal"

ORVENDEL_COM1="$work/com1" "$program" 256000 --dir "$work/served" >"$work/orvendel.log" 2>&1 &
program_pid=$!
pids+=($program_pid)

wait_for 20 find_window '^Orvendel$' || fail "no Orvendel window appeared"
press_keys alt+c

fetching() { xdotool getwindowname "$window" | grep -q ' - GAME.DSK$'; }
wait_for 60 fetching || fail "the fetch did not start"
sleep 2.5
import -window "$window" "$output/fetching.png" || fail "no screenshot taken"

long_fetched() { [ "$(stat -c %s "$work/fetched-long.dsk" 2>/dev/null)" = 143360 ]; }
wait_for 120 long_fetched || fail "the long-named image was not fetched"
import -window "$window" "$output/long-summary.png" || fail "no screenshot taken"

for ((i = 0; i < 1200; i++)); do
    kill -0 "$remote_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$remote_pid" 2>/dev/null && fail "the remote session did not end within 120 s"
wait "$remote_pid" || fail "the remote session failed"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the session"

listings=$(grep -v '^orvendel-remote:' "$work/remote.log")
grep -q "GAME.DSK" <<<"$listings" || fail "the listing does not name GAME.DSK"
grep -q "LONGNAME14.DSK" <<<"$listings" || fail "the closing listing does not name LONGNAME14.DSK"
cmp "$work/served/GAME.DSK" "$work/fetched.dsk" || fail "the fetched image differs"
wait_for 10 cmp "$work/upload.dsk" "$work/served/LONGNAME14.DSK" || fail "the sent image differs"
cmp "$work/served/$long_name" "$work/fetched-long.dsk" || fail "the long-named image differs"
read -r width1 height1 < <(xdotool getwindowgeometry --shell "$window" |
    sed -n 's/^WIDTH=//p; s/^HEIGHT=//p' | paste -sd' ')
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true

# The same window, connected, at twice the scale: every part twice as large, nothing cut. The
# emulator lists once and keeps the line open meanwhile.
"$remote" --link "$work/com2" --rate 19200 --timeout 10 --wait-limit 60 wait list wait list \
    >"$work/remote2.log" 2>&1 &
remote_pid=$!
pids+=($remote_pid)
wait_for 20 test -L "$work/com2" || fail "the emulator made no second pseudo-terminal"
QT_SCALE_FACTOR=2 ORVENDEL_COM1="$work/com2" "$program" 1 19200 --dir "$work/served" \
    >"$work/orvendel2.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
wait_for 20 find_window '^Orvendel$' || fail "no Orvendel window appeared at scale 2"
press_keys alt+c
listed() { grep -q "LONGNAME14.DSK" "$work/remote2.log"; }
wait_for 30 listed || fail "no listing at scale 2"
read -r width2 height2 < <(xdotool getwindowgeometry --shell "$window" |
    sed -n 's/^WIDTH=//p; s/^HEIGHT=//p' | paste -sd' ')
import -window "$window" "$output/scale-2.png" || fail "no screenshot taken at scale 2"
# Connected at both scales: twice the size, give or take rounding of a few pixels.
(( width2 >= 2 * width1 - 4 && width2 <= 2 * width1 + 4 )) ||
    fail "at scale 2 the window is $width2 wide, at scale 1 $width1"
(( height2 >= 2 * height1 - 8 && height2 <= 2 * height1 + 8 )) ||
    fail "at scale 2 the window is $height2 high, at scale 1 $height1"
echo "PASS: connected with Alt+C; listed, fetched and sent through the window; twice the size at" \
    "scale 2; pictures in $output"
