#!/usr/bin/env bash
# Includes point down only: app -> ui | ui_win32 -> dialog -> serial -> engine -> base, platform;
# serve -> serial. The window's logic in dialog/ draws nothing itself: of the headers outside the
# project it may include the C++ standard library's alone (no toolkit, no system's). The emulator
# in tools/ stands apart from the engine, so that one misreading of the line cannot hide on
# both sides. Each folder below may include only the folders listed for it; tests/ and bench/
# may include anything, and man/ holds no code. A folder of the build (one with a CMakeLists.txt) that the table does
# not name fails too, so a new one cannot go unchecked.
#   include_layers_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"

declare -A allowed=(
    [base]="base"
    [platform]="platform"
    [engine]="engine base platform"
    [serial]="serial engine base platform"
    [dialog]="dialog serial engine base platform"
    [ui]="ui dialog serial engine base platform"
    [ui_win32]="ui_win32 dialog serial engine base platform"
    [serve]="serve serial engine base platform"
    [app]="app ui ui_win32 dialog serve serial engine base platform"
    [tools]="tools platform"
)
unchecked=" tests bench man "

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for folder in */; do
    folder=${folder%/}
    if [ ! -f "$folder/CMakeLists.txt" ] || [[ $unchecked == *" $folder "* ]]; then
        continue
    fi
    if [ -z "${allowed[$folder]+set}" ]; then
        fail "$folder/ is built but has no place in the layers"
        continue
    fi
    while IFS= read -r match; do
        file=${match%%:*}
        rest=${match#*:}
        line=${rest%%:*}
        [[ $rest =~ \"([^\"]*)\" ]]
        target=${BASH_REMATCH[1]}
        [[ $target == */* ]] || continue  # a file beside it, in the same folder
        layer=${target%%/*}
        if [[ " ${allowed[$folder]} " != *" $layer "* ]]; then
            fail "$file:$line includes $target, above or beside $folder/"
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder" \
                 --include='*.h' --include='*.cpp' --include='*.h.in' || true)
done

# The C++ standard library's headers are plain names: no ".h", no folder.
while IFS= read -r match; do
    file=${match%%:*}
    rest=${match#*:}
    line=${rest%%:*}
    [[ $rest =~ \<([^\>]*)\> ]]
    header=${BASH_REMATCH[1]}
    if [[ $header == */* || $header == *.* || $header == Q* ]]; then
        fail "$file:$line includes <$header>, not the C++ standard library's, in dialog/"
    fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' dialog \
             --include='*.h' --include='*.cpp' || true)

if [ "$failures" -ne 0 ]; then
    echo "$failures fault(s) in the layers"
    exit 1
fi
echo "every include points down"
