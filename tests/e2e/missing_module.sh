# Without the music the intro ends at start-up with the kit's line.
. "$(dirname "$0")/common.sh"
rm skyg1az.mod
code=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$INVITE" < /dev/null > out.txt 2> err.txt || code=$?
expect_code 1 "$code" "run without the module"
grep -q "^MIDAS Error: File does not exist" out.txt || fail "no kit line: $(head -c 400 out.txt)"
echo "missing_module: ok"
