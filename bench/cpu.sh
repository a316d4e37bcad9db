#!/usr/bin/env bash
# The running intro's cost, with the music playing on a Sound Blaster 16
# (SDL's dummy audio output): CPU over 10 s in a window under Xvfb at the
# default size, in a terminal (tmux) and in a pipe; the window's
# present-to-present times as a histogram; process start to the first
# drawn frame. Usage: bench/cpu.sh [BUILD_FOLDER] (default build/).
set -Eeuo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
INVITE="$BUILD/invite"
SECONDS_MEASURED=10
SETTLE_S=2  # start-up and the module load are left out of the CPU figure
for tool in Xvfb tmux python3; do
    command -v "$tool" >/dev/null || { echo "cpu.sh: needs $tool" >&2; exit 1; }
done
[ -x "$INVITE" ] && [ -f "$BUILD/run/skyg1az.mod" ] || { echo "cpu.sh: build first ($INVITE)" >&2; exit 1; }

WORK="$(mktemp -d)"
PIDS=()
TMUX_SOCKET="invite-bench-$$"
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# A run folder: the module, and settings for a Sound Blaster 16 at 220h,
# IRQ 5, DMA 1, 44.1 kHz, so the setup dialog does not run.
run_folder() {
    local dir="$WORK/$1"
    mkdir -p "$dir"
    cp "$BUILD/run/skyg1az.mod" "$dir/"
    printf '\x03\x00\x05\x00\x20\x02\x05\x00\x01\x00\x44\xAC\x0A\x00' > "$dir/MIDAS.CFG"
    echo "$dir"
}

# Clock ticks of user and system time of a process and its threads.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
HZ="$(getconf CLK_TCK)"

# Percent of one core that process $1 uses over the measured seconds.
measure() {
    local pid="$1" before after
    sleep "$SETTLE_S"
    before="$(cpu_ticks "$pid")"
    sleep "$SECONDS_MEASURED"
    after="$(cpu_ticks "$pid")"
    python3 -c "print(f'{($after - $before) * 100 / $HZ / $SECONDS_MEASURED:.1f}')"
}

# Ends the intro the orderly way (SIGTERM is a break, as Esc), so the present log is written.
finish() {
    local pid="$1" i
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
}

# --- The window under Xvfb.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5> "$WORK/display.txt" > /dev/null 2> "$WORK/xvfb.txt" &
XVFB=$!
PIDS+=("$XVFB")
for i in $(seq 100); do [ -s "$WORK/display.txt" ] && break; sleep 0.1; done
DISPLAY_NAME=":$(head -n 1 "$WORK/display.txt")"

dir="$(run_folder window)"
xvfb_before="$(cpu_ticks "$XVFB")"
start_ns="$(date +%s%N)"
(cd "$dir" && DISPLAY="$DISPLAY_NAME" SDL_AUDIODRIVER=dummy INVITE_PRESENT_LOG="$WORK/present.log" \
    exec "$INVITE" < /dev/null > "$WORK/window.out" 2> "$WORK/window.err") &
pid=$!
PIDS+=("$pid")
window_cpu="$(measure "$pid")"
xvfb_after="$(cpu_ticks "$XVFB")"
finish "$pid"
xvfb_cpu="$(python3 -c "print(f'{($xvfb_after - $xvfb_before) * 100 / $HZ / ($SECONDS_MEASURED + $SETTLE_S):.1f}')")"

# --- A terminal: tmux with a pane of 80 x 24 cells, and one of 160 x 50.
terminal_run() {
    local columns="$1" rows="$2" dir pid i server before after
    dir="$(run_folder "terminal-$columns")"
    tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -x "$columns" -y "$rows" \
        "cd '$dir' && SDL_AUDIODRIVER=dummy DISPLAY= WAYLAND_DISPLAY= exec '$INVITE' 2> '$WORK/terminal.err'"
    pid=""
    for i in $(seq 50); do
        pid="$(tmux -L "$TMUX_SOCKET" list-panes -F '#{pane_pid}' 2>/dev/null | head -n 1)"
        [ -n "$pid" ] && break
        sleep 0.1
    done
    server="$(tmux -L "$TMUX_SOCKET" display-message -p '#{pid}')"
    before="$(cpu_ticks "$server")"
    terminal_cpu="$(measure "$pid")"
    after="$(cpu_ticks "$server")"
    tmux_cpu="$(python3 -c "print(f'{($after - $before) * 100 / $HZ / ($SECONDS_MEASURED + $SETTLE_S):.1f}')")"
    finish "$pid"
    tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
}
terminal_run 80 24
small_cpu="$terminal_cpu" small_tmux="$tmux_cpu"
terminal_run 160 50

# --- A pipe: no display, no terminal; nothing shown, the music still plays.
dir="$(run_folder pipe)"
mkfifo "$WORK/keys"
(cd "$dir" && SDL_AUDIODRIVER=dummy DISPLAY= WAYLAND_DISPLAY= exec "$INVITE" < "$WORK/keys" > "$WORK/pipe.out" 2> "$WORK/pipe.err") &
pid=$!
PIDS+=("$pid")
exec 6> "$WORK/keys"  # held open: no key, and no end of input
pipe_cpu="$(measure "$pid")"
finish "$pid"
exec 6>&-

echo "invite CPU over ${SECONDS_MEASURED} s with the music (percent of one core), $(nproc) cores:"
echo "  window under Xvfb (960 x 720, 1280 x 1024 screen): $window_cpu %   (Xvfb itself: $xvfb_cpu %)"
echo "    $(sed -n '2s/^# //p' "$WORK/present.log")"
echo "  terminal (tmux 80 x 24):                           $small_cpu %   (tmux itself: $small_tmux %)"
echo "  terminal (tmux 160 x 50):                          $terminal_cpu %   (tmux itself: $tmux_cpu %)"
echo "  pipe (nothing shown):                              $pipe_cpu %"
[ -s "$WORK/window.err" ] && { echo "  window run's stderr:"; sed 's/^/    /' "$WORK/window.err" | head -n 5; }

python3 - "$WORK/present.log" "$start_ns" "$SETTLE_S" "$SECONDS_MEASURED" <<'EOF'
import sys
path, start_ns, settle_s, measured_s = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
rows = []
for line in open(path):
    if line.startswith('#'):
        continue
    t, drawn = line.split()
    rows.append((int(t), drawn == '1'))
if not rows:
    print('no frames presented'); sys.exit(1)
start_us = start_ns // 1000
first_drawn = next((t for t, d in rows if d), None)
print(f'start-up: process start to the first drawn frame: {(first_drawn - start_us) / 1000:.1f} ms' if first_drawn
      else 'start-up: no frame drawn')
# The measured window: past the settling time, for the measured seconds.
lo, hi = start_us + settle_s * 1e6, start_us + (settle_s + measured_s) * 1e6
def histogram(times, title):
    gaps = [(b - a) / 1000 for a, b in zip(times, times[1:])]
    if not gaps:
        print(f'{title}: none'); return
    edges = [0, 4, 8, 12, 15, 16, 17, 18, 21, 25, 30, 34, 40, 50, 55, 56, 60, 70, 100, 1e9]
    counts = [0] * (len(edges) - 1)
    for g in gaps:
        for i in range(len(edges) - 1):
            if edges[i] <= g < edges[i + 1]:
                counts[i] += 1; break
    print(f'{title}: {len(gaps)} gaps, mean {sum(gaps) / len(gaps):.2f} ms, longest {max(gaps):.2f} ms')
    for i, c in enumerate(counts):
        if c:
            upper = f'{edges[i + 1]:g}' if edges[i + 1] < 1e9 else 'up'
            print(f'  {edges[i]:>4g} to {upper:>3} ms: {c:5d} {"#" * min(60, (c * 60 + len(gaps) - 1) // len(gaps))}')
frames = [t for t, d in rows if lo <= t <= hi]
drawn = [t for t, d in rows if d and lo <= t <= hi]
histogram(frames, 'frame loop passes (present calls), present to present')
histogram(drawn, 'drawn frames (screen changed), present to present')
refresh_ms = 1000 / 60
long_gaps = sum(1 for a, b in zip(frames, frames[1:]) if (b - a) / 1000 > 2 * refresh_ms)
print(f'gaps above two refresh intervals ({2 * refresh_ms:.1f} ms) outside start-up: {long_gaps}')
EOF
