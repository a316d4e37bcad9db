# Esc in the first list of the setup: the kit's line, exit code 0, no file.
. "$(dirname "$0")/common.sh"
rm MIDAS.CFG
set +e
printf '\033' | env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$INVITE" > out.txt 2> err.txt
code=$?
set -e
[ "$code" -eq 0 ] || fail "exit code $code: $(cat err.txt)"
grep -q "Error. Could not save MIDAS.CFG" out.txt || fail "no error line: $(head -c 400 out.txt)"
[ ! -e MIDAS.CFG ] || fail "a settings file was written"
! grep -q "Please do respect" out.txt || fail "credits after a failed setup"
echo "setup_escape: ok"
