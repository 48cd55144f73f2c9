#!/usr/bin/env bash
# The Windows window, orvendel.exe, under Wine in a real X server (Xvfb), on COM1, which Wine maps
# to a pseudo-terminal whose far end the native emulator of the remote client plays:
#  - --version and --help print to the output they are given, the help naming COM ports;
#  - started with port, speed and folder, it comes up disconnected, and Alt+C connects it;
#  - it answers a listing, a fetch and a send, and the files cross byte for byte;
#  - connected, its client area measures the template's 185 x 106 dialog units at 96 DPI;
#  - the port, speed and folder of the connection are remembered in HKCU\Software\Orvendel;
#  - the status line's tooltip holds its whole text and the folder served;
#  - with an FTDI adapter's key in the registry tied to COM1 and a latency timer of 16 ms, the
#    tooltip of the next connection says what the timer costs; with 1 ms, or without the key, it
#    says nothing;
#  - reconnected to a slow line (Alt+C twice), Esc during a fetch ends it: the emulator gets no
#    more packets and the status line reads "GAME.DSK send ABORTED after ...";
#  - its "Network line…" dialog opens from the system menu with empty fields for COM1; listening
#    on a loopback port without telnet, OK puts the line's name in the port box; connected with
#    Alt+C, it answers a listing from the emulator, whose pseudo-terminal socat bridges to that
#    port; opened again, the dialog shows that line, and Cancel leaves it;
#  - closing the window ends the program with exit code 0.
#   wine_window_test.sh ORVENDEL_EXE WINDOW_PROBE_EXE ORVENDEL_REMOTE OUTPUT_FOLDER
# scripts/test-windows runs it with WINEPREFIX set, ORVENDEL_WINE_COM1 naming the link that the
# prefix's COM1 is, and no Wine session running in the prefix; a picture of the window during the fetch is kept as
# OUTPUT_FOLDER/fetching.png. A tool that is missing fails the test, naming its Debian package.
set -euo pipefail

program=$(realpath "$1")
probe=$(realpath "$2")
remote=$(realpath "$3")
mkdir -p "$4"
output=$(realpath "$4")
com_link=${ORVENDEL_WINE_COM1:?scripts/test-windows sets ORVENDEL_WINE_COM1}
: "${WINEPREFIX:?scripts/test-windows sets WINEPREFIX}"

source "$(dirname "$0")/../support/x_session.sh"
require_tools Xvfb:xvfb xdotool:xdotool import:imagemagick wine:wine cmp:diffutils socat:socat
failure_picture=$output/failure.png

windows_path() { echo "Z:${1//\//\\}"; }

# The text of the window's control with that identifier.
control_text() { wine "$probe" text "$1" | tr -d '\r'; }

# The "Network line…" dialog's controls, worked through the probe (ids of base/resource.h).
network_line() { wine "$probe" in "Network line" "$@" | tr -d '\r'; }
network_line_shows() { wine "$probe" in "Network line" text 1 >/dev/null 2>&1; }
network_line_gone() { ! network_line_shows; }
connect_way=1030 listen_way=1031 url_field=1033 address_field=1035 telnet_box=1036

# A loopback TCP port that nothing listens on.
free_port() {
    local port
    for ((port = 20000 + RANDOM % 20000; ; port++)); do
        (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}

# COM1 leads to the pseudo-terminal the emulator made at $1.
point_com1() {
    wait_for 20 test -L "$1" || fail "the emulator made no pseudo-terminal at $1"
    ln -sfn "$(readlink "$1")" "$com_link.next"
    mv -T "$com_link.next" "$com_link"
}

start_x_server
# The first program of a Wine session sets the display for all of it (Wine's desktop process
# takes the DISPLAY it finds), so the test has a session of its own on its X server: one
# wineserver as a plain child, started when no other serves the prefix (scripts/test-windows
# ends the one of its console tests first).
wineserver -f -p 60 </dev/null >/dev/null 2>&1 &
pids+=($!)
# The command line is the Linux window's, in Windows' words about ports.
wine "$program" --version | tr -d '\r' | grep -qx "orvendel [0-9.]*" ||
    fail "orvendel.exe --version prints '$(wine "$program" --version)'"
wine "$program" --help | grep -q "port number 1-9 (COM1 to COM9)" ||
    fail "orvendel.exe --help does not name COM ports: $(wine "$program" --help)"

mkdir "$work/served"
head -c 143360 /dev/urandom >"$work/served/GAME.DSK"
head -c 143360 /dev/urandom >"$work/upload.dsk"
wine reg delete 'HKCU\Software\Orvendel' /f >/dev/null 2>&1 || true
ftdi_key='HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+ORVTEST'
wine reg delete "$ftdi_key" /f >/dev/null 2>&1 || true

# The first line: as fast as Wine's port goes. The closing listing keeps it open until the
# window has answered the send.
"$remote" --link "$work/com-a" --timeout 10 --wait-limit 60 \
    wait list fetch GAME.DSK "$work/fetched.dsk" send "$work/upload.dsk" NEW.DSK list \
    >"$work/remote-a.log" 2>&1 &
remote_pid=$!
pids+=($remote_pid)
point_com1 "$work/com-a"

folder=$(windows_path "$work/served")
wine "$program" 1 115200 --dir "$folder" >"$work/orvendel.log" 2>&1 &
program_pid=$!
pids+=($program_pid)

if ! wait_for 60 find_window '^Orvendel$'; then
    kill -0 "$program_pid" 2>/dev/null || wait "$program_pid" ||
        fail "the program ended with $? before its window appeared (did another Wine session" \
            "of this prefix, without a display, run beside it?)"
    fail "no Orvendel window appeared within 60 s"
fi
press_keys alt+c

wait_for 60 bash -c "! kill -0 $remote_pid" || fail "the first remote session did not end within 60 s"
wait "$remote_pid" || fail "the first remote session failed"
grep -q "GAME.DSK" "$work/remote-a.log" || fail "the listing does not name GAME.DSK"
grep -q "NEW.DSK" "$work/remote-a.log" || fail "the closing listing does not name NEW.DSK"
cmp "$work/served/GAME.DSK" "$work/fetched.dsk" || fail "the fetched image differs"
cmp "$work/upload.dsk" "$work/served/NEW.DSK" || fail "the sent image differs"

read -r _ width height _ template_width template_height < <(wine "$probe" size 185 106 8 'MS Shell Dlg 2' | tr -d '\r')
[ "$width x $height" = "$template_width x $template_height" ] ||
    fail "connected, the client area is $width x $height pixels, the template $template_width x $template_height"

settings=$(wine reg query 'HKCU\Software\Orvendel' | tr -d '\r')
for value in "Port REG_SZ 1" "Speed REG_SZ 115200" "Folder REG_SZ $folder"; do
    grep -qF "$value" <<<"$(sed 's/ \{2,\}/ /g; s/^ //' <<<"$settings")" ||
        fail "the registry lacks '$value':"$'\n'"$settings"
done

# The mouse resting on the status line shows its text whole, then the folder served.
read -r x y < <(wine "$probe" middle 1005 | tr -d '\r')
xdotool mousemove "$x" "$y"
tip_shown() { wine "$probe" tip | tr -d '\r' | grep -qxF "Serving $folder"; }
wait_for 20 tip_shown || fail "the status line's tooltip reads '$(wine "$probe" tip)'"
wine "$probe" tip | tr -d '\r' | grep -qxF "$(control_text 1005)" ||
    fail "the tooltip does not hold the status text '$(control_text 1005)': '$(wine "$probe" tip)'"
! wine "$probe" tip | grep -q "latency timer" ||
    fail "without an adapter's key the tooltip speaks of a latency timer: '$(wine "$probe" tip)'"
xdotool mousemove 0 0

# The adapter behind COM1 from now on: an FTDI chip whose driver waits 16 ms.
wine reg add "$ftdi_key\0000\Device Parameters" /v PortName /t REG_SZ /d COM1 /f >/dev/null
wine reg add "$ftdi_key\0000\Device Parameters" /v LatencyTimer /t REG_DWORD /d 16 /f >/dev/null

# The second line, slow: the fetch lasts long enough to be seen and stopped. The first line is
# gone: Alt+C closes the port (Wine's port then fails to drop DTR, which the window reports in a
# message box, closed here with Enter), and Alt+C again opens COM1, now on the second line.
"$remote" --link "$work/com-b" --rate 19200 --timeout 6 --wait-limit 60 \
    wait fetch GAME.DSK "$work/stopped.dsk" >"$work/remote-b.log" 2>&1 &
remote_pid=$!
pids+=($remote_pid)
point_com1 "$work/com-b"
press_keys alt+c
disconnected() {
    local box
    box=$(xdotool search --onlyvisible --name '^Orvendel$' | grep -vx "$window" | head -n 1)
    if [ -n "$box" ]; then
        xdotool windowfocus --sync "$box" key --clearmodifiers Return
    fi
    [ "$(control_text 1002)" = "&Connect" ]
}
wait_for 20 disconnected || fail "Alt+C did not disconnect"
press_keys alt+c

fetching() { xdotool getwindowname "$window" | grep -q ' - GAME.DSK$'; }
wait_for 60 fetching || fail "the slow fetch did not start"
read -r x y < <(wine "$probe" middle 1005 | tr -d '\r')
xdotool mousemove "$x" "$y"
note_shown() { wine "$probe" tip | tr -d '\r' | grep -q "ORVTEST holds received bytes up to 16 ms"; }
wait_for 20 note_shown || fail "the tooltip does not name the slow adapter: '$(wine "$probe" tip)'"
xdotool mousemove 0 0
# From the next connection on, the adapter is set as it should be.
wine reg add "$ftdi_key\0000\Device Parameters" /v LatencyTimer /t REG_DWORD /d 1 /f >/dev/null
# A few sectors along, so the picture shows the first bar moving.
bar_moved() { (( $(wine "$probe" position 1001 | tr -d '\r') >= 3 )); }
wait_for 30 bar_moved || fail "the first bar did not move"
import -window "$window" "$output/fetching.png" || fail "no screenshot taken"
press_keys Escape

# The window ends the job at once; the emulator, waiting for the rest of a packet, gives up
# after its time-out (the line's end then also shows in the status line, so this is read first).
stopped() { control_text 1005 | grep -q '^GAME.DSK send ABORTED after '; }
wait_for 20 stopped || fail "the status line reads '$(control_text 1005)'"
wait_for 30 bash -c "! kill -0 $remote_pid" || fail "the emulator still fetches 30 s after Esc"
if wait "$remote_pid"; then
    fail "the fetch ended normally after Esc"
fi
grep -qE "GAME.DSK: (the packet of sector [0-9]+ stopped part-way|no answer to the packet)" \
    "$work/remote-b.log" || fail "the emulator did not see the fetch stop"

# The Network line… dialog (the system menu's command 0x40): a COM port gives empty fields.
# Listening on a loopback port without telnet, OK puts the line's name in the port box.
press_keys alt+c
wait_for 20 disconnected || fail "Alt+C did not disconnect from the second line"

# The third line, with the adapter's timer at 1 ms: the tooltip says nothing of it.
"$remote" --link "$work/com-d" --timeout 10 --wait-limit 60 wait list >"$work/remote-d.log" 2>&1 &
remote_pid=$!
pids+=($remote_pid)
point_com1 "$work/com-d"
press_keys alt+c
wait_for 60 bash -c "! kill -0 $remote_pid" || fail "the listing on the third line did not end"
wait "$remote_pid" || fail "the listing on the third line failed"
read -r x y < <(wine "$probe" middle 1005 | tr -d '\r')
xdotool mousemove "$x" "$y"
wait_for 20 tip_shown || fail "on the third line the tooltip reads '$(wine "$probe" tip)'"
! wine "$probe" tip | grep -q "latency timer" ||
    fail "with the timer at 1 ms the tooltip speaks of it: '$(wine "$probe" tip)'"
xdotool mousemove 0 0
wine reg delete "$ftdi_key" /f >/dev/null
press_keys alt+c
wait_for 20 disconnected || fail "Alt+C did not disconnect from the third line"
wine "$probe" syscommand 64
wait_for 20 network_line_shows || fail "the Network line dialog did not open"
[ "$(network_line checked $connect_way) $(network_line checked $listen_way)" = "1 0" ] &&
    [ -z "$(network_line text $url_field)$(network_line text $address_field)" ] ||
    fail "for COM1 the dialog shows Connect $(network_line checked $connect_way)," \
        "URL '$(network_line text $url_field)', address '$(network_line text $address_field)'"
tcp=$(free_port)
network_line click $listen_way
network_line set $address_field "127.0.0.1:$tcp"
network_line check $telnet_box 0
network_line click 1
line_name=listen://127.0.0.1:$tcp
wait_for 20 network_line_gone ||
    fail "OK did not close the Network line dialog"
[ "$(control_text 1010)" = "$line_name" ] || fail "the port box reads '$(control_text 1010)', not $line_name"

# Connected, it listens; the emulator calls through socat and lists.
press_keys alt+c
connected() { [ "$(control_text 1002)" = "Dis&connect" ]; }
wait_for 20 connected || fail "Alt+C did not start listening on $line_name: '$(control_text 1005)'"
socat "PTY,link=$work/com-c,rawer" "TCP:127.0.0.1:$tcp" >"$work/socat.log" 2>&1 &
pids+=($!)
wait_for 20 test -L "$work/com-c" || fail "socat made no pseudo-terminal at $work/com-c"
"$remote" --device "$work/com-c" --timeout 10 list >"$work/remote-c.log" 2>&1 ||
    fail "the listing through the network line failed"
grep -q "NEW.DSK" "$work/remote-c.log" || fail "the listing through the network line lacks NEW.DSK"

# Opened again, the dialog shows the line; Cancel leaves it.
wine "$probe" syscommand 64
wait_for 20 network_line_shows || fail "the Network line dialog did not open again"
shown="$(network_line checked $listen_way) $(network_line text $address_field) $(network_line checked $telnet_box)"
[ "$shown" = "1 127.0.0.1:$tcp 0" ] ||
    fail "for $line_name the dialog shows (Listen, address, telnet) '$shown'"
network_line click 2
wait_for 20 network_line_gone ||
    fail "Cancel did not close the Network line dialog"
[ "$(control_text 1010)" = "$line_name" ] || fail "after Cancel the port box reads '$(control_text 1010)'"

press_keys alt+F4
wait_for 20 bash -c "! kill -0 $program_pid" || fail "the program did not end when its window closed"
wait "$program_pid" || fail "the program ended with an error"
wineserver -k
echo "PASS: connected with Alt+C; listed, fetched and sent byte for byte; $width x $height pixels as" \
    "the template; settings remembered; the status tooltip; Esc stopped a fetch ABORTED; picture:" \
    "$output/fetching.png; the Network line dialog listened on $line_name and a listing crossed"
