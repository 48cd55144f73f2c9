#!/usr/bin/env bash
# Includes point down only: app -> ui | serve -> serial -> engine -> base, platform. The emulator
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
    [ui]="ui serial engine base platform"
    [serve]="serve serial engine base platform"
    [app]="app ui serve serial engine base platform"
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

if [ "$failures" -ne 0 ]; then
    echo "$failures fault(s) in the layers"
    exit 1
fi
echo "every include points down"
