# SIGTERM while the setup dialog waits for a key is Esc there: the kit's
# line, exit code 0, no settings file and no credits of an intro that
# never ran.
. "$(dirname "$0")/common.sh"
rm MIDAS.CFG
mkfifo keys
env -u DISPLAY -u WAYLAND_DISPLAY "$INVITE" < keys > out.txt 2> err.txt &
pid=$!
PIDS+=("$pid")
exec 3> keys  # an open pipe that types nothing
wait_for 10 "the intro to take SIGTERM" catches_signal "$pid" 15
wait_for 10 "the setup dialog to wait for a key" in_frame_loop "$pid"
kill -TERM "$pid"
wait_end "$pid" 5 "the intro to end on SIGTERM"
exec 3>&-
expect_code 0 "$code" "setup ended by SIGTERM"
grep -qx "Error. Could not save MIDAS.CFG" out.txt || fail "no error line: $(head -c 400 out.txt)"
! grep -q "Please do respect" out.txt || fail "credits after a setup that was broken off"
[ ! -e MIDAS.CFG ] || fail "a settings file was written"
echo "setup_break: ok"
