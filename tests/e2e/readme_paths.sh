# Every path in the repository that the README names is there: in code,
# in commands and in picture links, a glob matching at least one file.
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
. "$ROOT/tests/e2e/common.sh"
readme="$ROOT/README.md"
grep -oE '(^|[[:space:]`("])(\.ci|src|tests|tools|cmake|scripts|docs|bench|fuzz)/[A-Za-z0-9_./*-]*|`(CMakeLists\.txt|LICENSE|README\.md)`' \
    "$readme" | sed -E 's/^[[:space:]`("]//; s/`$//; s/[.,;:)]+$//' | sort -u > named.txt
[ "$(wc -l < named.txt)" -ge 20 ] || fail "only $(wc -l < named.txt) paths read out of the README: $(cat named.txt)"
missing=()
while read -r path; do
    (cd "$ROOT" && compgen -G "$path" > /dev/null) || missing+=("$path")
done < named.txt
[ ${#missing[@]} -eq 0 ] || fail "the README names paths that are not in the repository: ${missing[*]}"
echo "readme_paths: ok ($(wc -l < named.txt) paths)"
