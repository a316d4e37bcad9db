# Shared by the end-to-end tests: $1 is the program, $2 the build folder.
set -euo pipefail
INVITE="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_credits() {
    grep -q "Please do respect the opening hours!" "$1" || fail "no credits in $1: $(head -c 400 "$1")"
    [ "$(wc -l < "$1")" -ge 15 ] || fail "credits cut short"
}
