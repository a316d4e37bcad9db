# Without the music the intro ends at start-up with the kit's line.
. "$(dirname "$0")/common.sh"
rm skyg1az.mod
set +e
env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$INVITE" < /dev/null > out.txt 2> err.txt
code=$?
set -e
[ "$code" -eq 0 ] || fail "exit code $code: $(cat err.txt)"
grep -q "^MIDAS Error: File does not exist" out.txt || fail "no kit line: $(head -c 400 out.txt)"
echo "missing_module: ok"
