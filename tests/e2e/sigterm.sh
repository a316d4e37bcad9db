# SIGTERM ends the intro the orderly way: credits and exit code 0.
. "$(dirname "$0")/common.sh"
mkfifo keys
env -u DISPLAY -u WAYLAND_DISPLAY "$INVITE" < keys > out.txt 2> err.txt &
pid=$!
exec 3> keys  # an open pipe that types nothing
sleep 1
kill -TERM $pid
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && { kill -KILL $pid; fail "SIGTERM did not end the intro"; }
set +e
wait $pid
code=$?
set -e
exec 3>&-
[ "$code" -eq 0 ] || fail "exit code $code: $(cat err.txt)"
expect_credits out.txt
echo "sigterm: ok"
