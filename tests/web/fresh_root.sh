#!/usr/bin/env bash
# The page on a fresh Debian 12: a minimal root made with debootstrap from
# this machine's mirror, a clone of this checkout in it, then as a new user
# of the project would: `bash scripts/web --no-serve` (which installs
# emscripten and Debian's own node 18, adds the deb-src entry and unpacks
# libopenmpt's source), the tests under node, and the browser tests in
# Debian's chromium against that root's own native build. The root is
# removed on the way out, never while anything is still mounted in it.
#
#   bash tests/web/fresh_root.sh [WORK_FOLDER]
#
# Needs root, debootstrap and the network to the mirror; exits 77 where a
# root cannot be made here. Takes about five minutes on 15 cores.
set -euo pipefail
SOURCE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
skip() { echo "SKIP: fresh_root: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "making a root needs root"
command -v debootstrap > /dev/null || skip "no debootstrap (apt-get install debootstrap)"
mirror="$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2> /dev/null || true)"
[ -n "$mirror" ] || mirror="http://deb.debian.org/debian"

. "$SOURCE/tests/support/root_mounts.sh"

# The folder as the kernel names it, before anything is mounted, so that the
# way out finds every mount again whatever the path given (relative, a
# trailing slash, a link). The root inside is made here and must be new.
made_work=0
if [ -n "${1:-}" ]; then
    mkdir -p -- "$1"
    work="$(canonical_folder "$1")" || exit 1
else
    work="$(canonical_folder "$(mktemp -d /tmp/invite-fresh-web-XXXXXX)")"
    made_work=1
fi
target="$work/root"
if ! mkdir -- "$target" 2> /dev/null; then
    echo "fresh_root: $target is there already (an earlier run's root?): remove it first" >&2
    exit 1
fi
# On every way out: each mount under the root off, then the root removed
# (and the work folder if made here), never while a mount is left in it.
cleanup() {
    local code=$?
    trap - EXIT INT TERM HUP
    unmount_under "$target" || true
    if ! remove_unless_mounted "$target"; then
        [ "$code" -ne 0 ] || code=1
    elif [ "$made_work" -eq 1 ]; then
        rm -rf --one-file-system -- "$work"
    fi
    exit "$code"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

echo "fresh_root: debootstrap bookworm from $mirror into $target"
debootstrap --variant=minbase bookworm "$target" "$mirror" > "$work/debootstrap.txt" 2>&1 ||
    { tail -n 5 "$work/debootstrap.txt" >&2; skip "debootstrap could not make a root here"; }
cp /etc/resolv.conf "$target/etc/resolv.conf"
mount -t proc proc "$target/proc"
mount --bind /dev "$target/dev"
# A slave of the host's /dev: where /dev is a shared mount (systemd's
# default), what is mounted on the root's dev/ would otherwise show over
# the host's own /dev/pts and /dev/shm, and its unmounting too.
mount --make-rslave "$target/dev"
mount --bind /dev/pts "$target/dev/pts"
mount -t tmpfs tmpfs "$target/dev/shm"
git clone -q "$SOURCE" "$target/root/leto"

chroot "$target" /bin/bash -euo pipefail -c '
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends git ca-certificates > /dev/null
    cd /root/leto
    bash scripts/web --no-serve
    echo "fresh_root: node $(node --version)"
    cmake --build build-web
    (cd build-web && ctest --output-on-failure)
    ROOT=/root/leto
    . scripts/deps.sh
    need_packages "${WEB_TEST_PACKAGES[@]}"
    cmake --build build --target screenshot capture invite
    /usr/bin/python3 tests/web/browser_test.py build-web/site build
'
echo "fresh_root: ok"
