#!/usr/bin/env bash
# The intro's cost under wine against the native program, in one run on
# one virtual X server: each in a window at the default size, music on a
# Sound Blaster 16 (SDL's dummy audio output), CPU over 10 s after 2 s of
# start-up. Xvfb has no GPU: the native program takes its own no-GPU
# path; under wine SDL's software renderer, then SDL's own choice
# (Direct3D, which wine draws through OpenGL on the CPU). For wine
# the program's own process and the wineserver it talks to are counted
# apart, and the X server's share beside each.
# Usage: bench/wine.sh [NATIVE_BUILD] [WINDOWS_BUILD] (default build/ and
# build-windows/, as scripts/windows leaves them).
set -Eeuo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
NATIVE="$(cd "${1:-$ROOT/build}" && pwd)"
WINDOWS="$(cd "${2:-$ROOT/build-windows}" && pwd)"
SECONDS_MEASURED=10
SETTLE_S=2
for tool in Xvfb wine python3; do
    command -v "$tool" >/dev/null || { echo "wine.sh: needs $tool" >&2; exit 1; }
done
[ -x "$NATIVE/invite" ] && [ -f "$NATIVE/run/skyg1az.mod" ] || { echo "wine.sh: build first ($NATIVE/invite)" >&2; exit 1; }
[ -f "$WINDOWS/invite.exe" ] || { echo "wine.sh: bash scripts/windows first ($WINDOWS/invite.exe)" >&2; exit 1; }

WORK="$(mktemp -d)"
PIDS=()
export WINEPREFIX="$WINDOWS/wine" WINEDEBUG=-all
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wineserver -k 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
# The prefix as the tests make it, once.
bash "$ROOT/tests/windows/under_wine.sh" "$WINDOWS" true >/dev/null

run_folder() {
    local dir="$WORK/$1"
    mkdir -p "$dir"
    cp "$NATIVE/run/skyg1az.mod" "$dir/"
    printf '\x03\x00\x05\x00\x20\x02\x05\x00\x01\x00\x44\xAC\x0A\x00' > "$dir/MIDAS.CFG"
    echo "$dir"
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
HZ="$(getconf CLK_TCK)"
# The intro's window size, for the record (xdotool, where there is one).
window_size() {
    command -v xdotool >/dev/null || { echo "?"; return; }
    local w
    w="$(xdotool search --onlyvisible --name LETO 2>/dev/null | head -n 1)" || true
    [ -n "$w" ] && xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Geometry: //p' || echo "?"
}
percent() { python3 -c "print(f'{($2 - $1) * 100 / $HZ / $SECONDS_MEASURED:.1f}')"; }

Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5> "$WORK/display.txt" > /dev/null 2> "$WORK/xvfb.txt" &
XVFB=$!
PIDS+=("$XVFB")
for _ in $(seq 100); do [ -s "$WORK/display.txt" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$WORK/display.txt")"
export SDL_AUDIODRIVER=dummy

# The native program.
dir="$(run_folder native)"
(cd "$dir" && exec "$NATIVE/invite" < /dev/null > "$WORK/native.out" 2> "$WORK/native.err") &
pid=$!
PIDS+=("$pid")
sleep "$SETTLE_S"
before="$(cpu_ticks "$pid")"
x_before="$(cpu_ticks "$XVFB")"
sleep "$SECONDS_MEASURED"
native_cpu="$(percent "$before" "$(cpu_ticks "$pid")")"
native_x="$(percent "$x_before" "$(cpu_ticks "$XVFB")")"
native_size="$(window_size)"
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

# The same under wine, the exe beside its music as the zip has it:
# measure_wine NAME [ENV...] sets wine_cpu, wine_x, server_cpu, wine_size.
measure_wine() {
    local dir exe="" p first server before server_before x_before
    dir="$(run_folder "$1")"
    shift
    cp "$WINDOWS/invite.exe" "$dir/"
    wineboot >/dev/null 2>&1 || true  # the prefix's services up before the clock starts
    server="$(pgrep -n '^wineserver' || true)"
    (cd "$dir" && exec env "$@" wine "$dir/invite.exe" < /dev/null > "$WORK/wine.out" 2> "$WORK/wine.err") &
    PIDS+=("$!")
    sleep "$SETTLE_S"
    # The program's process: the one of this prefix whose first word is the exe.
    for p in $(pgrep -f 'invite\.exe' || true); do
        first="$(tr '\0' '\n' < "/proc/$p/cmdline" 2>/dev/null | head -n 1)"
        [[ "$first" == "$dir/invite.exe" ]] || continue
        if tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
            exe="$p"
            break
        fi
    done
    [ -n "$exe" ] || { echo "wine.sh: invite.exe did not start under wine: $(head -c 400 "$WORK/wine.err")" >&2; exit 1; }
    before="$(cpu_ticks "$exe")"
    server_before="$( [ -n "$server" ] && cpu_ticks "$server" || echo 0)"
    x_before="$(cpu_ticks "$XVFB")"
    sleep "$SECONDS_MEASURED"
    wine_cpu="$(percent "$before" "$(cpu_ticks "$exe")")"
    wine_x="$(percent "$x_before" "$(cpu_ticks "$XVFB")")"
    server_cpu="$(percent "$server_before" "$( [ -n "$server" ] && cpu_ticks "$server" || echo 0)")"
    wine_size="$(window_size)"
    wineserver -k 2>/dev/null || true
    sleep 1
}
measure_wine wine-software SDL_RENDER_DRIVER=software
soft="$(printf '%6s %%   window %s; the X server %s %%, wineserver %s %%' "$wine_cpu" "$wine_size" "$wine_x" "$server_cpu")"
measure_wine wine-own
own="$(printf '%6s %%   window %s; the X server %s %%, wineserver %s %%' "$wine_cpu" "$wine_size" "$wine_x" "$server_cpu")"

echo "CPU of one core over ${SECONDS_MEASURED} s, window at the default size, Sound Blaster 16:"
printf '  native invite, its own no-GPU path      %6s %%   window %s; the X server %s %%\n' "$native_cpu" "$native_size" "$native_x"
printf '  invite.exe under wine, SDL software     %s\n' "$soft"
printf '  invite.exe under wine, SDL'"'"'s own choice %s\n' "$own"
