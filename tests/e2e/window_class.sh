# The window's class is the one the desktop entry names (StartupWMClass),
# so that a dock ties the running intro to its entry; both halves of
# WM_CLASS, and the entry as installed.
. "$(dirname "$0")/common.sh"
command -v Xvfb > /dev/null && command -v xdotool > /dev/null && command -v xprop > /dev/null ||
    skip "no Xvfb, xdotool or xprop"
command -v cmake > /dev/null || skip "no cmake"
DESTDIR="$WORK/dest" cmake --install "$BUILD" --prefix /usr > install.txt 2> err-install.txt || fail "install"
entry="$WORK/dest/usr/share/applications/leto-invite.desktop"
class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
[ -n "$class" ] || fail "the desktop entry has no StartupWMClass"
grep -q '^Keywords=.\+;$' "$entry" || fail "the desktop entry has no Keywords"

Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5> display.txt > /dev/null 2> err_xvfb.txt &
PIDS+=("$!")
wait_for 10 "Xvfb to name its display" test -s display.txt
export DISPLAY=":$(head -n 1 display.txt)" SDL_AUDIODRIVER=dummy
window_shown() {
    running "$pid" || fail "the intro ended before its window was shown"
    window=$(xdotool search --onlyvisible --name "LETO" 2>/dev/null | head -n 1) || true
    [ -n "$window" ]
}
env -u SDL_VIDEO_X11_WMCLASS "$INVITE" < /dev/null > out.txt 2> err.txt &
pid=$!
PIDS+=("$pid")
wait_for 60 "the intro's window" window_shown
got="$(xprop -id "$window" WM_CLASS)"
[ "$got" = "WM_CLASS(STRING) = \"$class\", \"$class\"" ] || fail "the window's class: $got, wanted $class"
kill -TERM "$pid"
wait_end "$pid" 5 "the intro to end on SIGTERM"
echo "window_class: ok"
