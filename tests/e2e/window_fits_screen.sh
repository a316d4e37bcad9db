# A window asked for larger than the screen opens inside it, at 4:3, and
# one that fits opens at the size asked for.
. "$(dirname "$0")/common.sh"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || skip "no Xvfb or xdotool"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5> display.txt > /dev/null 2> err_xvfb.txt &
PIDS+=("$!")
wait_for 10 "Xvfb to name its display" test -s display.txt
display=":$(head -n 1 display.txt)"

# The window's geometry in WIDTH HEIGHT X Y, once it is shown.
window=""
window_shown() {
    ended "$pid" && fail "the intro ended before its window was shown"
    window=$(DISPLAY="$display" xdotool search --onlyvisible --name "LETO" 2>/dev/null | head -n 1) || true
    [ -n "$window" ]
}
placed() {  # ASKED WANTED_WIDTH WANTED_HEIGHT
    DISPLAY="$display" INVITE_WINDOW="$1" "$INVITE" < /dev/null > out.txt 2> err.txt &
    pid=$!
    PIDS+=("$pid")
    wait_for 60 "the intro's window" window_shown
    eval "$(DISPLAY="$display" xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" -eq "$2" ] && [ "$HEIGHT" -eq "$3" ] || fail "$1: a window of ${WIDTH}x$HEIGHT, wanted $2x$3"
    [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1280 ] && [ $((Y + HEIGHT)) -le 1024 ] ||
        fail "$1: the window at $X,$Y is not inside the 1280 x 1024 screen"
    kill -TERM "$pid"
    wait_end "$pid" 5 "the intro to end on SIGTERM"
}
placed 3000x2000 1280 960
placed 800x2000 800 600
placed 960x720 960 720
echo "window_fits_screen: ok"
