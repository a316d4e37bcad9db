# Under Xvfb the intro opens a window; Esc ends it, the credits go to
# standard output and stay in the window, as DOS left them at the prompt,
# until a key, a click, a break or the end of piped input.
. "$(dirname "$0")/common.sh"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || skip "no Xvfb or xdotool"
command -v import >/dev/null && command -v convert >/dev/null || skip "no ImageMagick"
# Xvfb picks a free display itself and names it on descriptor 5.
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5> display.txt > /dev/null 2> err_xvfb.txt &
PIDS+=("$!")
wait_for 10 "Xvfb to name its display" test -s display.txt
display=":$(head -n 1 display.txt)"
export SDL_AUDIODRIVER=dummy

window_shown() {
    if ended "$pid"; then
        code=0
        wait "$pid" || code=$?
        fail "the intro ended before its window was shown: exit code $(explain "$code")"
    fi
    window=$(DISPLAY="$display" xdotool search --onlyvisible --name "LETO" 2>/dev/null | head -n 1) || true
    [ -n "$window" ]
}
started() {  # the intro in the background as $pid, its window as $window
    pid=$!
    PIDS+=("$pid")
    wait_for 60 "the intro's window" window_shown
    wait_for 30 "the intro to reach its frame loop" in_frame_loop "$pid"
}
said() { grep -q "$1" out.txt; }
# Esc, again only while the credits have not come within 5 s (a key may
# come before the window listens); a second Esc would be the key that
# ends the wait.
esc_until_credits() {
    local tries
    for tries in 1 2 3; do
        DISPLAY="$display" xdotool key --window "$window" Escape 2>/dev/null || true
        for _ in $(seq 100); do said "opening hours" && return 0; sleep 0.05; done
    done
    fail "no credits after Esc: $(head -c 400 out.txt)"
}
still_waiting() {  # WHAT: the program is still there after half a second
    sleep 0.5
    running "$pid" || fail "the window closed $1"
}
key() { DISPLAY="$display" xdotool key --window "$window" "$1" 2>/dev/null || true; }

# Which of the 80 x 25 cells of a picture of the text screen hold ink: one
# line of 80 characters a row, "#" for ink, "." for none.
cells() {
    convert "$1" -colorspace gray -filter box -resize '80x25!' -depth 8 txt:- |
        awk -F'[,:() ]+' 'NR > 1 { ink[$2 "," $1] = ($4 > 1) }
            END { for (r = 0; r < 25; ++r) { s = ""; for (c = 0; c < 80; ++c) s = s (ink[r "," c] ? "#" : "."); print s } }'
}
# The same from lines of text: ink wherever a character is not a blank.
text_cells() {
    LC_ALL=C awk '{ s = ""; for (c = 1; c <= 80; ++c) s = s ((c <= length($0) && substr($0, c, 1) != " ") ? "#" : "."); print s }
        END { for (r = NR; r < 25; ++r) { s = ""; for (c = 0; c < 80; ++c) s = s "."; print s } }' "$1"
}

# Esc: the window shows the credits, exactly where the text has them; Shift
# alone is no key; a key ends it with exit code 0.
DISPLAY="$display" "$INVITE" < /dev/null > out.txt 2> err.txt &
started
esc_until_credits
still_waiting "after Esc"
expect_credits out.txt
DISPLAY="$display" import -window "$window" shot.png
cells shot.png > shown.txt
text_cells out.txt > wanted.txt
# The row below the credits holds the blinking cursor: left out.
lines=$(wc -l < out.txt)
sed -i "$((lines + 1))d" shown.txt wanted.txt
diff wanted.txt shown.txt > cells.diff || fail "the window does not show the credits as written:
$(cat cells.diff)"
key shift
still_waiting "on Shift alone"
key space
wait_end "$pid" 5 "the intro to end on a key after the credits"
expect_code 0 "$code" "run in a window"
DISPLAY="$display" xdotool search --onlyvisible --name "LETO" > /dev/null 2>&1 && fail "the window is still there"

# A click ends the wait as a key does.
DISPLAY="$display" "$INVITE" < /dev/null > out.txt 2> err.txt &
started
esc_until_credits
still_waiting "after Esc"
DISPLAY="$display" xdotool mousemove --window "$window" 100 100 click 1 2>/dev/null || true
wait_end "$pid" 5 "the intro to end on a click after the credits"
expect_code 0 "$code" "ended by a click"

# SIGTERM while the credits are shown ends at once, with the same status.
DISPLAY="$display" "$INVITE" < /dev/null > out.txt 2> err.txt &
started
esc_until_credits
still_waiting "after Esc"
kill -TERM "$pid"
wait_end "$pid" 3 "the intro to end on SIGTERM after the credits"
expect_code 0 "$code" "ended by SIGTERM after the credits"

# So does Ctrl-C in the window (a break, as closing it is).
DISPLAY="$display" "$INVITE" < /dev/null > out.txt 2> err.txt &
started
esc_until_credits
still_waiting "after Esc"
key ctrl+c
wait_end "$pid" 3 "the intro to end on Ctrl-C after the credits"
expect_code 0 "$code" "ended by Ctrl-C after the credits"

# Keys from a pipe: its end ends the wait, so a scripted run never hangs.
code=0
printf '\033' | DISPLAY="$display" timeout 30 "$INVITE" > out.txt 2> err.txt || code=$?
expect_code 0 "$code" "keys from a pipe"
expect_credits out.txt

# A pipe that stays open: a key left in it after Esc ends the wait. (A lone
# ESC in an open pipe waits for what follows it, so the second is typed
# only once more comes.)
mkfifo keys
DISPLAY="$display" "$INVITE" < keys > out.txt 2> err.txt &
exec 3> keys
started
printf '\033\033' >&3
wait_for 10 "the credits after Esc from the pipe" said "opening hours"
still_waiting "with the pipe open"
printf 'x' >&3
wait_end "$pid" 5 "the intro to end on a key from the pipe"
exec 3>&-
expect_code 0 "$code" "a key from the pipe after the credits"

# The setup dialog cancelled: its line stays in the window until the pipe ends.
rm MIDAS.CFG
DISPLAY="$display" "$INVITE" < keys > out.txt 2> err.txt &
pid=$!
PIDS+=("$pid")
exec 3> keys
wait_for 60 "the setup dialog's window" window_shown
sleep 0.5
printf '\033\033' >&3
wait_for 10 "the setup's line after Esc" said "Error. Could not save MIDAS.CFG"
still_waiting "after the setup was cancelled"
exec 3>&-
wait_end "$pid" 5 "the intro to end with the pipe"
expect_code 0 "$code" "setup cancelled in a window"
[ ! -e MIDAS.CFG ] || fail "a cancelled setup wrote MIDAS.CFG"

# The kit's fatal line before any window opened, standard output no
# terminal (as from a menu): a window opens to show it until a key.
head -c 1500 "$BUILD/run/skyg1az.mod" > skyg1az.mod
printf '\004\000\001\000\377\377\377\377\377\377\104\254\000\000' > MIDAS.CFG
DISPLAY="$display" "$INVITE" < keys > out.txt 2> err.txt &
pid=$!
PIDS+=("$pid")
exec 3> keys
wait_for 10 "the kit's line" said "MIDAS Error: Unexpected end of file"
wait_for 15 "a window for the kit's line" window_shown
still_waiting "with the kit's line"
DISPLAY="$display" import -window "$window" shot.png
cells shot.png | sed 2d > shown.txt
text_cells out.txt | sed 2d > wanted.txt
diff wanted.txt shown.txt > cells.diff || fail "the window does not show the kit's line:
$(cat cells.diff)"
key Return
wait_end "$pid" 5 "the intro to end on a key after the kit's line"
exec 3>&-
expect_code 1 "$code" "the kit's fatal line in a window"
echo "window_esc: ok"
