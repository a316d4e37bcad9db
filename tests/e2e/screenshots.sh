# F12 and Shift+F12 in the window: each says on standard error which file
# it saved, by its whole path, never over one that is there, or why it
# saved none.
. "$(dirname "$0")/common.sh"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || skip "no Xvfb or xdotool"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5> display.txt > /dev/null 2> err_xvfb.txt &
PIDS+=("$!")
wait_for 10 "Xvfb to name its display" test -s display.txt
display=":$(head -n 1 display.txt)"
mkdir shots
cp skyg1az.mod MIDAS.CFG shots/
printf 'kept' > shots/invite001.png
shots="$(cd shots && pwd -P)"
(cd shots && DISPLAY="$display" INVITE_WINDOW=640x480 exec "$INVITE") < /dev/null > out.txt 2> err.txt &
pid=$!
PIDS+=("$pid")
window_shown() {
    ended "$pid" && fail "the intro ended before its window was shown"
    window=$(DISPLAY="$display" xdotool search --onlyvisible --name "LETO" 2>/dev/null | head -n 1) || true
    [ -n "$window" ]
}
wait_for 60 "the intro's window" window_shown
wait_for 10 "the intro to reach its frame loop" in_frame_loop "$pid"
# Screenshot lines so far.
lines() { grep -cE '^invite: (saved|could not save|no screenshot)' err.txt || true; }
# A key, again only while no line has come for it within 3 s (a key may
# come before the window listens; a busy machine may take a second to
# answer, and a second key would save a second file); then its line is
# the one wanted.
press_until_said() {  # KEY LINE
    local before tries=10 waits
    before=$(lines)
    while [ "$(lines)" -eq "$before" ]; do
        [ "$tries" -gt 0 ] || fail "no line after $1; standard error: $(head -c 400 err.txt)"
        tries=$((tries - 1))
        DISPLAY="$display" xdotool key --window "$window" "$1" 2>/dev/null || true
        for waits in $(seq 60); do [ "$(lines)" -eq "$before" ] || break; sleep 0.05; done
    done
    [ "$(grep -E '^invite: (saved|could not save|no screenshot)' err.txt | tail -n 1)" = "$2" ] ||
        fail "after $1: \"$(grep -E '^invite: ' err.txt | tail -n 1)\", wanted \"$2\""
}
press_until_said F12 "invite: saved $shots/invite002.png"
[ "$(cat shots/invite001.png)" = kept ] || fail "invite001.png was written over"
[ "$(head -c 4 shots/invite002.png | od -An -c | tr -d ' ')" = "211PNG" ] || fail "invite002.png is not a PNG"
press_until_said shift+F12 "invite: saved $shots/invite003.png"
[ -s shots/invite003.png ] || fail "no invite003.png"
# The folder gone, nothing can be saved: the line says why.
rm -rf shots
press_until_said F12 "invite: could not save $shots/invite001.png: No such file or directory"
kill -TERM "$pid"
wait_end "$pid" 5 "the intro to end on SIGTERM"
expect_code 0 "$code" "run in a window"

# In text mode (the setup dialog, with no MIDAS.CFG): the text screen, 720 x 400.
mkdir text
cp skyg1az.mod text/
(cd text && DISPLAY="$display" exec "$INVITE") < /dev/null > out.txt 2> err.txt &
pid=$!
PIDS+=("$pid")
wait_for 60 "the intro's window" window_shown
sleep 0.5
press_until_said F12 "invite: saved $(cd text && pwd -P)/invite001.png"
[ "$(od -An -tx1 -j 16 -N 8 text/invite001.png | tr -d ' \n')" = "000002d000000190" ] ||
    fail "the text screen's picture is not 720 x 400"
kill -TERM "$pid"
wait_end "$pid" 5 "the intro to end on SIGTERM"
echo "screenshots: ok"
