# Shared by the end-to-end tests: $1 is the program, $2 the build folder.
# Each test runs in a fresh folder holding the music module and, unless it
# removes it, settings for No Sound, so that the setup dialog does not run.
# Every failure ends with a line "FAIL: test: reason"; a test that cannot
# run here exits 77, which ctest counts as skipped.
set -Eeuo pipefail
INVITE="$1"
BUILD="$2"
TEST="$(basename "$0" .sh)"
WORK="$(mktemp -d)"
PIDS=()  # background processes to end with the test

# The error output of the runs, so that a failure shows why.
show_logs() {
    local f
    for f in "$WORK"/err*.txt; do
        [ -s "$f" ] || continue
        echo "--- ${f##*/}, last lines:" >&2
        tail -n 15 "$f" >&2
    done
}
fail() {
    echo "FAIL: $TEST: $*" >&2
    show_logs
    exit 1
}
skip() {
    echo "SKIP: $TEST: $*"
    exit 77
}
on_error() {
    echo "FAIL: $TEST: ${2##*/} line $3: '$4' exited with status $1" >&2
    show_logs
    exit 1
}
on_exit() {
    local pid
    for pid in "${PIDS[@]}"; do
        if kill -KILL "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; fi
    done
    cd /
    rm -rf "$WORK"
}
trap 'on_error $? "${BASH_SOURCE[0]}" $LINENO "$BASH_COMMAND"' ERR
trap on_exit EXIT

# What an exit status means, for messages.
explain() {
    case "$1" in
    0) echo "0" ;;
    124) echo "124 (timed out)" ;;
    12[5-7]) echo "$1 (could not run)" ;;
    *) if [ "$1" -gt 128 ]; then echo "$1 (killed by signal $(($1 - 128)))"; else echo "$1"; fi ;;
    esac
}
expect_code() {  # WANTED GOT WHAT
    [ "$2" -eq "$1" ] || fail "$3: exit code $(explain "$2"), wanted $1"
}

# Polls a condition every 50 ms for at most SECONDS, then fails saying what
# did not happen: wait_for SECONDS "what" command args...
wait_for() {
    local limit=$1 what=$2
    shift 2
    local tries=$((limit * 20))
    while ! "$@"; do
        [ "$tries" -gt 0 ] || fail "timed out after $limit s waiting for $what"
        tries=$((tries - 1))
        sleep 0.05
    done
}
running() { kill -0 "$1" 2>/dev/null; }
ended() { ! running "$1"; }
# Waits at most SECONDS for a background process to end; its status in $code.
wait_end() {  # PID SECONDS WHAT
    wait_for "$2" "$3" ended "$1"
    code=0
    wait "$1" || code=$?
}
# The main thread sleeps in the frame loop's pacing: start-up is over.
in_frame_loop() {
    [ -r "/proc/$1/wchan" ] || return 0  # a kernel that does not tell: go on
    case "$(cat "/proc/$1/wchan" 2>/dev/null)" in *nanosleep*) return 0 ;; esac
    return 1
}
catches_signal() {  # PID SIGNAL-NUMBER
    local mask
    mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$mask" ] && (((0x$mask >> ($2 - 1)) & 1))
}

cd "$WORK"
[ -x "$INVITE" ] || fail "no program at $INVITE"
[ -s "$BUILD/run/skyg1az.mod" ] || fail "no music module at $BUILD/run/skyg1az.mod"
cp "$BUILD/run/skyg1az.mod" .
printf '\004\000\001\000\377\377\377\377\377\377\104\254\000\000' > MIDAS.CFG
expect_credits() {
    grep -q "Please do respect the opening hours!" "$1" || fail "no credits in $1: $(head -c 400 "$1")"
    [ "$(wc -l < "$1")" -ge 15 ] || fail "credits cut short in $1: $(wc -l < "$1") lines"
}
# The settings file as hexadecimal bytes separated by blanks.
settings_hex() { od -An -tx1 -v MIDAS.CFG | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
