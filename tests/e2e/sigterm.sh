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
echo "sigterm: orderly: ok"

# SIGTERM while the intro is held up writing to a terminal that takes no
# more (the terminal's reader stopped reading): the orderly end cannot
# come, so the break ends it within a second, 128 + 15, all the same.
command -v script > /dev/null || skip "no script(1) for a terminal"
[ -r /proc/self/wchan ] || skip "the kernel does not tell where a process waits"
mkfifo shown
exec 4<> shown  # the reader that never reads
# The end leaves at once, without joining the threads beside the program:
# under ThreadSanitizer that is no leak to report.
held_tsan="${TSAN_OPTIONS:+$TSAN_OPTIONS:}report_thread_leaks=0"
script -q -e -c "echo \$\$ > held.pid; exec env -u DISPLAY -u WAYLAND_DISPLAY TERM=xterm-256color \
    COLORTERM=truecolor TSAN_OPTIONS='$held_tsan' '$INVITE' 2> err_held.txt" /dev/null > shown 2> /dev/null < /dev/null &
script_pid=$!
PIDS+=("$script_pid")
wait_for 10 "the intro to start on the terminal" test -s held.pid
pid=$(cat held.pid)
PIDS+=("$pid")
# Held up: waiting in a write (write or writev, on x86-64 1 and 20; a
# read of the terminal waits in wait_woken too), and still so a moment on.
writing() {
    local nr rest
    read -r nr rest < "/proc/$pid/syscall" 2> /dev/null || return 0  # not told: the wait alone
    [ "$nr" = 1 ] || [ "$nr" = 20 ]
}
held_up() {
    case "$(cat "/proc/$pid/wchan" 2>/dev/null)" in
    *wait_woken* | *tty_write* | *pipe_write*) writing && sleep 0.3 && writing ;;
    *) return 1 ;;
    esac
}
wait_for 10 "the intro to be held up by its terminal" held_up
kill -TERM "$pid"
# Its parent reaps it only once the terminal is read again: ended is a zombie.
gone() { [ ! -e "/proc/$pid" ] || [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" = Z ]; }
wait_for 3 "the held-up intro to end on SIGTERM" gone
cat <&4 > /dev/null 2>&1 &  # the terminal read again, so its parent can go
PIDS+=("$!")
exec 4>&-
wait_end "$script_pid" 5 "the terminal to close"
expect_code 143 "$code" "run held up by its terminal, ended by SIGTERM"
echo "sigterm: held up: ok"
