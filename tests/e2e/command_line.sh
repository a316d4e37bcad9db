# --help and --version answer and end without starting anything: exit 0,
# nothing on standard error (not even the note that the music is missing
# from this empty folder), no file made, and on a terminal no escape
# sequence and its modes as they were. Any other argument is refused with
# exit status 2 and starts nothing either.
. "$(dirname "$0")/common.sh"
mkdir empty
cd empty
run() {  # EXPECTED-CODE ARGUMENTS...
    local wanted=$1 got=0
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$INVITE" "$@" < /dev/null > "$WORK/out.txt" 2> "$WORK/err.txt" || got=$?
    expect_code "$wanted" "$got" "invite $*"
    [ -z "$(ls -A)" ] || fail "invite $*: files made: $(ls -A)"
    ! grep -q $'\033' "$WORK/out.txt" "$WORK/err.txt" || fail "invite $*: escape sequences"
}
run 0 --help
head -n 1 "$WORK/out.txt" | grep -qx 'Usage: invite \[--help | --version\]' || fail "--help: $(head -c 300 "$WORK/out.txt")"
grep -q '"Settings" in the README' "$WORK/out.txt" || fail "--help does not say where the settings are"
[ ! -s "$WORK/err.txt" ] || fail "--help: standard error: $(head -c 300 "$WORK/err.txt")"
run 0 --version
grep -qxE 'invite [0-9]+\.[0-9]+\.[0-9]+' "$WORK/out.txt" || fail "--version: $(head -c 300 "$WORK/out.txt")"
[ ! -s "$WORK/err.txt" ] || fail "--version: standard error: $(head -c 300 "$WORK/err.txt")"
run 2 --fullscreen
[ "$(cat "$WORK/err.txt")" = "invite: unknown argument '--fullscreen'; try 'invite --help'" ] ||
    fail "an unknown argument: $(head -c 300 "$WORK/err.txt")"
[ ! -s "$WORK/out.txt" ] || fail "an unknown argument: standard output: $(head -c 300 "$WORK/out.txt")"

# On a terminal: the modes as they were, nothing but the text sent.
if command -v tmux > /dev/null; then
    SOCKET="invite-e2e-$$"
    tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }
    trap 'tm kill-server 2>/dev/null || true; on_exit' EXIT
    cat > "$WORK/run.sh" << SCRIPT
cd "$WORK/empty"
while [ ! -e "$WORK/begin" ]; do sleep 0.05; done
stty -g > "$WORK/before"
env -u DISPLAY -u WAYLAND_DISPLAY "$INVITE" --help
echo \$? > "$WORK/code.tmp"
stty -g > "$WORK/after"
mv "$WORK/code.tmp" "$WORK/code"
sleep 60
SCRIPT
    tm new-session -d -s help -x 100 -y 30 "bash $WORK/run.sh"
    tm pipe-pane -t help -o "cat > $WORK/shown.raw"
    touch "$WORK/begin"
    wait_for 10 "invite --help on the terminal to end" test -s "$WORK/code"
    expect_code 0 "$(cat "$WORK/code")" "invite --help on a terminal"
    cmp -s "$WORK/before" "$WORK/after" || fail "terminal modes changed: $(cat "$WORK/before") -> $(cat "$WORK/after")"
    grep -q "Usage: invite" "$WORK/shown.raw" || fail "no usage on the terminal: $(head -c 300 "$WORK/shown.raw")"
    ! grep -q $'\033\[?1049h' "$WORK/shown.raw" || fail "the alternate screen was taken"
else
    echo "command_line: terminal part skipped, no tmux"
fi
echo "command_line: ok"
