# scripts/release runs once at a time in a checkout: while another run
# holds the lock, a second says so and ends with status 1, touching nothing.
# On a copy of the script in a folder of the test's own, so that no real
# release run is in the way, nor held up.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
fail() { echo "FAIL: release_lock: $*" >&2; exit 1; }
skip() { echo "SKIP: release_lock: $*"; exit 77; }
WORK="$(mktemp -d)"
trap 'rm -rf -- "$WORK"' EXIT
cd "$WORK"
command -v flock > /dev/null || skip "no flock (util-linux)"
copy="$WORK/checkout"
mkdir -p "$copy/scripts"
cp "$ROOT/scripts/release" "$copy/scripts/release"
before="$(cd "$copy" && find . | sort)"

# Held by another run: refused at once, before anything else.
exec {held}< "$copy"
flock -n "$held" || fail "could not take the lock for the test"
code=0
timeout 20 bash "$copy/scripts/release" > out.txt 2> err.txt || code=$?
[ "$code" -eq 1 ] || fail "a second run ended with status $code, not 1"
grep -q "another release run holds the lock on $copy" err.txt || fail "the second run did not say why: $(cat err.txt)"
[ "$(cd "$copy" && find . | sort)" = "$before" ] || fail "the second run changed the checkout: $(cd "$copy" && find . | sort)"
exec {held}<&-

# Free again: the run gets past the lock (to its refusal of a folder that is
# not a git checkout).
code=0
timeout 20 bash "$copy/scripts/release" > out.txt 2> err.txt || code=$?
[ "$code" -eq 1 ] || fail "the run with the lock free ended with status $code, not 1"
grep -q "not a git checkout" err.txt || fail "the run with the lock free: $(cat err.txt)"
! grep -q "holds the lock" err.txt || fail "the lock was still held after its holder let go"
echo "release_lock: ok"
