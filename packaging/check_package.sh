#!/usr/bin/env bash
# Checks a built Debian package: it holds every file the programs need, lintian finds no
# error in it, and unpacked into a scratch root the programs stand where the desktop entry and
# the service unit look for them.
#   packaging/check_package.sh PACKAGE.deb
set -euo pipefail
package=$(realpath "$1")
version=$(dpkg-deb -f "$package" Version)
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

expected=(
    ./usr/bin/orvendel
    ./usr/bin/orvendel-remote
    ./usr/bin/orvendel-serve
    ./usr/lib/systemd/system/orvendel-serve@.service
    ./usr/share/applications/orvendel.desktop
    ./usr/share/icons/hicolor/16x16/apps/orvendel.png
    ./usr/share/icons/hicolor/32x32/apps/orvendel.png
    ./usr/share/icons/hicolor/48x48/apps/orvendel.png
    ./usr/share/icons/hicolor/256x256/apps/orvendel.png
    ./usr/share/icons/hicolor/scalable/apps/orvendel.svg
    ./usr/share/doc/orvendel/copyright
    ./usr/share/doc/orvendel/changelog.gz
)
listing=$(dpkg-deb -c "$package" | awk '{print $6}')
for file in "${expected[@]}"; do
    grep -qxF "$file" <<<"$listing" || fail "the package lacks $file"
done
[[ $(basename "$package") == "orvendel_${version}_amd64.deb" ]] ||
    fail "the package is named $(basename "$package")"
depends=$(dpkg-deb -f "$package" Depends)
for library in libc6 libstdc++6 libqt6widgets6 qt6-qpa-plugins; do
    [[ $depends == *"$library"* ]] || fail "the package does not depend on $library"
done

echo "=== lintian"
lintian --fail-on error "$package" || fail "lintian reports an error"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$package" "$root"

# The desktop entry starts its command through the search path, where the package puts it in
# /usr/bin; the unit names its program by the absolute path.
desktop=$root/usr/share/applications/orvendel.desktop
if [ -f "$desktop" ]; then
    command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [[ $command == /* ]] || command=/usr/bin/$command
    [ -x "$root$command" ] || fail "the desktop entry starts $command, not in the package"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    compgen -G "$root/usr/share/icons/hicolor/*/apps/$icon.*" >/dev/null ||
        fail "the desktop entry's icon $icon is not in the package"
fi
unit=$root/usr/lib/systemd/system/orvendel-serve@.service
if [ -f "$unit" ]; then
    command=$(sed -n 's/^ExecStart=[-@+!:]*\([^ ]*\).*/\1/p' "$unit")
    [[ $command == /* ]] || fail "the unit starts $command, not an absolute path"
    [ -x "$root$command" ] || fail "the unit starts $command, not in the package"
fi
serve=$root/usr/bin/orvendel-serve
if [ -x "$serve" ]; then
    "$serve" --version | grep -qF "$version" || fail "orvendel-serve --version does not say $version"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures fault(s) in $(basename "$package")"
    exit 1
fi
echo "$(basename "$package"): $(stat -c %s "$package") bytes, every check passed"
