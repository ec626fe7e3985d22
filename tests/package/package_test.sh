#!/usr/bin/env bash
# Builds the Debian package in BUILD_DIR, installs it into a minimal Debian 12 root made
# with debootstrap from this machine's package mirror, runs the programs there, checks the
# data folder's owner and mode and who may use it, then removes and purges the package and
# checks that nothing of ours is left. Needs root (debootstrap, chroot, mounts).
#
# The clean root is cached in BUILD_DIR/debian-root and the downloaded packages in
# BUILD_DIR/debian-apt-archives, so a second run only copies the root.
set -euo pipefail

if [ $# -ne 1 ]; then echo "usage: $0 BUILD_DIR" >&2; exit 2; fi
if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root for debootstrap and chroot"; exit 77; fi

build=$(cd "$1" && pwd)
root_cache=$build/debian-root
archives=$build/debian-apt-archives
work=$build/package-test-root

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $* ($(date +%T))"; }

# The URI this machine's apt uses for a suite, from one-line and deb822 source files.
suite_uri() {
    local suite=$1
    {
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            awk -v s="$suite" '$1 == "deb" {
                i = 2
                if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                if ($(i + 1) == s) { print $i; exit }
            }'
        cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
            awk -v s="$suite" 'BEGIN { RS = "" } {
                types = ""; uris = ""; suites = ""; enabled = 1
                n = split($0, line, "\n")
                for (i = 1; i <= n; i++) {
                    if (line[i] ~ /^Types:/) types = line[i]
                    else if (line[i] ~ /^URIs:/) uris = line[i]
                    else if (line[i] ~ /^Suites:/) suites = line[i]
                    else if (line[i] ~ /^Enabled:[ \t]*no/) enabled = 0
                }
                if (enabled && types ~ /[ \t]deb([ \t]|$)/ && (suites " ") ~ ("[ \t]" s "[ \t]")) {
                    split(uris, u, /[ \t]+/); print u[2]; exit
                }
            }'
    } | head -n 1
}

in_namespace() {
    local depends
    depends=$(dpkg-deb -f "$work/tmp/vandrel-browser.deb" Depends)
    mount -t proc proc "$work/proc"
    mount --bind "$archives" "$work/var/cache/apt/archives"

    in_root() {
        chroot "$work" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
            DEBIAN_FRONTEND=noninteractive "$@"
    }
    # As an ordinary account, with its groups and a home of its own.
    as_user() {
        local user=$1; shift
        chroot "$work" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp/home-$user LC_ALL=C.UTF-8 \
            setpriv --reuid="$user" --regid="$user" --init-groups "$@"
    }
    # Every path of the root except the package tools' bookkeeping and scratch.
    snapshot() {
        (cd "$work" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./run -o -path ./tmp \
            -o -path ./var/cache -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/log \) \
            -prune -o -print) | sed "s|^\.||" | LC_ALL=C sort
    }

    # No service of the root starts on this machine.
    printf '#!/bin/sh\nexit 101\n' >"$work/usr/sbin/policy-rc.d"
    chmod 755 "$work/usr/sbin/policy-rc.d"

    # A throw-away root needs no fsync after every file.
    echo force-unsafe-io >"$work/etc/dpkg/dpkg.cfg.d/unsafe-io"

    step "the dependencies, from the mirror"
    in_root apt-get update -qq
    in_root apt-get satisfy -y -qq -o Dpkg::Use-Pty=0 --no-install-recommends "$depends" >/dev/null
    for user in cafe other; do
        in_root useradd --no-create-home --shell /bin/sh "$user"
        install -d -m 700 "$work/tmp/home-$user"
        in_root chown "$user:$user" "/tmp/home-$user"
    done
    snapshot >"$work/tmp/before"

    step "installing the package"
    in_root apt-get install -y -qq -o Dpkg::Use-Pty=0 --no-install-recommends /tmp/vandrel-browser.deb >/dev/null
    in_root dpkg -L vandrel-browser >"$work/tmp/owned"
    for path in /usr/bin/vandrel-browser /usr/bin/vandrel-ctl \
                /usr/share/applications/vandrel-browser.desktop \
                /usr/share/xsessions/vandrel-kiosk.desktop \
                /usr/lib/vandrel-browser/vandrel-kiosk-session \
                /usr/lib/systemd/system/vandrel-cage@.service /usr/lib/pam.d/vandrel-cage \
                /usr/share/man/man1/vandrel-browser.1.gz /usr/share/man/man1/vandrel-ctl.1.gz; do
        grep -qx "$path" "$work/tmp/owned" || fail "$path is not in the package"
        [ -f "$work$path" ] || fail "$path is not installed"
    done
    grep -Eq "^/usr/share/(icons/hicolor/[^/]+/apps|pixmaps)/vandrel-browser\.(svg|png)$" "$work/tmp/owned" ||
        fail "no icon in the package"

    step "running the programs"
    in_root vandrel-browser --end-session || fail "vandrel-browser --end-session exited $?"
    as_user cafe vandrel-browser --end-session || fail "vandrel-browser --end-session as a user exited $?"
    help=$(in_root vandrel-ctl --help) || fail "vandrel-ctl --help exited $?"
    [ "$(printf '%s\n' "$help" | head -n 1)" = "usage: vandrel-ctl [--data-dir DIR] COMMAND ..." ] || fail "vandrel-ctl --help printed: $help"

    step "the data folder"
    # Names as the root knows them: its numbers differ from this machine's.
    mode=$(in_root stat -c %U:%G:%a /var/lib/vandrel-browser)
    [ "$mode" = root:vandrel:2770 ] || fail "data folder is $mode"
    echo "right horse" | in_root vandrel-ctl password set || fail "password set as root"
    in_root gpasswd -a cafe vandrel >/dev/null
    # A member writes the machine-wide settings and reads the hash root wrote.
    as_user cafe vandrel-ctl settings set kiosk_mode true || fail "settings set as a group member"
    [ "$(in_root vandrel-ctl settings get kiosk_mode)" = true ] || fail "the member wrote elsewhere"
    echo "right horse" | as_user cafe vandrel-ctl password check || fail "password check as a group member"
    [ "$(in_root stat -c %G /var/lib/vandrel-browser/settings.json)" = vandrel ] || fail "settings left the group"
    # Anyone else cannot even read the hash.
    if as_user other cat /var/lib/vandrel-browser/settings.json >/dev/null 2>&1; then
        fail "a user outside the group read the settings"
    fi

    step "the managed settings folder"
    mode=$(in_root stat -c %U:%G:%a /etc/vandrel-browser/managed)
    [ "$mode" = root:root:755 ] || fail "managed settings folder is $mode"
    printf '{"max_volume": 40}\n' >"$work/etc/vandrel-browser/managed/10-volume.json"
    in_root chown root:root /etc/vandrel-browser/managed/10-volume.json
    in_root chmod 0644 /etc/vandrel-browser/managed/10-volume.json
    [ "$(as_user cafe vandrel-ctl settings get max_volume)" = 40 ] || fail "the managed volume is not in force"
    if as_user cafe vandrel-ctl settings set max_volume 80 2>/dev/null; then
        fail "a managed key was changed with settings set"
    fi
    in_root vandrel-ctl managed check >/dev/null || fail "vandrel-ctl managed check refused the folder"
    rm "$work/etc/vandrel-browser/managed/10-volume.json"

    step "removing the package"
    in_root dpkg -r vandrel-browser >/dev/null
    while read -r path; do
        [ -d "$work$path" ] && continue
        [ ! -e "$work$path" ] && [ ! -L "$work$path" ] || fail "$path is left after removal"
    done <"$work/tmp/owned"
    snapshot >"$work/tmp/after-remove"
    left=$(LC_ALL=C comm -13 "$work/tmp/before" "$work/tmp/after-remove" | grep -v "^/var/lib/vandrel-browser\(/\|$\)" || true)
    [ -z "$left" ] || fail "left after removal: $left"
    [ -f "$work/var/lib/vandrel-browser/settings.json" ] || fail "removal lost the settings"

    step "purging the package"
    in_root dpkg --purge vandrel-browser >/dev/null
    snapshot >"$work/tmp/after-purge"
    left=$(LC_ALL=C comm -13 "$work/tmp/before" "$work/tmp/after-purge")
    [ -z "$left" ] || fail "left after purge: $left"
}

if [ "${VANDREL_PACKAGE_TEST_STAGE:-}" = root ]; then
    in_namespace
    exit 0
fi

mirror=$(suite_uri bookworm)
[ -n "$mirror" ] || fail "no bookworm source in /etc/apt"

step "building the package"
rm -f "$build"/vandrel-browser_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/vandrel-browser_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$deb"
echo "Depends: $depends"

if [ ! -d "$root_cache" ]; then
    step "making a minimal Debian 12 root from $mirror"
    rm -rf "$root_cache.partial"
    debootstrap --variant=minbase bookworm "$root_cache.partial" "$mirror" >"$build/debootstrap.log" 2>&1 ||
        { tail -n 20 "$build/debootstrap.log"; fail "debootstrap"; }
    mv "$root_cache.partial" "$root_cache"
fi

step "copying the clean root"
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
cp -a "$root_cache" "$work"
mkdir -p "$archives/partial"
{
    echo "deb $mirror bookworm main"
    for suite in bookworm-updates bookworm-security; do
        uri=$(suite_uri "$suite")
        if [ -n "$uri" ]; then echo "deb $uri $suite main"; fi
    done
} >"$work/etc/apt/sources.list"
rm -f "$work"/etc/apt/sources.list.d/*
cp /etc/resolv.conf "$work/etc/resolv.conf"
cp "$deb" "$work/tmp/vandrel-browser.deb"

# The mounts vanish with the private mount namespace, whatever happens.
VANDREL_PACKAGE_TEST_STAGE=root unshare -m --propagation private "$0" "$build"
echo "PASS (${SECONDS} s)"
