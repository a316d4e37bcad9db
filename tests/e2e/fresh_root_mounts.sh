#!/usr/bin/env bash
# The two fresh-root scripts (tests/web/, tests/release/) run as root and
# mount proc, /dev, dev/pts and a tmpfs in the root they make: whatever
# the path they are given (relative, a trailing slash, through a link, with
# a space) and however they end (a step failing half-way, SIGTERM), nothing
# stays mounted under it and nothing outside it is removed.
#
# All of it happens in a private mount namespace of its own, with /dev a
# stand-in holding a file that must survive, apt's sources a stand-in, and
# stand-ins for debootstrap, chroot and git on PATH: no network, and none
# of this machine's mounts is touched. Skips where unshare is not allowed.
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SOURCE="$(cd "$HERE/../.." && pwd)"
TEST=fresh_root_mounts
skip() { echo "SKIP: $TEST: $*"; exit 77; }
fail() { echo "FAIL: $TEST: $*" >&2; failed=1; }

if [ -z "${FRESH_ROOT_SCRATCH:-}" ]; then
    command -v unshare > /dev/null || skip "no unshare"
    unshare -m --propagation private true 2> /dev/null ||
        skip "unshare -m is not allowed here (it needs root, or CAP_SYS_ADMIN)"
    scratch="$(realpath "$(mktemp -d)")"
    # Removed from out here, where the namespace's mounts never were.
    trap 'rm -rf --one-file-system -- "$scratch"' EXIT
    FRESH_ROOT_SCRATCH="$scratch" unshare -m --propagation private bash "${BASH_SOURCE[0]}"
    exit $?
fi

# --- inside the namespace ---------------------------------------------------
scratch="$FRESH_ROOT_SCRATCH"
failed=0

# /dev: a stand-in with the nodes a shell needs and a file to lose; made
# again after a case that lost them.
mount -t tmpfs -o mode=755 standin-dev /dev || skip "cannot mount in the namespace"
# Shared, as systemd mounts the real one: what the scripts mount on their
# root's dev/ must not show over it.
mount --make-shared /dev
standin_dev() {
    mkdir -p /dev/pts /dev/shm
    [ -e /dev/null ] || mknod -m 666 /dev/null c 1 3
    [ -e /dev/zero ] || mknod -m 666 /dev/zero c 1 5
    [ -e /dev/urandom ] || mknod -m 666 /dev/urandom c 1 9
    [ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd
    [ -e /dev/stdin ] || ln -s fd/0 /dev/stdin
    [ -e /dev/stdout ] || ln -s fd/1 /dev/stdout
    [ -e /dev/stderr ] || ln -s fd/2 /dev/stderr
    echo "the stand-in's own file" > /dev/stand-in
}
standin_dev
# apt's sources, so that both scripts find a mirror whatever this machine has.
mount -t tmpfs standin-apt /etc/apt || skip "cannot mount in the namespace"
mkdir -p /etc/apt/sources.list.d
printf 'Types: deb\nURIs: http://mirror.invalid/debian\nSuites: bookworm\nComponents: main\n' \
    > /etc/apt/sources.list.d/debian.sources

bin="$scratch/bin"
mkdir -p "$bin"
# debootstrap --variant=minbase SUITE TARGET MIRROR: the root's folders.
cat > "$bin/debootstrap" << 'EOF'
#!/bin/sh
mkdir -p "$3/proc" "$3/dev/pts" "$3/dev/shm" "$3/etc/apt" "$3/root" "$3/tmp" "$3/home"
EOF
# A step failing half-way; or, with CHROOT_WAIT set, one that runs until
# it is stopped, after saying it has started.
cat > "$bin/chroot" << 'EOF'
#!/bin/sh
# How many mounts stand on /dev/pts and /dev/shm while the root is mounted.
awk '$2 == "/dev/pts" || $2 == "/dev/shm"' /proc/self/mounts | wc -l >> "$CHROOT_SEEN"
if [ -n "${CHROOT_WAIT:-}" ]; then
    : > "$CHROOT_WAIT"
    exec sleep 60
fi
echo "stand-in chroot: a step fails" >&2
exit 1
EOF
# git clone -q SOURCE FOLDER
cat > "$bin/git" << 'EOF'
#!/bin/sh
for last; do :; done
mkdir -p "$last"
EOF
chmod +x "$bin"/*
export PATH="$bin:$PATH"
export CHROOT_SEEN="$scratch/seen.txt"
# The machine's own, hidden under the stand-in, are the only ones to see.
dev_mounts="$(awk '$2 == "/dev/pts" || $2 == "/dev/shm"' /proc/self/mounts | wc -l)"

# A package for the release's script to check and copy.
mkdir -p "$scratch/deb/DEBIAN"
printf 'Package: leto-invite\nVersion: 1.0\nArchitecture: amd64\nMaintainer: nobody <nobody@invalid>\nDescription: stand-in\n' \
    > "$scratch/deb/DEBIAN/control"
dpkg-deb -Zgzip --build "$scratch/deb" "$scratch/leto-invite_1.0_amd64.deb" > /dev/null || skip "no dpkg-deb"
deb="$scratch/leto-invite_1.0_amd64.deb"

mkdir -p "$scratch/real" "$scratch/with space"
ln -s real "$scratch/link"
cd "$scratch"

# What is mounted under the scratch folder, one a line, as the kernel lists
# it (its octal escapes read back).
mounted() {
    local source point rest
    while read -r source point rest; do
        point="$(printf '%b' "$point")"
        [[ "$point" != "$scratch"/* ]] || printf '%s\n' "$point"
    done < /proc/self/mounts
}

# One run: CASE  WANT(status)  SCRIPT ARGS...; WAIT set: SIGTERM once the
# step has started.
run() {
    local name="$1" want="$2" log="$scratch/log.txt" pid status=0
    shift 2
    if [ -n "${WAIT:-}" ]; then
        rm -f "$scratch/started"
        CHROOT_WAIT="$scratch/started" setsid "$@" > "$log" 2>&1 &
        pid=$!
        for _ in $(seq 200); do [ -e "$scratch/started" ] && break; sleep 0.05; done
        [ -e "$scratch/started" ] || fail "$name: the step never started"
        kill -TERM -- "-$pid"
        wait "$pid" || status=$?
    else
        "$@" > "$log" 2>&1 || status=$?
    fi
    [ "$status" -eq "$want" ] || fail "$name: status $status, not $want: $(tail -n 3 "$log")"
    local left
    left="$(mounted)"
    [ -z "$left" ] || fail "$name: still mounted: $(echo $left)"
}
# After a case: what a user does next with the work folder (rm -rf), then
# the stand-in /dev must still hold its file; what was left mounted is
# taken off here, so that the next case starts clean.
after() {
    local name="$1" folder="$2" left
    rm -rf -- "$folder" 2> /dev/null
    [ "$(cat /dev/stand-in 2> /dev/null)" = "the stand-in's own file" ] ||
        fail "$name: rm -rf of the work folder went into /dev"
    ! grep -qvx "$dev_mounts" "$CHROOT_SEEN" ||
        fail "$name: its mounts showed over the stand-in's /dev/pts or /dev/shm while it ran"
    : > "$CHROOT_SEEN"
    left="$(mounted)"
    [ -z "$left" ] || while read -r point; do umount -l "$point" 2> /dev/null; done <<< "$left"
    standin_dev
}

web="$SOURCE/tests/web/fresh_root.sh"
release="$SOURCE/tests/release/fresh_root.sh"
# The web script's work folder: made if missing, kept, its root removed.
web_case() {
    local name="$1" folder="$2" want="${3:-1}" real="$4"
    run "web, $name" "$want" bash "$web" "$folder"
    [ ! -e "$real/root" ] || fail "web, $name: the root $real/root is still there"
    after "web, $name" "$real"
}
web_case "relative" work 1 "$scratch/work"
web_case "trailing slash" "$scratch/slash/" 1 "$scratch/slash"
web_case "through a link" "$scratch/link" 1 "$scratch/real"
web_case "with a space" "$scratch/with space/w" 1 "$scratch/with space/w"
WAIT=1 web_case "SIGTERM" "$scratch/term" 143 "$scratch/term"

# The release's script: its root in a new folder under TMPDIR, removed.
release_case() {
    local name="$1" tmpdir="$2" want="${3:-1}" real="$4"
    TMPDIR="$tmpdir" run "release, $name" "$want" bash "$release" "$deb"
    local made
    made="$(find "$real" -maxdepth 1 -name 'leto-fresh-root.*')"
    [ -z "$made" ] || fail "release, $name: its folder is still there: $made"
    after "release, $name" "$real"
}
mkdir -p tmp "$scratch/tslash" "$scratch/tterm" "$scratch/real" "$scratch/with space"
release_case "relative" tmp 1 "$scratch/tmp"
release_case "trailing slash" "$scratch/tslash/" 1 "$scratch/tslash"
release_case "through a link" "$scratch/link" 1 "$scratch/real"
release_case "with a space" "$scratch/with space" 1 "$scratch/with space"
WAIT=1 release_case "SIGTERM" "$scratch/tterm" 143 "$scratch/tterm"

# A root that is already there is not the script's to make or remove.
mkdir -p "$scratch/again/root/keep"
run "web, a root already there" 1 bash "$web" "$scratch/again"
[ -d "$scratch/again/root/keep" ] || fail "web, a root already there: it was removed"

[ "$failed" -eq 0 ] || exit 1
echo "$TEST: ok"
