# Under Xvfb the intro opens a window; Esc closes it, the credits follow.
. "$(dirname "$0")/common.sh"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "window_esc: skipped, no Xvfb or xdotool"; exit 0; }
display=":$(( 90 + RANDOM % 400 ))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$WORK"' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY="$display" "$INVITE" < /dev/null > out.txt 2> err.txt &
pid=$!
window=""
for _ in $(seq 100); do
    window=$(DISPLAY="$display" xdotool search --name "LETO" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { kill $pid; fail "no window appeared: $(cat err.txt)"; }
sleep 0.5
DISPLAY="$display" xdotool key --window "$window" Escape
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && { kill $pid; fail "Esc did not end the intro"; }
wait $pid
code=$?
[ "$code" -eq 0 ] || fail "exit code $code"
expect_credits out.txt
echo "window_esc: ok"
