# SIGTERM ends the intro the orderly way: credits and exit code 0.
. "$(dirname "$0")/common.sh"
mkfifo keys
env -u DISPLAY -u WAYLAND_DISPLAY "$INVITE" < keys > out.txt 2> err.txt &
pid=$!
PIDS+=("$pid")
exec 3> keys  # an open pipe that types nothing
wait_for 10 "the intro to take SIGTERM" catches_signal "$pid" 15
wait_for 10 "the intro to reach its frame loop" in_frame_loop "$pid"
kill -TERM "$pid"
wait_end "$pid" 5 "the intro to end on SIGTERM"
exec 3>&-
expect_code 0 "$code" "run ended by SIGTERM"
expect_credits out.txt
echo "sigterm: ok"
