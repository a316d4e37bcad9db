#!/usr/bin/env bash
# The package on a fresh machine: a minimal Debian 12 root made with
# debootstrap from this machine's own Debian mirror, the package installed
# there with apt-get, the intro started as the desktop entry's Exec line
# names it (in the terminal, keys from a pipe: the setup dialog on the first
# run, the intro and its credits once MIDAS.CFG is there), its files as
# dpkg lists them, and apt-get remove taking them all while the user's
# folder stays. Slow (a few minutes), so not part of the test command.
#
# usage: sudo bash tests/release/fresh_root.sh [PACKAGE.deb]
#   (default: the one in dist/ that bash scripts/release wrote)
# Exits 77 where a root cannot be made here (not root, no debootstrap, no
# mirror, the mirror out of reach).
set -Eeuo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
skip() {
    echo "SKIP: fresh_root: $*"
    exit 77
}
fail() {
    echo "FAIL: fresh_root: $*" >&2
    exit 1
}

deb="${1:-}"
if [ -z "$deb" ]; then
    debs=("$ROOT"/dist/leto-invite_*_amd64.deb)
    [ -f "${debs[0]}" ] || fail "no package in $ROOT/dist (bash scripts/release writes it), and none named"
    [ ${#debs[@]} -eq 1 ] || fail "more than one package in $ROOT/dist: name one"
    deb="${debs[0]}"
fi
[ -f "$deb" ] || fail "no package at $deb"
dpkg-deb -f "$deb" Package > /dev/null 2>&1 || fail "$deb is not a Debian package"
deb="$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"

[ "$(id -u)" -eq 0 ] || skip "only root can make a root (sudo bash $0)"
command -v debootstrap > /dev/null || skip "no debootstrap (apt-get install debootstrap; it is in RELEASE_PACKAGES)"
command -v chroot > /dev/null || skip "no chroot"

# The archives this machine installs Debian 12 from, as "URI SUITE" lines:
# its deb entries in deb822 sources and in sources.list.
archives() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk 'BEGIN { RS = ""; FS = "\n" }
            { deb = 0; off = 0; uri = ""; suites = ""
              for (i = 1; i <= NF; i++) {
                  if ($i ~ /^Types:/ && $i ~ /[ \t]deb([ \t]|$)/) deb = 1
                  if ($i ~ /^Enabled:[ \t]*no/) off = 1
                  if ($i ~ /^URIs:/) { split($i, f, /[ \t]+/); uri = f[2] }
                  if ($i ~ /^Suites:/) suites = substr($i, 8)
              }
              if (deb && !off && uri != "") { n = split(suites, s, /[ \t]+/); for (j = 1; j <= n; j++) if (s[j] != "") print uri, s[j] } }' "$file"
    done
    [ -f /etc/apt/sources.list ] && awk '$1 == "deb" { n = 2; if ($2 ~ /^\[/) { while (n < NF && $n !~ /\]$/) n++; n++ }
        print $n, $(n + 1) }' /etc/apt/sources.list
    return 0
}
mirror="$(archives | awk '$2 == "bookworm" { print $1; exit }')"
security="$(archives | awk '$2 == "bookworm-security" { print $1; exit }')"
[ -n "$mirror" ] || skip "no bookworm entry among apt's sources to take the mirror from"
case "$mirror" in
http://* | https://*) ;;
*) skip "the mirror '$mirror' is not one debootstrap can fetch from" ;;
esac

. "$ROOT/tests/support/root_mounts.sh"
# The folder as the kernel names it, before anything is mounted, so that the
# way out finds every mount again whatever TMPDIR is (relative, a trailing
# slash, a link).
tmp="$(canonical_folder "${TMPDIR:-/tmp}")" || fail "no folder for the root at TMPDIR=${TMPDIR:-}"
work="$(mktemp -d "$tmp/leto-fresh-root.XXXXXX")"
target="$work/root"
# Every mount under the root is taken off before anything is removed; a
# root that keeps one is left for a person to look at, never deleted.
cleanup() {
    local code=$?
    trap - EXIT INT TERM HUP
    unmount_under "$work" || true
    if ! remove_unless_mounted "$work"; then
        [ "$code" -ne 0 ] || code=1
    fi
    exit "$code"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Each step shows its command and what it printed.
step() {
    echo
    echo "# $*"
    "$@"
}
# apt's lines without its progress and the steps of each package.
apt_lines() {
    sed 's/^.*(Reading database \.\.\. \([0-9]* files\)/(Reading database ... \1/' |
        grep -v '^\(Get\|Selecting\|Preparing\|Unpacking\|Setting up\|Processing\)' || true
}
in_root() { chroot "$target" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
as_visitor() {  # COMMAND: as the user "visitor", in a terminal-less session with keys from a pipe
    chroot --userspec=visitor:visitor "$target" /usr/bin/env -i HOME=/home/visitor TERM=dumb LANG=C.UTF-8 \
        PATH=/usr/local/bin:/usr/bin:/bin:/usr/games /bin/sh -c "cd && $1"
}

echo "A fresh Debian 12 root in $target from $mirror"
if ! debootstrap --variant=minbase bookworm "$target" "$mirror" > "$work/debootstrap.txt" 2>&1; then
    tail -n 5 "$work/debootstrap.txt" >&2
    skip "debootstrap could not make the root from $mirror (see above)"
fi
mount -t proc proc "$target/proc"
# apt logs through a pseudo-terminal: a devpts of the root's own.
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$target/dev/pts"
cp /etc/resolv.conf "$target/etc/resolv.conf"
# As a fresh install has it: the release, its updates and the security archive.
{
    echo "deb $mirror bookworm main"
    echo "deb $mirror bookworm-updates main"
    [ -z "$security" ] || echo "deb $security bookworm-security main"
} > "$target/etc/apt/sources.list"
in_root useradd --create-home --shell /bin/sh visitor
cp "$deb" "$target/tmp/"
package="/tmp/$(basename "$deb")"

step in_root apt-get update -qq
before="$work/packages-before.txt"
in_root dpkg-query -W -f '${Package}\n' | sort > "$before"
step in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$package" 2>&1 | apt_lines ||
    fail "apt-get install ended with status $?"
in_root dpkg-query -W -f '${Status}' leto-invite 2> /dev/null | grep -q "install ok installed" || fail "apt-get did not install the package"
added="$(in_root dpkg-query -W -f '${Package}\n' | sort | comm -13 "$before" -)"
echo "$(printf '%s\n' "$added" | grep -c .) packages added"
# Only what the program runs with: no build tools, headers or debug files.
heavy="$(printf '%s\n' "$added" | grep -E -e '-dev$|-dbg$|^(gcc|g\+\+|cpp|make|cmake|build-essential|binutils)(-|$)' || true)"
[ -z "$heavy" ] || fail "the package pulled in what it does not run with: $heavy"

step in_root dpkg -L leto-invite
files="$(in_root dpkg -L leto-invite | while read -r path; do [ -d "$target$path" ] || echo "$path"; done | sort)"
want="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)"
[ "$files" = "$want" ] || fail "dpkg -L lists $(echo $files), the package holds $(echo $want)"
for path in $files; do
    case "$path" in /usr/*) ;; *) fail "a file outside /usr: $path" ;; esac
    [ -e "$target$path" ] || fail "$path is listed but not there"
done

# The menu's command, as the desktop entry has it.
exec_line="$(sed -n 's/^Exec=//p' "$target/usr/share/applications/leto-invite.desktop")"
echo
echo "The desktop entry's command: $exec_line"
case "$exec_line" in
/* ) ;;
*) fail "the desktop entry's Exec is not a full path: $exec_line" ;;
esac
[ -x "$target$exec_line" ] || fail "the desktop entry's $exec_line is not there"

# The first run: the setup dialog; Esc cancels it.
step as_visitor "printf '\\033' | $exec_line" > "$work/first.txt" 2>&1 || fail "the first run ended with status $?: $(cat "$work/first.txt")"
cat "$work/first.txt"
grep -q "Error. Could not save MIDAS.CFG" "$work/first.txt" || fail "the first run did not end in the setup dialog"
folder="$target/home/visitor/.local/share/leto-invite"
[ -f "$folder/skyg1az.mod" ] || fail "the launcher made no folder with the music in $folder"
[ ! -e "$folder/MIDAS.CFG" ] || fail "a cancelled setup left MIDAS.CFG"

# With No Sound saved, the intro runs and Esc prints the credits.
printf '\004\000\001\000\377\377\377\377\377\377\104\254\000\000' > "$folder/MIDAS.CFG"
chown -R --reference="$target/home/visitor" "$folder/MIDAS.CFG"
step as_visitor "printf '\\033' | $exec_line" > "$work/second.txt" 2>&1 || fail "the second run ended with status $?: $(cat "$work/second.txt")"
cat "$work/second.txt"
grep -q "Please do respect the opening hours!" "$work/second.txt" || fail "no credits after Esc in the intro"

step in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q leto-invite 2>&1 | apt_lines ||
    fail "apt-get remove ended with status $?"
for path in $files; do
    [ ! -e "$target$path" ] || fail "$path is still there after apt-get remove"
done
for dir in /usr/share/leto-invite /usr/share/doc/leto-invite; do
    [ ! -e "$target$dir" ] || fail "$dir is still there after apt-get remove"
done
# Nor anything else of its name outside the user's folder and the copy of
# the package in /tmp.
left="$(find "$target" -xdev \( -path "$target/home" -o -path "$target/tmp" \) -prune -o -name '*leto-invite*' -print)"
[ -z "$left" ] || fail "left after apt-get remove: ${left//$target/}"
status="$(in_root dpkg-query -W -f '${Status}' leto-invite 2> /dev/null || true)"
case "$status" in "" | *not-installed*) ;; *) fail "dpkg still has the package as '$status'" ;; esac
step in_root ls -la /home/visitor/.local/share/leto-invite
[ -f "$folder/MIDAS.CFG" ] || fail "apt-get remove took the user's MIDAS.CFG"
echo
echo "fresh_root: ok"
