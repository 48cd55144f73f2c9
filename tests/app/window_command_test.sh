#!/usr/bin/env bash
# The window program started as a user starts it, without a display and with options that end it
# before a window opens: each exit code and what it prints, and no abort in the toolkit.
#   window_command_test.sh ORVENDEL
set -uo pipefail
program=$1
failures=0
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# run EXPECTED_CODE ARGS...: runs the program with no display at all.
run() {
    local expected=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" >"$out" 2>"$err"
    local code=$?
    if [ "$code" -ne "$expected" ]; then
        echo "FAIL: orvendel $* exits with $code, not $expected; it printed:"
        cat "$out" "$err"
        failures=$((failures + 1))
    fi
}
expect_lines() {  # expect_lines FILE COUNT PATTERN WHAT; an empty pattern for no line
    local lines
    lines=$(wc -c <"$1")
    [ "$lines" -eq 0 ] || lines=$(wc -l <"$1")
    if [ "$lines" -ne "$2" ] || { [ -n "$3" ] && ! grep -qE "$3" "$1"; }; then
        echo "FAIL: $4: $lines line(s), expected $2 matching '$3':"
        cat "$1"
        failures=$((failures + 1))
    fi
}

run 1
expect_lines "$err" 1 '^orvendel: .*orvendel-serve' "without a display, the error output"
expect_lines "$out" 0 '' "without a display, the output"
run 1 2 9600 --dir /tmp
expect_lines "$err" 1 'orvendel-serve' "with settings but without a display"

run 0 --help
expect_lines "$err" 0 '' "--help's error output"
grep -q '^Usage: orvendel ' "$out" || {
    echo "FAIL: --help prints no usage"
    failures=$((failures + 1))
}
run 0 --version
expect_lines "$out" 1 '^orvendel [0-9]+\.[0-9]+' "--version"

for bad in --bogus -x --speed=2; do
    run 2 "$bad"
    expect_lines "$err" 1 "'$bad'.*--help" "$bad"
done
# The line options are read as orvendel-serve reads them, and refused in its words.
run 2 --port socket://host
expect_lines "$err" 1 "'host' has no :PORT.*--help" "--port socket://host"
run 2 --telnet
expect_lines "$err" 1 "telnet and --allow need --listen.*--help" "--telnet"

[ "$failures" -eq 0 ] && echo "the window's command line ends as it should"
exit $((failures != 0))
