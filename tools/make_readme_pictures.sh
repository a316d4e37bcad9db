#!/usr/bin/env bash
# Makes the README's pictures from captures of the intro on its virtual
# clock: docs/images/title.png, the title page with the objects spinning,
# and docs/images/preview.gif, a few seconds with a page turn. The same
# build gives the same pictures. Needs Debian's ffmpeg.
#   bash tools/make_readme_pictures.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
OUT="$ROOT/docs/images"

if ! command -v ffmpeg >/dev/null; then
    echo "make_readme_pictures: needs ffmpeg (on Debian: apt-get install ffmpeg)" >&2
    exit 1
fi
if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target capture music >/dev/null

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# The title page three seconds in, at the window's size.
"$BUILD/capture" --keys "" --limit 3.02 --size 960x720 --png "$WORK/title"
last="$(ls "$WORK/title" | sort | tail -n 1)"
ffmpeg -v error -nostdin -i "$WORK/title/$last" \
    -vf "split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0[p];[b][p]paletteuse=dither=none" \
    "$WORK/title.png"

# Five seconds at half the frame rate: the objects turning, one page turned.
"$BUILD/capture" --keys "3:down" --limit 6 --size 480x360 --png "$WORK/preview"
ffmpeg -v error -nostdin -framerate 70 -start_number 70 -i "$WORK/preview/frame%05d.png" \
    -vf "fps=35,split[a][b];[a]palettegen=max_colors=128:stats_mode=full[p];[b][p]paletteuse=dither=bayer:bayer_scale=3" \
    -loop 0 "$WORK/preview.gif"

mkdir -p "$OUT"
mv "$WORK/title.png" "$OUT/title.png"
mv "$WORK/preview.gif" "$OUT/preview.gif"
ls -l "$OUT/title.png" "$OUT/preview.gif"
