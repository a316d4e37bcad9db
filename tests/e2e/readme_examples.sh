# The README's commands, run as written from the folder it names: the
# repository root or build/run/. Each runs in a copy of its own (the
# sources linked; build/ a folder of links to this build with a fresh run
# folder holding only the music; HOME an empty folder), without a display,
# with Esc on standard input for the intro, under a time limit. The list
# below keeps each command with what it needs and what it leaves. Every
# command the README shows must be in the list, run or left out with the
# reason, and every command of the list must still stand in the README,
# the list in the README's order.
. "$(dirname "$0")/common.sh"
SOURCE="$(cd "$(dirname "$0")/../.." && pwd)"
README="$SOURCE/README.md"
[ -r "$README" ] || fail "no README at $README"

# The slow examples (a 100 s capture, the benchmarks) run in an optimised
# build only, not under the sanitizers.
optimised=no
if grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$BUILD/CMakeCache.txt" 2> /dev/null &&
    ! grep -Eq '^INVITE_(SANITIZE|TSAN|FUZZ):BOOL=ON' "$BUILD/CMakeCache.txt"; then
    optimised=yes
fi

WHERE=() SETTINGS=() NEEDS=() COMMANDS=() CHECKS=() ARGS=() RUNS=()
# example WHERE SETTINGS NEEDS COMMAND CHECK [ARG [AS_RUN]]
#   WHERE     root or run (build/run/); "-" for a name that is no command
#   SETTINGS  the MIDAS.CFG in build/run/: none, nosound or sb16
#   NEEDS     what must be there, comma-separated: programs on PATH,
#             "optimised", "fuzz" (fuzz targets in the build), "bench"
#             (the benchmarks built), "current" (the build is newer than
#             every source, so that building it again does nothing while
#             other tests use it); "-" for nothing
#   CHECK     ok (exit 0), credits, writes FILE, says TEXT, skip REASON, name
#   AS_RUN    the command as run, where the README's holds placeholders
example() {
    WHERE+=("$1") SETTINGS+=("$2") NEEDS+=("$3") COMMANDS+=("$4") CHECKS+=("$5") ARGS+=("${6-}") RUNS+=("${7:-$4}")
}
example root none - 'bash scripts/run' skip "builds in the checkout's own build/ and may install packages; e2e.run_script runs it with stubs"
example root none - 'bash scripts/test' skip "the whole check, minutes long"
example root none fuzz 'bash scripts/fuzz BUILD_FOLDER SECONDS' ok "" 'bash scripts/fuzz build 1'
example - none - 'scripts/web' name
example - none - 'scripts/windows' name
example run nosound - "printf '\\033[B\\033[B\\033' | ../invite" credits
example root none - 'build/capture --wav music.wav' writes music.wav
example root none - 'build/capture --help' says usage
example run sb16 - 'SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw ../invite' writes out.raw
example root none - 'bash scripts/web' skip "builds the page in build-web/ and serves it; the test command builds it and checks it in three browser engines"
example - none - 'build/screenshot' name
example - none - 'build/capture --wav' name
example - none - 'invite' name
example root none - 'bash scripts/windows' skip "cross-builds four libraries and the program into build-windows/ and may install packages; the test command's last stage runs it and its tests under wine"
example - none - 'bench/wine.sh' name
example root none - 'cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release' writes fresh/build.ninja 'cmake -S . -B fresh -G Ninja -DCMAKE_BUILD_TYPE=Release'
example root none current 'cmake --build build && cmake --install build --prefix ~/.local' writes '~/.local/bin/leto-invite'
example - none - 'leto-invite' name
example - none - 'bench/cpu.sh' name
example root none ffmpeg,optimised 'build/capture invite.mp4' writes invite.mp4
example root none ffmpeg,optimised,current 'bash tools/make_readme_pictures.sh' writes docs/images/preview.gif
example root none - 'build/screenshot pages' writes pages/page38.png
example - none - 'scripts/run' name
example root none current 'cmake --build build --target capture screenshot' ok
example root none Xvfb,tmux,python3,optimised 'bench/cpu.sh [BUILD]' ok "" 'bench/cpu.sh'
example root none bench,optimised 'build/invite_bench' ok
example root none - 'bash bench/wine.sh' skip "needs scripts/windows's build and wine, and runs the intro three times for 12 s"
example root none - 'bash bench/web.sh' skip "builds the page and the frame timing, then drives chromium, firefox-esr and WebKitGTK for minutes"
example root none - 'bash scripts/release' skip "needs a clean checkout, builds in build-release/, build/ and build-web/ and may install packages; e2e.release checks its parts"
example root none - 'bash tests/release/fresh_root.sh' skip "makes a Debian root with debootstrap, minutes long"

# The README's commands: its indented blocks, and the code spans in its
# text (lines joined as Markdown joins them) that start a program, leading
# variable settings aside; a span of settings alone is a value.
# In the README's order: a paragraph's spans when it ends, so that a
# block after it comes after them.
readme_spans() {
    awk 'function flush(   t) {
            t = text
            while (match(t, /`[^`]*`/)) { print substr(t, RSTART + 1, RLENGTH - 2); t = substr(t, RSTART + RLENGTH) }
            text = ""
        }
        /^    [^ ]/ { flush(); print substr($0, 5); next }
        /^[ \t]*$/ { flush(); next }
        { line = $0; sub(/^ */, "", line); text = text line " " }
        END { flush() }' "$README"
}
is_command() {
    local s="$1" word
    while [[ "$s" =~ ^[A-Za-z_][A-Za-z0-9_]*=(\"[^\"]*\"|\'[^\']*\'|[^\ \"\']*)(\ +|$) ]]; do
        s="${s:${#BASH_REMATCH[0]}}"
    done
    word="${s%% *}"
    case "$word" in
    "") return 1 ;;
    bash | sh | cmake | printf | env | invite | leto-invite | ../invite) return 0 ;;
    */) return 1 ;;
    build/*/*) return 1 ;;
    build/*) return 0 ;;
    */*) [ -f "$SOURCE/$word" ] && [ -x "$SOURCE/$word" ] ;;
    *) return 1 ;;
    esac
}
listed() {
    local c
    for c in "${COMMANDS[@]}"; do [ "$c" = "$1" ] && return 0; done
    return 1
}
shown=()
while IFS= read -r span; do
    is_command "$span" && shown+=("$span")
done < <(readme_spans)
for span in "${shown[@]}"; do
    listed "$span" || fail "the README shows a command this test does not know: $span"
done
for c in "${COMMANDS[@]}"; do
    found=no
    for span in "${shown[@]}"; do [ "$span" = "$c" ] && found=yes; done
    [ $found = yes ] || fail "no longer in the README, or no longer taken for a command: $c"
done
# The list follows the README: each command where it first appears.
first_seen=()
for span in "${shown[@]}"; do
    seen=no
    for c in "${first_seen[@]}"; do [ "$c" = "$span" ] && seen=yes; done
    [ $seen = yes ] || first_seen+=("$span")
done
for i in "${!COMMANDS[@]}"; do
    [ "${COMMANDS[$i]}" = "${first_seen[$i]}" ] ||
        fail "the list is not in the README's order: '${COMMANDS[$i]}' where the README has '${first_seen[$i]}'"
done

# A file the build reads that changed after its last step, if any.
newer_sources() {
    [ -f "$BUILD/.ninja_log" ] || { echo "no Ninja log"; return; }
    find "$SOURCE/CMakeLists.txt" "$SOURCE"/{cmake,src,tools,tests,fuzz,bench} -type f \
        \( -path "$SOURCE/src/*" -o -name '*.cpp' -o -name '*.h' -o -name '*.cmake' -o -name '*.in' \) \
        -newer "$BUILD/.ninja_log" -print -quit 2> /dev/null
}

# What an example needs that is not here, if anything.
missing() {
    local need
    for need in ${1//,/ }; do
        case "$need" in
        -) ;;
        optimised) [ $optimised = yes ] || { echo "runs in an optimised build only"; return; } ;;
        fuzz) compgen -G "$BUILD/fuzz/fuzz_*" > /dev/null || { echo "no fuzz targets in this build"; return; } ;;
        bench) [ -x "$BUILD/invite_bench" ] || { echo "the benchmarks are not built"; return; } ;;
        current) [ -z "$(newer_sources)" ] || { echo "sources changed since the build ($(newer_sources))"; return; } ;;
        *) command -v "$need" > /dev/null || { echo "no $need"; return; } ;;
        esac
    done
}

# A copy of the checkout to run one example in; prints its root.
checkout() {
    local root="$WORK/example$1" entry
    mkdir -p "$root/build/run" "$root/home"
    for entry in "$SOURCE"/*; do
        case "${entry##*/}" in build | build-* | docs) continue ;; esac
        ln -s "$entry" "$root/${entry##*/}"
    done
    for entry in "$BUILD"/* "$BUILD"/.ninja_*; do
        [ -e "$entry" ] && [ "${entry##*/}" != run ] && ln -s "$entry" "$root/build/${entry##*/}"
    done
    cp "$BUILD/run/skyg1az.mod" "$root/build/run/"
    echo "$root"
}
settings_file() {  # SETTINGS FILE
    case "$1" in
    none) ;;
    nosound) printf '\004\000\001\000\377\377\377\377\377\377\104\254\000\000' > "$2" ;;
    sb16) printf '\003\000\005\000\040\002\005\000\001\000\104\254\011\000' > "$2" ;;
    esac
}

skipped=()
for i in "${!COMMANDS[@]}"; do
    command="${COMMANDS[$i]}" check="${CHECKS[$i]}" arg="${ARGS[$i]}"
    case "$check" in
    name) continue ;;
    skip) skipped+=("$command: $arg") && continue ;;
    esac
    why="$(missing "${NEEDS[$i]}")"
    if [ -n "$why" ]; then
        skipped+=("$command: $why")
        continue
    fi
    root="$(checkout "$i")"
    settings_file "${SETTINGS[$i]}" "$root/build/run/MIDAS.CFG"
    dir="$root"
    [ "${WHERE[$i]}" = run ] && dir="$root/build/run"
    code=0
    (cd "$dir" && printf '\033' | env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_AUDIODRIVER HOME="$root/home" \
        timeout 600 bash -c "${RUNS[$i]}") > "out$i.txt" 2> "err$i.txt" || code=$?
    expect_code 0 "$code" "$command (in ${WHERE[$i]})"
    case "$check" in
    ok) ;;
    credits) expect_credits "out$i.txt" ;;
    says) grep -q "$arg" "out$i.txt" "err$i.txt" || fail "$command: does not say $arg" ;;
    writes)
        file="${arg/#\~/$root/home}"
        [[ "$file" == /* ]] || file="$dir/$file"
        [ -s "$file" ] || fail "$command: wrote no $arg"
        ;;
    *) fail "unknown check $check" ;;
    esac
done
for s in "${skipped[@]}"; do echo "not run: $s"; done
echo "readme_examples: ok"
