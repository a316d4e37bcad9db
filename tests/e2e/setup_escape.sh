# Esc in the first list of the setup: the kit's line, exit code 0, no file.
. "$(dirname "$0")/common.sh"
rm MIDAS.CFG
code=0
printf '\033' | env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$INVITE" > out.txt 2> err.txt || code=$?
expect_code 0 "$code" "run leaving the setup"
grep -q "Error. Could not save MIDAS.CFG" out.txt || fail "no error line: $(head -c 400 out.txt)"
[ ! -e MIDAS.CFG ] || fail "a settings file was written"
! grep -q "Please do respect" out.txt || fail "credits after a failed setup"
echo "setup_escape: ok"
