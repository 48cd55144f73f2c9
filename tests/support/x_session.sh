# What the tests that drive a real program in an X server of their own share; sourced by them.
#   require_tools TOOL:PACKAGE...   fails, naming the Debian package, when a tool is missing
#   $work, pids                     a scratch folder and the processes started, both cleaned up
#                                   on exit
#   fail MESSAGE                    prints the message and every $work/*.log, keeps a picture of
#                                   the screen as $failure_picture when that is set, and exits 1
#   wait_for SECONDS COMMAND...     waits up to that long for the command to succeed
#   start_x_server                  starts Xvfb on a free display and exports DISPLAY
#   find_window PATTERN             sets $window to a visible window whose name matches
#   press_keys KEY...               gives $window the keyboard and presses the keys

require_tools() {
    local tool
    for tool in "$@"; do
        command -v "${tool%%:*}" >/dev/null ||
            { echo "FAIL: ${tool%%:*} is not installed (Debian package ${tool#*:})"; exit 1; }
    done
}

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
    if [ -n "${failure_picture:-}" ] && [ -n "${DISPLAY:-}" ] &&
        import -window root "$failure_picture" 2>/dev/null; then
        echo "the screen then: $failure_picture"
    fi
    for log in "$work"/*.log; do
        echo "--- $log"
        cat "$log"
    done
    exit 1
}

wait_for() {
    local limit=$1
    shift
    for ((i = 0; i < limit * 10; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Xvfb writes the number of the display it took to the descriptor.
start_x_server() {
    local display_fd display_number
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    read -r -t 20 -u "$display_fd" display_number || fail "Xvfb did not start"
    export DISPLAY=":$display_number"
}

find_window() {
    window=$(xdotool search --onlyvisible --name "$1" | head -n 1)
    [ -n "$window" ]
}

press_keys() {
    xdotool windowfocus --sync "$window"
    xdotool key --clearmodifiers "$@"
}
