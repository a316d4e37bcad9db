# On a terminal (tmux), every way out leaves it as it was: the modes
# (stty -g before and after), the cursor shown, the alternate screen left.
# Ctrl-Z stops with the terminal given back and fg takes it again; Esc,
# Ctrl-C and Ctrl-\ end with the credits; SIGTERM and SIGHUP too; a crash
# restores before it dies; SIGTERM and Ctrl-C in the setup dialog end it as
# Esc does; so does the kit's error (status 1); a closed terminal ends the
# program; a dumb terminal gets the credits without an escape sequence,
# and a note on standard error that nothing is shown.
. "$(dirname "$0")/common.sh"
command -v tmux > /dev/null || skip "no tmux"
SOCKET="invite-e2e-$$"
tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null || true; on_exit' EXIT

# The program in the foreground of a job-control shell in a new pane, in
# its own folder; the shell notes the modes before and after, the status,
# and waits for "go" after a stop before fg.
start_case() {  # NAME [ENV...]
    local name=$1
    shift
    mkdir "$WORK/$name"
    cp "$WORK/skyg1az.mod" "$WORK/MIDAS.CFG" "$WORK/$name/"
    cat > "$WORK/$name/run.sh" << EOF
set -m
ulimit -c 0  # the crash cases leave no core
cd "$WORK/$name"
while [ ! -e begin ]; do sleep 0.05; done
stty -g > before
env -u DISPLAY -u WAYLAND_DISPLAY $* "$INVITE" 2> err.txt
code=\$?
if [ \$code = 148 ]; then
    stty -g > during
    echo > stopped
    while [ ! -e go ]; do sleep 0.05; done
    fg > /dev/null
    code=\$?
fi
stty -g > after
echo \$code > code
sleep 60
EOF
    tm new-session -d -s "$name" -x 100 -y 30 "bash $WORK/$name/run.sh"
    cd "$WORK/$name"
}
begin() { touch begin; }
pane() { tm display -p -t "$CASE" "$1"; }
program_pid() {  # the shell's child that runs the program
    local shell child
    shell=$(pane '#{pane_pid}')
    for child in $(cat "/proc/$shell/task/$shell/children" 2>/dev/null); do
        [ "$(cat "/proc/$child/comm" 2>/dev/null)" = "${INVITE##*/}" ] && echo "$child" && return 0
    done
    return 0
}
has_pid() { pid=$(program_pid) && [ -n "$pid" ]; }
started() {  # waits for the program's frame loop; its id in $pid
    wait_for 10 "$CASE: the program to start" has_pid
    wait_for 10 "$CASE: the program to take SIGTERM" catches_signal "$pid" 15
    wait_for 10 "$CASE: the frame loop" in_frame_loop "$pid"
}
# The terminal after the program: the status, the modes, the cursor, the screen.
expect_terminal_back() {  # WANTED-CODE
    wait_for 8 "$CASE: the program to end" test -s code
    expect_code "$1" "$(cat code)" "$CASE"
    cmp -s before after || fail "$CASE: terminal modes changed: $(cat before) -> $(cat after)"
    [ "$(pane '#{alternate_on}')" = 0 ] || fail "$CASE: left on the alternate screen"
    [ "$(pane '#{cursor_flag}')" = 1 ] || fail "$CASE: the cursor left hidden"
}
screen_has() { tm capture-pane -p -t "$CASE" | grep -qF "$1"; }
expect_credits_shown() {
    wait_for 3 "$CASE: the credits on the terminal" screen_has "Please do respect the opening hours!"
}

# Ctrl-Z, fg, then Esc.
CASE=suspend
start_case $CASE
begin
started
tm send-keys -t $CASE C-z
wait_for 5 "$CASE: the program to stop" test -e stopped
cmp -s before during || fail "$CASE: the shell got the terminal changed: $(cat during)"
[ "$(pane '#{alternate_on}')" = 0 ] || fail "$CASE: stopped on the alternate screen"
[ "$(pane '#{cursor_flag}')" = 1 ] || fail "$CASE: stopped with the cursor hidden"
touch go
on_alternate() { [ "$(pane '#{alternate_on}')" = 1 ]; }
wait_for 5 "$CASE: the alternate screen back after fg" on_alternate
drawn() { tm capture-pane -p -t "$CASE" | grep -q "▀"; }
wait_for 5 "$CASE: the screen drawn again after fg" drawn
tm send-keys -t $CASE Escape
expect_terminal_back 0
expect_credits_shown
! grep -q "nothing is shown" err.txt || fail "$CASE: a note that nothing is shown on a terminal that draws"

# Ctrl-C and Ctrl-\ end the way Esc does.
for key in C-c 'C-\'; do
    CASE=interrupt
    [ "$key" = 'C-\' ] && CASE=quit
    start_case $CASE
    begin
    started
    tm send-keys -t $CASE "$key"
    expect_terminal_back 0
    expect_credits_shown
done

# SIGTERM and SIGHUP: the orderly end; a crash restores the terminal, then
# dies as a crash.
for sig in TERM:0 HUP:0 ABRT:134 SEGV:139; do
    CASE=sig${sig%:*}
    start_case $CASE
    begin
    started
    kill -"${sig%:*}" "$pid"
    expect_terminal_back "${sig#*:}"
done

# SIGTERM and Ctrl-C while the setup dialog shows: Esc in the dialog, its
# line on the terminal, no credits.
for how in TERM C-c; do
    CASE=setup${how//-/}
    start_case $CASE
    rm MIDAS.CFG
    begin
    started
    if [ "$how" = TERM ]; then kill -TERM "$pid"; else tm send-keys -t $CASE C-c; fi
    expect_terminal_back 0
    wait_for 3 "$CASE: the dialog's line" screen_has "Error. Could not save MIDAS.CFG"
    ! screen_has "Please do respect" || fail "$CASE: credits after the setup was broken off"
    [ ! -e MIDAS.CFG ] || fail "$CASE: a settings file was written"
done

# The kit's error at start-up: its line on the terminal.
CASE=nokit
start_case $CASE
rm skyg1az.mod
begin
expect_terminal_back 1
wait_for 3 "$CASE: the kit's line" screen_has "MIDAS Error: File does not exist"

# A terminal that cannot draw: the credits as text, no escape sequence.
CASE=dumb
start_case $CASE TERM=dumb
tm pipe-pane -t $CASE -o "cat > $WORK/$CASE/shown.raw"
begin
started
tm send-keys -t $CASE Escape
expect_terminal_back 0
expect_credits_shown
! grep -q $'\033' shown.raw || fail "$CASE: escape sequences sent: $(od -c shown.raw | head -5)"
grep -q "^invite: nothing is shown: there is no display and the terminal cannot draw (TERM=dumb); keys are read from the terminal, and Esc or Ctrl-C ends the intro" err.txt ||
    fail "$CASE: no note that nothing is shown: $(head -c 400 err.txt)"

# The terminal closes under the program: it ends, it does not spin.
CASE=closed
start_case $CASE
begin
started
tm kill-pane -t $CASE
wait_for 5 "$CASE: the program to end with its terminal" ended "$pid"

echo "terminal_ways_out: ok"
