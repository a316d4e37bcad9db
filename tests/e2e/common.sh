# Shared by the end-to-end tests: $1 is the program, $2 the build folder.
# Each test runs in a fresh folder holding the music module and, unless it
# removes it, settings for No Sound, so that the setup dialog does not run.
set -euo pipefail
INVITE="$1"
BUILD="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
cp "$BUILD/run/skyg1az.mod" .
printf '\004\000\001\000\377\377\377\377\377\377\104\254\000\000' > MIDAS.CFG
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_credits() {
    grep -q "Please do respect the opening hours!" "$1" || fail "no credits in $1: $(head -c 400 "$1")"
    [ "$(wc -l < "$1")" -ge 15 ] || fail "credits cut short"
}
# The settings file as hexadecimal bytes separated by blanks.
settings_hex() { od -An -tx1 -v MIDAS.CFG | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
