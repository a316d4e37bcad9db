#!/usr/bin/env bash
# Runs a command with wine ready: its own prefix in the build folder
# (made once), no debug chatter, and a virtual X server of its own for
# the windows. A .exe is started through wine; anything else (a test
# script) runs with that environment.
# usage: under_wine.sh BUILD-FOLDER COMMAND [ARGS...]
# Exits 77 (skipped) when wine or Xvfb is missing.
set -euo pipefail
build="$1"
shift
for tool in wine Xvfb; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: no $tool on this machine (bash scripts/windows installs it)"
        exit 77
    fi
done
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# No sound server of this machine's: SDL inside wine writes to its disk driver or none.
unset PULSE_SERVER

xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    return 0
}
trap cleanup EXIT
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r number < "$fifo"
rm -f "$fifo"
export DISPLAY=":$number"

# The prefix, once: wineboot is slow the first time. A lock, since the
# tests may start side by side.
(
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
        echo "Making the wine prefix $WINEPREFIX (once)" >&2
        rm -rf "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.ready"
    fi
) 9>"$build/wine.lock"

status=0
case "$1" in
*.exe) wine "$@" || status=$? ;;
*) "$@" || status=$? ;;
esac
wineserver -k 2>/dev/null || true
exit "$status"
