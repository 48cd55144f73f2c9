#!/usr/bin/env bash
# The bash completion of orvendel-serve, driven as bash drives it: options from the program's
# --help, the supported speeds, port numbers and devices, folders.
#   completion_test.sh COMPLETION_FILE ORVENDEL_SERVE
set -euo pipefail
source "$1"
program=$2
failures=0

# complete WORDS...: what the completion offers for the last word, one line, sorted.
complete_words() {
    COMP_WORDS=("$program" "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _orvendel_serve "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
    local expected=$1
    shift
    local got
    got=$(complete_words "$@")
    if [ "$got" != "$expected" ]; then
        echo "FAIL: orvendel-serve $* <TAB>: '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/disks" "$folder/docs"
touch "$folder/disk.dsk"

expect "--speed" --spe
expect "--list-ports --listen" --li
expect "--list-ports" --list-
expect "115200" --speed 115
expect "110 115200 1200 128000 14400 19200" --speed 1
expect "2" --port 2
expect "$(compgen -G '/dev/ttyS*' | sort | tr '\n' ' ' | sed 's/ $//')" --port /dev/ttyS
expect "$folder/disks $folder/docs" --dir "$folder/d"
expect "" GAME
all_speeds=$(complete_words --speed "")
[ "$(wc -w <<<"$all_speeds")" -eq 15 ] || {
    echo "FAIL: --speed offers $all_speeds, not the 15 speeds"
    failures=$((failures + 1))
}
[ "$failures" -eq 0 ] && echo "the completion offers what it should"
exit $((failures != 0))
