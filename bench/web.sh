#!/usr/bin/env bash
# The web build's figures against their targets, side by side in one run:
# the site's gzipped size, navigation to the first drawn frame (fresh and
# on a reload), the 3D frame in wasm in chromium against native, the
# page's CPU against an empty page; then the first frames and the CPU in
# each of chromium, firefox-esr and WebKitGTK, measured the same way
# (bench/web_bench.py says how).
# Usage: bash bench/web.sh [WEB_BUILD [NATIVE_BUILD]] [web_bench.py options]
# (defaults build-web/ and build/; options: --loads N, --cpu-seconds S,
# --gpu on|off|both, --profile, --engines LIST, --engine-loads N). Exit 0
# when every target is met, 1 when one is missed, 2 when the run failed.
set -Eeuo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
WEB="$ROOT/build-web"
NATIVE="$ROOT/build"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then WEB="$1"; shift; fi
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then NATIVE="$1"; shift; fi

for tool in chromium gzip; do
    command -v "$tool" >/dev/null || { echo "web.sh: needs $tool (Debian: apt-get install $tool)" >&2; exit 2; }
done
# Debian's python, for Debian's python3-websocket.
/usr/bin/python3 -c 'import websocket' 2>/dev/null ||
    { echo "web.sh: needs python3-websocket (Debian: apt-get install python3-websocket)" >&2; exit 2; }
[ -f "$WEB/CMakeCache.txt" ] || { echo "web.sh: no web build in $WEB: bash scripts/web --no-serve first" >&2; exit 2; }
[ -f "$NATIVE/CMakeCache.txt" ] || { echo "web.sh: no native build in $NATIVE: bash scripts/run first" >&2; exit 2; }

build_type() { sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$1/CMakeCache.txt"; }
echo "web build $WEB ($(build_type "$WEB")), native build $NATIVE ($(build_type "$NATIVE"))"
# Up to date with the sources: the site, the bench page, the native timing.
cmake --build "$WEB" --target site bench_web >/dev/null
cmake --build "$NATIVE" --target frame_timing >/dev/null

exec /usr/bin/python3 "$ROOT/bench/web_bench.py" "$WEB/site" "$WEB/bench-web" "$NATIVE/frame_timing" "$@"
