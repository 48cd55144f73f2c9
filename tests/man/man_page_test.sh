#!/usr/bin/env bash
# A program's man page against the program: every option its --help lists is described in the
# page's OPTIONS section and every option described there is in --help; and man renders the page
# without a warning.
#   man_page_test.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2
command -v man >/dev/null || {
    echo "man is missing: install the package man-db"
    exit 1
}

# Options of --help: the -x and --name words of the lines that begin with an option, before the
# first gap of two spaces (where the description starts).
help_options() {
    "$program" --help | sed -n 's/^ *\(-[^ ].*\)$/\1/p' | sed 's/   */\t/' | cut -f1 |
        grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' ,' | sort -u
}

# Options of the page: the words of each .TP entry's tag line in the OPTIONS section.
page_options() {
    sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed -n '/^\.TP/{n;p}' | sed 's/\\-/-/g' |
        grep -oE '(^|[ "])--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' "' | sort -u
}

in_help=$(help_options)
in_page=$(page_options)
[ -n "$in_help" ] || {
    echo "$program --help lists no option"
    exit 1
}
status=0
missing_from_page=$(comm -23 <(echo "$in_help") <(echo "$in_page"))
missing_from_help=$(comm -13 <(echo "$in_help") <(echo "$in_page"))
if [ -n "$missing_from_page" ]; then
    echo "in $program --help but not in $(basename "$page"):" $missing_from_page
    status=1
fi
if [ -n "$missing_from_help" ]; then
    echo "in $(basename "$page") but not in $program --help:" $missing_from_help
    status=1
fi

# man prints groff's warnings (a bad macro, a line that cannot be set) on its error output.
warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "man warns about $(basename "$page"):"
    echo "$warnings"
    status=1
fi
[ "$status" -ne 0 ] || echo "$(basename "$page"): options as in --help:" $in_help
exit "$status"
