#!/usr/bin/env bash
# Checks the Debian packages of one build, each on its own:
#   - it holds the files its programs need, is named <name>_<version>_<arch>.deb, and its
#     dependencies resolve in Debian 12 (apt, from an empty system): for orvendel-serve with
#     civetweb's (the web page, on every architecture) and no Qt or X library among them;
#   - lintian finds no warning or error in it;
#   - installed alone with dpkg into a scratch root (this system's packages standing in for its
#     dependencies), its programs run from there, the desktop entry, metainfo and service unit
#     validate, the unit's sandbox rates 2.0 or better (with the web page's drop-in too, which
#     every orvendel-serve package ships and which opens the page's port alone), and a purge
#     removes the service instances that were enabled and the defaults file.
#   packaging/check_package.sh PACKAGE.deb...
set -euo pipefail
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
need() {  # need PROGRAM PACKAGE
    command -v "$1" >/dev/null || {
        echo "check_package.sh needs $1: install the package $2"
        exit 1
    }
}
need lintian lintian
need appstreamcli appstream
need desktop-file-validate desktop-file-utils
need systemd-analyze systemd
need apt-get apt

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

files_orvendel_serve=(
    ./usr/bin/orvendel-serve
    ./usr/bin/orvendel-remote
    ./usr/lib/systemd/system/orvendel-serve@.service
    ./etc/default/orvendel-serve
    ./usr/share/man/man1/orvendel-serve.1.gz
    ./usr/share/man/man1/orvendel-remote.1.gz
    ./usr/share/bash-completion/completions/orvendel-serve
)
files_orvendel=(
    ./usr/bin/orvendel
    ./usr/share/applications/orvendel.desktop
    ./usr/share/icons/hicolor/16x16/apps/orvendel.png
    ./usr/share/icons/hicolor/48x48/apps/orvendel.png
    ./usr/share/icons/hicolor/256x256/apps/orvendel.png
    ./usr/share/icons/hicolor/scalable/apps/orvendel.svg
    ./usr/share/man/man1/orvendel.1.gz
)

# check_contents DEB NAME: the files, the name and the dependency field.
check_contents() {
    local deb=$1 name=$2
    local listing version arch depends
    listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
    version=$(dpkg-deb -f "$deb" Version)
    arch=$(dpkg-deb -f "$deb" Architecture)
    local -n files=files_${name//-/_}
    for file in "${files[@]}" ./usr/share/doc/"$name"/{copyright,changelog.gz,README.md}; do
        grep -qxF "$file" <<<"$listing" || fail "$name lacks $file"
    done
    # Every page the README links to is shipped beside it.
    for page in $(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/"$name"/README.md |
        grep -o '](docs/[^)#]*' | cut -c3- | sort -u); do
        grep -qxF "./usr/share/doc/$name/$page" <<<"$listing" || fail "$name lacks $page, which its README links to"
    done
    [[ $(basename "$deb") == "${name}_${version}_${arch}.deb" ]] || fail "$name is named $(basename "$deb")"
    [ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null)" = \
        "$([ "$name" = orvendel-serve ] && echo /etc/default/orvendel-serve)" ] ||
        fail "$name's conffiles are not what it ships in /etc"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "$name depends on: $depends"
    for library in libc6 libstdc++6; do
        [[ $depends == *"$library"* ]] || fail "$name does not depend on $library"
    done
    # orvendel-serve's web page is served by civetweb, for every architecture.
    if [ "$name" = orvendel-serve ]; then
        [[ $depends == *libcivetweb1* ]] || fail "orvendel-serve is built without the web page"
    fi
    if [ "$name" = orvendel ]; then
        for library in libqt6widgets6 qt6-qpa-plugins; do
            [[ $depends == *"$library"* ]] || fail "orvendel does not depend on $library"
        done
    fi
}

# Qt's, X's or a display's libraries: none of them belongs under a headless server.
display_packages='^(libqt|qt6-|libx11-|libxcb|libxkbcommon|libgl1|libglx|libegl|libopengl|libwayland|libfontconfig|libfreetype)'

# check_resolution DEB NAME: what apt would install with the package on an empty system.
check_resolution() {
    local deb=$1 name=$2 arch
    arch=$(dpkg-deb -f "$deb" Architecture)
    if [ "$arch" != "$(dpkg --print-architecture)" ] &&
        ! dpkg --print-foreign-architectures | grep -qxF "$arch"; then
        echo "SKIP: resolving $name's dependencies needs apt's lists for $arch" \
            "(dpkg --add-architecture $arch; apt-get update)"
        return
    fi
    : >"$scratch/empty-status"
    local plan
    if ! plan=$(apt-get install --simulate -q -o Dir::State::status="$scratch/empty-status" \
        "$deb" 2>&1); then
        fail "$name's dependencies do not resolve:"
        echo "$plan"
        return
    fi
    local pulled
    pulled=$(sed -n 's/^Inst \([^ ]*\) .*/\1/p' <<<"$plan" | grep -vxF "$name" || true)
    echo "$name on an empty system brings $(wc -l <<<"$pulled") packages"
    if [ "$name" = orvendel-serve ]; then
        local display
        display=$(grep -E "$display_packages" <<<"$pulled" || true)
        [ -z "$display" ] || fail "orvendel-serve brings display libraries:" $display
    fi
}

check_lintian() {
    local deb=$1 name=$2 report
    echo "=== lintian $name"
    report=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || {
        fail "lintian warns about $name"
    }
    [ -z "$report" ] || echo "$report"
}

# check_installed DEB NAME: the package installed alone into a scratch root, then purged.
check_installed() {
    local deb=$1 name=$2 root=$scratch/root-$2
    mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/etc/systemd/system"
    cp /var/lib/dpkg/status /var/lib/dpkg/arch "$root/var/lib/dpkg/"
    : >"$root/var/lib/dpkg/available"
    # This system's packages stand in for the dependencies (for another architecture, its
    # run-times installed beside this one's: scripts/install-deps does that for arm64).
    local forced=(--force-script-chrootless --force-not-root)
    echo "=== dpkg --root: $name alone"
    if ! dpkg --root="$root" "${forced[@]}" --log=/dev/null -i "$deb" >"$scratch/dpkg.log" 2>&1; then
        fail "$name does not install alone:"
        cat "$scratch/dpkg.log"
        return
    fi
    local version
    version=$(dpkg-deb -f "$deb" Version)
    case $name in
    orvendel-serve) check_serve_root "$root" "$version" "$(dpkg-deb -f "$deb" Architecture)" ;;
    orvendel) check_window_root "$root" "$version" ;;
    esac
    # An instance enabled by hand goes with a purge, as does the defaults file.
    if [ "$name" = orvendel-serve ]; then
        mkdir -p "$root/etc/systemd/system/multi-user.target.wants"
        ln -s /usr/lib/systemd/system/orvendel-serve@.service \
            "$root/etc/systemd/system/multi-user.target.wants/orvendel-serve@ttyUSB0.service"
    fi
    dpkg --root="$root" "${forced[@]}" --log=/dev/null -P "$name" >"$scratch/dpkg.log" 2>&1 || {
        fail "$name does not purge:"
        cat "$scratch/dpkg.log"
    }
    local left
    left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o \( -type f -o -type l \) -print)
    [ -z "$left" ] || fail "a purge of $name leaves" $left
}

# Runs a program of the scratch root with the host's libraries; the architecture's emulator runs
# a foreign one (ORVENDEL_EMULATOR, qemu-aarch64 -L / say).
run_in_root() {
    ${ORVENDEL_EMULATOR:-} "$@"
}

# check_unit ROOT UNIT WHAT: the unit verifies, with the manual page where the scratch root has
# it, and its sandbox rates 2.0 or better.
check_unit() {
    local root=$1 unit=$2 what=$3 output rating
    output=$(MANPATH=$root/usr/share/man systemd-analyze verify "$unit" 2>&1) ||
        fail "systemd-analyze verify fails for $what"
    [ -z "$output" ] || fail "systemd-analyze verify, $what: $output"
    rating=$(systemd-analyze security --offline=true "$unit" 2>&1 |
        sed -n 's/.*Overall exposure level[^:]*: \([0-9.]*\).*/\1/p')
    echo "systemd-analyze security rates $what ${rating:-(no rating)}"
    [ -n "$rating" ] && awk -v r="$rating" 'BEGIN { exit !(r <= 2.0) }' ||
        fail "the exposure of $what is ${rating:-unknown}, above 2.0"
}

check_serve_root() {
    local root=$1 version=$2 arch=$3
    run_in_root "$root/usr/bin/orvendel-serve" --version | grep -qF "$version" ||
        fail "orvendel-serve --version does not say $version"
    run_in_root "$root/usr/bin/orvendel-remote" --help | grep -q "^Usage: orvendel-remote" ||
        fail "orvendel-remote --help does not print its usage"
    local unit=$root/usr/lib/systemd/system/orvendel-serve@.service
    local command
    command=$(sed -n 's/^ExecStart=[-@+!:]*\([^ ]*\).*/\1/p' "$unit")
    [ -x "$root$command" ] || fail "the unit starts $command, not in the package"
    # An instance, as systemctl enable orvendel-serve@ttyUSB0 makes it. systemd checks it against
    # this system's units, with the program and the manual page where the scratch root has them.
    local instance=$scratch/orvendel-serve@ttyUSB0.service
    sed "s|^ExecStart=$command |ExecStart=$root$command |" "$unit" >"$instance"
    check_unit "$root" "$instance" "orvendel-serve@.service"
    grep -qx "PrivateNetwork=yes" "$instance" || fail "a plain instance is open to the network"
    # Every Linux package has the web page, and the drop-in that opens it.
    if [ -f "$root/usr/share/orvendel-serve/web-page.conf" ]; then
        check_web_page_dropin "$root" "$instance"
    else
        fail "orvendel-serve ($arch) lacks the web page's drop-in"
    fi
}

# check_web_page_dropin ROOT INSTANCE: the instance with the web page's drop-in verifies, rates
# 2.0 or better, and lets the program bind the page's port alone.
check_web_page_dropin() {
    local root=$1 instance=$2
    local dropin=$root/usr/share/orvendel-serve/web-page.conf
    local web=$scratch/orvendel-serve@ttyACM0.service
    # A drop-in's lines come after the unit's, as in one file.
    cat "$instance" "$dropin" >"$web"
    check_unit "$root" "$web" "the unit with the web page's drop-in"
    local port binds
    port=$(sed -n 's/.*--web [^ ]*:\([0-9]*\) .*/\1/p' "$dropin")
    binds=$(grep '^SocketBind' "$dropin" | tr '\n' ' ')
    [ -n "$port" ] && [ "$binds" = "SocketBindAllow=tcp:$port SocketBindDeny=any " ] ||
        fail "the web page's drop-in lets the program bind more than the page's port: $binds"
}

check_window_root() {
    local root=$1 version=$2
    run_in_root "$root/usr/bin/orvendel" --version | grep -qF "$version" ||
        fail "orvendel --version does not say $version"
    local desktop=$root/usr/share/applications/orvendel.desktop
    desktop-file-validate "$desktop" || fail "desktop-file-validate finds faults in the desktop entry"
    local command icon
    command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [[ $command == /* ]] || command=/usr/bin/$command
    [ -x "$root$command" ] || fail "the desktop entry starts $command, not in the package"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    compgen -G "$root/usr/share/icons/hicolor/*/apps/$icon.*" >/dev/null ||
        fail "the desktop entry's icon $icon is not in the package"
    local metainfo
    metainfo=$(compgen -G "$root/usr/share/metainfo/*.metainfo.xml" || true)
    if [ -z "$metainfo" ]; then
        fail "orvendel holds no metainfo"
    else
        appstreamcli validate --no-net --explain "$metainfo" ||
            fail "appstreamcli finds faults in $(basename "$metainfo")"
        grep -qF "<launchable type=\"desktop-id\">$(basename "$desktop")<" "$metainfo" ||
            fail "the metainfo does not launch $(basename "$desktop")"
    fi
}

[ $# -gt 0 ] || {
    echo "usage: packaging/check_package.sh PACKAGE.deb..."
    exit 2
}
for deb in "$@"; do
    deb=$(realpath "$deb")
    name=$(dpkg-deb -f "$deb" Package)
    echo "=== $name ($(basename "$deb"), $(stat -c %s "$deb") bytes)"
    check_contents "$deb" "$name"
    check_resolution "$deb" "$name"
    check_lintian "$deb" "$name"
    check_installed "$deb" "$name"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures fault(s) in the packages"
    exit 1
fi
echo "every check passed: $*"
