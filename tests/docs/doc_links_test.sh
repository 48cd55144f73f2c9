#!/usr/bin/env bash
# Every link between the README and the pages in docs/ leads somewhere: the file it names exists
# and, when it names a heading (page.md#heading), the page has that heading; and every page in
# docs/ is reached from the README. Links out of the project (http:, https:, mailto:) are left
# alone.
#   doc_links_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The anchors of a page's headings, as the project's host writes them: lower case, spaces as
# hyphens, punctuation dropped.
anchors() {
    sed -n 's/^#\{1,6\} \+//p' "$1" | tr '[:upper:]' '[:lower:]' |
        sed 's/[^[:alnum:] _-]//g; s/ /-/g'
}

# The targets of a page's links: what stands between "](" and ")".
targets() {
    grep -o '\]([^)]*)' "$1" | sed 's/^](//; s/)$//' || true
}

pages=(README.md docs/*.md)
for page in "${pages[@]}"; do
    while IFS= read -r target; do
        case $target in
            http:* | https:* | mailto:*) continue ;;
        esac
        file=${target%%#*}
        anchor=
        [[ $target == *#* ]] && anchor=${target#*#}
        path=$(dirname "$page")/$file
        [ -n "$file" ] || path=$page
        if [ ! -e "$path" ]; then
            fail "$page links to $target: no such file"
        elif [ -n "$anchor" ] && ! anchors "$path" | grep -qxF -- "$anchor"; then
            fail "$page links to $target: no such heading in $path"
        fi
    done < <(targets "$page")
done

for page in docs/*.md; do
    if ! targets README.md | grep -qxF -- "$page"; then
        fail "README.md does not lead to $page"
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "$failures broken link(s)"
    exit 1
fi
echo "every link leads somewhere"
