#!/usr/bin/env bash
# Includes point down only: app -> ui | ui_win32 -> dialog -> serial -> net, engine -> base,
# platform; serve -> web, serial; web -> net, engine. The network line (net/) is plain C++ on platform's sockets, and
# nothing in platform/ reaches up into it. The window's logic in dialog/, the network line and
# the interfaces at platform/'s root include, of the headers outside the project, the C++
# standard library's alone (no toolkit, no system's). Each system's implementations sit in a
# folder of platform/ (posix/, win32/): nothing else includes them or a header that one system
# alone has, but the few files bound to that system anyway (the Win32 window, the emulator in
# tools/, which runs on pseudo-terminals). The emulator stands apart from the engine, so that
# one misreading of the line cannot hide on both sides. Each folder below may include only the
# folders listed for it; tests/ and bench/ may include anything, and man/ holds no code. A
# folder of the build (one with a CMakeLists.txt) that the table does not name fails too, so a
# new one cannot go unchecked.
#   include_layers_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"

declare -A allowed=(
    [base]="base"
    [platform]="platform"
    [net]="net platform"
    [engine]="engine base platform"
    [serial]="serial net engine base platform"
    [dialog]="dialog serial net engine base platform"
    [ui]="ui dialog serial net engine base platform"
    [ui_win32]="ui_win32 dialog serial net engine base platform"
    [web]="web net engine base platform"
    [serve]="serve web serial net engine base platform"
    [app]="app ui ui_win32 dialog serve serial net engine base platform"
    [tools]="tools platform"
)
# The files each system's own headers and platform/SYSTEM/ may be included from, and those
# headers (a pattern of what stands between < and >).
declare -A system_files=(
    [posix]="platform/posix/* tools/*"
    [win32]="platform/win32/* ui_win32/* app/main_win32.cpp"
)
declare -A system_headers=(
    [posix]='(unistd|termios|fcntl|poll|pty|netdb|dirent|pthread)\.h|(sys|netinet|arpa|asm|linux)/.*'
    [win32]='(windows|winsock2|ws2tcpip|mstcpip|setupapi|winres|commctrl|shlobj|shellapi)\.h'
)
checked="base platform net engine serial dialog ui ui_win32 web serve app tools"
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
        fail "$file:$line includes <$header>, not the C++ standard library's"
    fi
done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' /dev/null \
             $(find dialog net platform -maxdepth 1 \( -name '*.h' -o -name '*.cpp' \)) || true)

# One system's headers, its own or platform's, stay in the files bound to that system.
bound_to() {
    local file=$1 pattern patterns
    read -ra patterns <<<"${system_files[$2]}"
    for pattern in "${patterns[@]}"; do
        # shellcheck disable=SC2053  # the pattern is a glob on purpose
        [[ $file == $pattern ]] && return 0
    done
    return 1
}
for system in "${!system_files[@]}"; do
    own="<(${system_headers[$system]})>|\"platform/$system/"
    while IFS= read -r match; do
        file=${match%%:*}
        rest=${match#*:}
        [[ $rest =~ ([0-9]+):.*include[[:space:]]*(.*) ]]
        if ! bound_to "$file" "$system"; then
            fail "$file:${BASH_REMATCH[1]} includes ${BASH_REMATCH[2]}, which only $system has"
        fi
    done < <(grep -rniE "^[[:space:]]*#[[:space:]]*include[[:space:]]*($own)" $checked \
                 --include='*.h' --include='*.cpp' || true)
done

if [ "$failures" -ne 0 ]; then
    echo "$failures fault(s) in the layers"
    exit 1
fi
echo "every include points down"
