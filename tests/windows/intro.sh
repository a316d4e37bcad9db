#!/usr/bin/env bash
# invite.exe under wine, as a user unpacks it: the zip's folder, started
# from another folder (the music and MIDAS.CFG must be found beside the
# exe), keys from a file (two pages, more turns so that the music plays
# a while, Esc, a key for the credits). It ends with 0 and the credits;
# F12 in its window saves a screenshot that is not black; and its sound
# through SDL's disk driver, Sound Blaster 16 at 44,100 Hz in 16-bit
# stereo, equals the native program's over the 5 s after the first sound.
# With the folder read-only, MIDAS.CFG goes to %APPDATA%\leto-invite;
# without the music, the note on why follows the kit's line in the window.
# Runs under tests/windows/under_wine.sh, which sets up wine and a display.
# usage: intro.sh INVITE.EXE NATIVE-BUILD   (in the Windows build folder)
set -euo pipefail
exe="$1"
native="$2"
build="$(dirname "$exe")"
fail() {
    echo "FAIL: intro: $*"
    for log in "${work:-/nonexistent}"/*.err; do [ -s "$log" ] && { echo "--- $log"; head -c 2000 "$log"; }; done
    exit 1
}
skip() {
    echo "skipped: $*"
    exit 77
}
# Whether a PNG has a pixel that is not black: lit PNG [FIRST-ROW LAST-ROW]
lit() {
    python3 - "$@" << 'EOF'
import struct, sys, zlib
# usage: PNG [FIRST-ROW LAST-ROW]: whether any pixel there is not black
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'no PNG'
chunks, at = {}, 8
while at < len(data):
    size, kind = struct.unpack('>I4s', data[at:at + 8])
    chunks.setdefault(kind, b'')
    chunks[kind] += data[at + 8:at + 8 + size]
    at += 12 + size
width, height, depth, colour = struct.unpack('>IIBB', chunks[b'IHDR'][:10])
channels = {0: 1, 2: 3, 3: 1}[colour]
raw, stride, rows, prev = zlib.decompress(chunks[b'IDAT']), width * channels, [], bytearray(width * channels)
first, last = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (0, height - 1)
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for x in range(stride):
        a = line[x - channels] if x >= channels else 0
        b, c = prev[x], prev[x - channels] if x >= channels else 0
        p = a + b - c
        pred = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
        line[x] = (line[x] + [0, a, b, (a + b) // 2, pred][kind]) & 255
    if first <= y <= last:
        rows.append(line)
    prev = line
if colour == 3:
    palette = chunks[b'PLTE']
    lit = any(any(palette[3 * i:3 * i + 3]) for i in set(v for row in rows for v in row))
else:
    lit = any(any(row) for row in rows)
sys.exit(0 if lit else 1)
EOF
}
[ -x "$native/invite" ] || skip "no native intro in $native to hold the sound against (cmake --build $native --target invite)"
command -v xdotool >/dev/null || skip "no xdotool"
zips=("$build"/leto-invite-*-windows.zip)
[ -f "${zips[0]}" ] || fail "no zip in $build"

work="$(mktemp -d)"
pid=""
locked=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$locked" ] && chattr -i "$locked" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "${zips[0]}" "$work"
folders=("$work"/leto-invite-*-windows)
folder="${folders[0]}"
for name in invite.exe skyg1az.mod README.txt THIRD-PARTY.txt; do
    [ -f "$folder/$name" ] || fail "the zip's folder has no $name"
done
mkdir "$work/native" "$work/elsewhere"
cp "$folder/skyg1az.mod" "$work/native/"
# Sound Blaster 16 at 220h, IRQ 5, DMA 1, 44,100 Hz, 16-bit stereo.
for at in "$folder" "$work/native"; do
    printf '\003\000\005\000\040\002\005\000\001\000\104\254\011\000' > "$at/MIDAS.CFG"
done
{
    printf '\033[B\033[B'
    for _ in $(seq 40); do printf '\033[A\033[B'; done
    printf '\033 '
} > "$work/keys.txt"

code=0
(cd "$work/native" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/native.raw" \
    timeout 90 "$native/invite" < "$work/keys.txt" > "$work/native.out" 2> "$work/native.err") || code=$?
[ "$code" = 0 ] || fail "the native intro ended with $code"

# The intro's window, once it shows (empty if PID ends first or 15 s pass).
window_of() {
    local window=""
    for _ in $(seq 150); do
        window="$(xdotool search --onlyvisible --name "LETO" 2>/dev/null | head -n 1)" || true
        [ -n "$window" ] && break
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    printf '%s' "$window"
}

# Without a GPU (Xvfb) wine's Direct3D and OpenGL take long enough to start
# that the sound runs dry once; SDL's software renderer draws at once.
(cd "$work/elsewhere" && SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/wine.raw" \
    timeout 120 wine "$folder/invite.exe" < "$work/keys.txt" > "$work/wine.out" 2> "$work/wine.err") &
pid=$!
window="$(window_of "$pid")"
[ -n "$window" ] || fail "no window came up"
# The objects spin a little while after the window opens.
sleep 2
xdotool windowfocus "$window" 2>/dev/null || true
xdotool key F12 2>/dev/null || true
code=0
wait "$pid" || code=$?
pid=""
[ "$code" = 0 ] || fail "invite.exe ended with $code"
grep -q "Please do respect the opening hours!" "$work/wine.out" || fail "no credits: $(head -c 400 "$work/wine.out")"

shots=("$folder"/invite*.png)
[ -f "${shots[0]}" ] || fail "F12 saved no screenshot beside the exe"
lit "${shots[0]}" || fail "the screenshot is black"
echo "screenshot: not black"

python3 - "$work/native.raw" "$work/wine.raw" << 'EOF' || fail "the sound differs from the native program's"
import sys
span = 5 * 44100 * 4  # 5 s of 16-bit stereo frames
native, wine = (open(name, 'rb').read() for name in sys.argv[1:3])
def after_first_sound(pcm):
    for at in range(0, len(pcm) - 1, 4):
        if pcm[at:at + 4] != b'\0\0\0\0':
            return pcm[at:at + span]
    return b''
native, wine = after_first_sound(native), after_first_sound(wine)
if len(native) < span or len(wine) < span:
    sys.exit(f'under 5 s of sound: native {len(native) / 176400:.2f} s, wine {len(wine) / 176400:.2f} s')
if native != wine:
    at = next(i for i in range(span) if native[i] != wine[i])
    sys.exit(f'first difference {at // 4} frames after the first sound')
print('sound: the 5 s after the first sound are the same bytes as the native program\'s')
EOF
# A folder that cannot be written (root writes everywhere, so it is made
# immutable): the first run's settings go to %APPDATA%\leto-invite, with
# the music copied there.
appdata=("$WINEPREFIX"/drive_c/users/*/AppData/Roaming)
own="${appdata[0]}/leto-invite"
rm -rf "$own" "$folder/MIDAS.CFG" "$folder"/invite*.png
if [ "$(id -u)" = 0 ] && chattr +i "$folder" 2>/dev/null; then
    locked="$folder"
elif [ "$(id -u)" != 0 ]; then
    chmod a-w "$folder"
fi
if [ -n "$locked" ] || [ ! -w "$folder" ]; then
    code=0
    (cd "$work/elsewhere" && printf '\r\r\r\r\r\r\033 ' | SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy \
        timeout 60 wine "$folder/invite.exe" > "$work/appdata.out" 2> "$work/appdata.err") || code=$?
    [ -n "$locked" ] && chattr -i "$locked"
    locked=""
    chmod u+w "$folder"
    [ "$code" = 0 ] || fail "with its folder read-only invite.exe ended with $code"
    grep -q "Configuration written to MIDAS.CFG" "$work/appdata.out" || fail "no settings written: $(head -c 400 "$work/appdata.out")"
    [ -f "$own/MIDAS.CFG" ] || fail "no MIDAS.CFG in %APPDATA%\\leto-invite"
    cmp -s "$own/skyg1az.mod" "$folder/skyg1az.mod" || fail "the music was not copied to %APPDATA%\\leto-invite"
    [ ! -e "$folder/MIDAS.CFG" ] || fail "MIDAS.CFG was written in the read-only folder"
    echo "read-only folder: the settings in %APPDATA%\\leto-invite"
else
    echo "read-only folder: not tried (the folder cannot be made read-only here)"
fi

# Without the music the kit ends with its line, and the note that says
# why follows it on the text screen the window keeps until a key: the
# second and third rows (16 pixels each) hold it.
rm -f "$folder/skyg1az.mod" "$folder"/invite*.png
printf '\004\000\001\000\377\377\377\377\377\377\104\254\000\000' > "$folder/MIDAS.CFG"
: > "$work/nothing.txt"
(cd "$folder" && SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy timeout 60 wine "$folder/invite.exe" \
    < "$work/nothing.txt" > "$work/missing.out" 2> "$work/missing.err") &
pid=$!
window="$(window_of "$pid")"
[ -n "$window" ] || fail "no window showed the kit's line"
# Screenshots until one shows the note (the kit takes a moment to fail).
noted=""
for _ in $(seq 40); do
    xdotool windowfocus "$window" 2>/dev/null || true
    xdotool key F12 2>/dev/null || true
    sleep 0.25
    for shot in "$folder"/invite*.png; do
        [ -f "$shot" ] && lit "$shot" 16 47 && noted="$shot"
    done
    [ -n "$noted" ] && break
done
xdotool key space 2>/dev/null || true
code=0
wait "$pid" || code=$?
pid=""
[ "$code" = 1 ] || fail "without the music invite.exe ended with $code, not 1"
grep -q "^invite: no skyg1az.mod" "$work/missing.err" || fail "no note of the missing music"
[ -n "$noted" ] || fail "the note is not on the window's text screen"
echo "notes: on the text screen after the kit's line"
echo "intro: ok"
