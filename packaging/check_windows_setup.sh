#!/usr/bin/env bash
# Checks the Windows installer under Wine, as an administrator would use it:
#   - a silent install (/S) into the default folder (the 64-bit Program Files) puts exactly the
#     ZIP's files there, with the uninstaller; the installed orvendel-serve.exe prints the
#     version; the Start menu entry starts the window (when the package has one); Apps &
#     features' entry names the version and the uninstaller;
#   - a second silent install into a chosen folder (/D=, a space in its name, a file of the
#     user's in it already) does the same there and removes the first, folder and all;
#   - a silent uninstall (/S) leaves no file, folder, shortcut or registry key of its own, keeps
#     the user's file and the user's settings (HKCU\Software\Orvendel).
#   packaging/check_windows_setup.sh SETUP.EXE ZIP
# Needs a 64-bit Wine prefix in WINEPREFIX (scripts/test-windows makes one) in which no Windows
# program runs: the end of the uninstaller is known by waiting for Wine's server to end, since an
# NSIS uninstaller copies itself to the temporary folder, starts the copy and returns at once.
set -euo pipefail
for program in wine:wine wineserver:wine unzip:unzip; do
    command -v "${program%%:*}" >/dev/null || {
        echo "check_windows_setup.sh needs ${program%%:*}: install the package ${program#*:}"
        exit 1
    }
done
if [ $# -ne 2 ] || [ -z "${WINEPREFIX:-}" ]; then
    echo "usage: WINEPREFIX=PREFIX packaging/check_windows_setup.sh SETUP.EXE ZIP"
    exit 2
fi
setup=$(realpath "$1")
zip=$(realpath "$2")
version=$(basename "$setup" | sed -n 's/^orvendel-\(.*\)-win64-setup\.exe$/\1/p')
[ -n "$version" ] || {
    echo "FAIL: the installer is named $(basename "$setup"), not orvendel-<version>-win64-setup.exe"
    exit 1
}
export LC_ALL=C  # one order for sort and comm
# Wine would also mirror the Start menu into this machine's desktop menus.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
drive_c=$WINEPREFIX/drive_c
start_menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvendel'
settings_key='HKCU\Software\Orvendel'

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The ZIP's files, without its top folder: what the installer must put in place.
packaged=$(unzip -Z1 "$zip" | sed -n 's|^[^/]*/\(.*[^/]\)$|\1|p' | sort)
window=$(grep -ixF orvendel.exe <<<"$packaged" || true)

# One Wine server for the steps that end with their program, so it is started once.
start_wine() {
    wineserver -p 60
}
# Ends Wine's server (each program started here has ended by then); it writes the registry files.
end_wine() {
    wineserver -k 2>/dev/null || true
    wineserver -w
}
# What is in drive C: and the registry's keys, but for the settings the check itself writes and
# the folder in which an NSIS uninstaller runs its copy (Windows deletes it at the next restart).
# Wine's registry files leave out a key that holds only subkeys: each key brings its parents.
snapshot() {
    (cd "$WINEPREFIX" &&
        find drive_c ! -path 'drive_c/users/*/Temp/~nsu*' &&
        sed -n 's/^\[\(.*\)\] [0-9]*$/\1/p' system.reg user.reg | awk '{
            n = split($0, part, /\\\\/)
            key = part[1]
            print "[" key "]"
            for (i = 2; i <= n; i++) {
                key = key "\\\\" part[i]
                print "[" key "]"
            }
        }' | grep -vxF '[Software\\Orvendel]') |
        sort -u
}
# The Linux path of a folder on drive C:.
unix_path() {
    local path=${1#C:\\}
    echo "$drive_c/${path//\\//}"
}

# The lines of the first sorted list that the second lacks, on one line.
only_in_first() {
    comm -23 <(echo "$1") <(echo "$2") | tr '\n' ' '
}

# The files below a folder, by their relative paths.
files_in() {
    (cd "$1" 2>/dev/null && find . -type f | sed 's|^\./||' | sort) || true
}

# check_installed FOLDER ALREADY_THERE: the files (the ZIP's, the uninstaller and those there
# before), the program, the shortcut and the uninstall entry.
check_installed() {
    local windows_folder=$1 already_there=$2 folder installed expected
    folder=$(unix_path "$1")
    installed=$(files_in "$folder")
    expected=$(printf '%s\nUninstall.exe\n%s' "$packaged" "$already_there" | grep . | sort)
    [ "$installed" = "$expected" ] ||
        fail "$windows_folder lacks: $(only_in_first "$expected" "$installed")" \
            "and holds besides: $(only_in_first "$installed" "$expected")"
    local printed
    printed=$(wine "$folder/orvendel-serve.exe" --version 2>&1 || true)
    [[ $printed == *"$version"* ]] ||
        fail "the installed orvendel-serve.exe --version prints '$printed', not $version"
    if [ -n "$window" ]; then
        grep -aqiF "$window" "$start_menu/Orvendel.lnk" 2>/dev/null ||
            fail "no Start menu entry Orvendel.lnk starting $window"
    fi
    local entry
    entry=$(wine reg query "$uninstall_key" 2>&1 | tr -d '\r' || true)
    grep -qE "DisplayVersion +REG_SZ +$version\$" <<<"$entry" ||
        fail "the uninstall entry $uninstall_key does not name version $version: $entry"
    grep -qF "UninstallString    REG_SZ    \"$windows_folder\\Uninstall.exe\"" <<<"$entry" ||
        fail "the uninstall entry does not start $windows_folder\\Uninstall.exe: $entry"
}

# install_into FOLDER [/D=FOLDER]: a silent install into FOLDER (a Windows path), checked.
install_into() {
    local already_there
    already_there=$(files_in "$(unix_path "$1")")
    echo "=== $(basename "$setup") /S ${2:-}"
    # /D= takes the rest of the command line unquoted, spaces and all: Wine joins the words with
    # spaces, where one word with a space would reach the installer in quotes.
    # shellcheck disable=SC2086
    wine "$setup" /S ${2:-} || fail "the installer exits with $?"
    check_installed "$1" "$already_there"
}

default_folder='C:\Program Files\Orvendel'
chosen_folder='C:\Orvendel test'
chosen=$(unix_path "$chosen_folder")
end_wine
before=$(snapshot)
mkdir -p "$chosen"
echo "the user's own file" >"$chosen/notes.txt"
start_wine
wine reg add "$settings_key" /v Port /t REG_SZ /d COM7 /f >/dev/null
install_into "$default_folder"
install_into "$chosen_folder" "/D=$chosen_folder"
[ ! -e "$(unix_path "$default_folder")" ] ||
    fail "installing into $chosen_folder leaves the version in $default_folder:" \
        "$(files_in "$(unix_path "$default_folder")")"
end_wine

echo "=== Uninstall.exe /S"
# The uninstaller's copy keeps Wine's server up until it has done its work.
wineserver -p0
wine "$chosen/Uninstall.exe" /S || fail "the uninstaller exits with $?"
wineserver -w
[ "$(files_in "$chosen")" = notes.txt ] ||
    fail "the uninstaller leaves in $chosen_folder other than the user's notes.txt:" \
        "$(files_in "$chosen")"
rm -r "$chosen"
after=$(snapshot)
left=$(comm -13 <(echo "$before") <(echo "$after"))
[ -z "$left" ] || fail "the uninstaller leaves:" $'\n'"$left"
gone=$(comm -23 <(echo "$before") <(echo "$after"))
[ -z "$gone" ] || fail "the uninstaller removes what it did not install:" $'\n'"$gone"
grep -qF '"Port"="COM7"' <(sed -n '/^\[Software\\\\Orvendel\]/,/^$/p' "$WINEPREFIX/user.reg") ||
    fail "the uninstaller removes the user's settings ($settings_key)"

if [ "$failures" -ne 0 ]; then
    echo "$failures fault(s) in the installer"
    exit 1
fi
echo "the installer installs and uninstalls cleanly: $(basename "$setup")"
