# Under Xvfb the intro opens a window; Esc closes it, the credits follow.
. "$(dirname "$0")/common.sh"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || skip "no Xvfb or xdotool"
# Xvfb picks a free display itself and names it on descriptor 5.
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5> display.txt > /dev/null 2> err_xvfb.txt &
PIDS+=("$!")
wait_for 10 "Xvfb to name its display" test -s display.txt
display=":$(head -n 1 display.txt)"
DISPLAY="$display" "$INVITE" < /dev/null > out.txt 2> err.txt &
pid=$!
PIDS+=("$pid")
window_shown() {
    if ended "$pid"; then
        code=0
        wait "$pid" || code=$?
        fail "the intro ended before its window was shown: exit code $(explain "$code")"
    fi
    window=$(DISPLAY="$display" xdotool search --onlyvisible --name "LETO" 2>/dev/null | head -n 1) || true
    [ -n "$window" ]
}
wait_for 15 "the intro's window" window_shown
wait_for 10 "the intro to reach its frame loop" in_frame_loop "$pid"
# Esc until the intro ends, in case a key comes before it is listened to.
esc_ends() {
    ended "$pid" && return 0
    DISPLAY="$display" xdotool key --window "$window" Escape 2>/dev/null || true
    sleep 0.2
    ended "$pid"
}
wait_for 10 "the intro to end on Esc" esc_ends
wait_end "$pid" 1 "the intro to end"
expect_code 0 "$code" "run in a window"
expect_credits out.txt
echo "window_esc: ok"
