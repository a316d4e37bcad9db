# Every way the intro ends in failure, on the built program: the exact line,
# the exit code, nothing on standard output but that line (no escape
# sequences from a pipe), and no file changed that the program did not
# mean to write. Each case runs in a folder of its own.
. "$(dirname "$0")/common.sh"

MUSIC="$WORK/skyg1az.mod"
NO_SOUND='\004\000\001\000\377\377\377\377\377\377\104\254\000\000'
cases=0

# A folder with the music and No Sound settings; CASE names it.
prepare() {
    CASE_DIR="$WORK/case$((cases += 1))"
    mkdir "$CASE_DIR"
    cp "$MUSIC" "$CASE_DIR/"
    printf "$NO_SOUND" > "$CASE_DIR/MIDAS.CFG"
}
# Every file with its checksum, every link with where it points.
fingerprint() {
    local f
    for f in "$CASE_DIR"/* "$CASE_DIR"/.[!.]*; do
        [ -e "$f" ] || [ -L "$f" ] || continue
        if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"
        elif [ -p "$f" ]; then echo "$f FIFO"
        else echo "$f $(md5sum < "$f")"; fi
    done
}

# run_case WHAT EXPECTED-CODE EXPECTED-LINE KEYS [ENV=VALUE...]: the folder
# as `prepare` and the caller left it; the files may not change unless
# CHANGES names them. NOTE: the beginning of the host's line on standard
# error that must come with it.
run_case() {
    local what=$1 wanted=$2 line=$3 keys=$4
    shift 4
    local before after got=0
    before=$(fingerprint)
    printf "$keys" | (cd "$CASE_DIR" && env -u DISPLAY -u WAYLAND_DISPLAY "$@" timeout -k 5 30 "$INVITE" \
        > "$WORK/out$cases.txt" 2> "$WORK/err$cases.txt") || got=$?
    expect_code "$wanted" "$got" "$what"
    grep -qxF -- "$line" "$WORK/out$cases.txt" || fail "$what: no line '$line' in: $(head -c 300 "$WORK/out$cases.txt")"
    ! grep -q $'\033' "$WORK/out$cases.txt" || fail "$what: escape sequences on a pipe"
    ! grep -q "Please do respect" "$WORK/out$cases.txt" || fail "$what: credits after a failure"
    if [ -n "${NOTE:-}" ]; then
        [ "$(grep -cF -- "$NOTE" "$WORK/err$cases.txt")" = 1 ] ||
            fail "$what: not one line '$NOTE...' on standard error: $(head -c 400 "$WORK/err$cases.txt")"
        grep -F -- "$NOTE" "$WORK/err$cases.txt" | grep -q "^invite: " || fail "$what: the note is not a line of its own"
    fi
    after=$(fingerprint)
    [ "$before" = "$after" ] || [ -n "${CHANGES:-}" ] || fail "$what: files changed: $(diff <(echo "$before") <(echo "$after") | head -5)"
}

module_bytes() { head -c "$1" "$MUSIC"; }
size=$(stat -c %s "$MUSIC")

prepare; rm "$CASE_DIR/skyg1az.mod"
NOTE="invite: no skyg1az.mod in $CASE_DIR (" run_case "missing module" 1 "MIDAS Error: File does not exist" ""
for cut in 500 1500 $((size - 1)); do
    prepare; module_bytes "$cut" > "$CASE_DIR/skyg1az.mod"
    run_case "module cut at $cut of $size bytes" 1 "MIDAS Error: Unexpected end of file" ""
done
for signature in 'ABCD' '0CHN'; do
    prepare; { head -c 1080 "$MUSIC"; printf '%s' "$signature"; tail -c +1085 "$MUSIC"; } > "$CASE_DIR/skyg1az.mod"
    run_case "signature $signature" 1 "MIDAS Error: Invalid module file" ""
done

prepare; printf '\004\000\001\000\377\377\377\377\377\377\104\254\000' > "$CASE_DIR/MIDAS.CFG"
run_case "settings of 13 bytes" 1 "MIDAS Error: Unexpected end of file" ""
prepare; printf '\007\000\001\000\377\377\377\377\377\377\104\254\000\000' > "$CASE_DIR/MIDAS.CFG"
run_case "device number 7" 1 "MIDAS Error: Invalid function arguments" ""
prepare; printf '\003\000\005\000\100\002\005\000\001\000\104\254\012\000' > "$CASE_DIR/MIDAS.CFG"
run_case "a Sound Blaster where none answers" 1 "MIDAS Error: Sound Device hardware failure" "" SDL_AUDIODRIVER=dummy
prepare; printf '\000\000\001\000\100\002\377\377\377\377\104\254\012\000' > "$CASE_DIR/MIDAS.CFG"
run_case "an UltraSound the PC does not have" 1 "MIDAS Error: Sound Device hardware failure" "" SDL_AUDIODRIVER=dummy
# No audio output at all: the host says why and how to go on.
prepare; printf '\003\000\005\000\040\002\005\000\001\000\104\254\012\000' > "$CASE_DIR/MIDAS.CFG"
NOTE="invite: MIDAS.CFG names a sound card, but this machine has no audio output (Audio target 'none' not available); delete MIDAS.CFG to choose No Sound, or set SDL_AUDIODRIVER" \
    run_case "a Sound Blaster 16 with no audio output" 1 "MIDAS Error: Sound Device hardware failure" "" SDL_AUDIODRIVER=none

# A FIFO under either name is a file that cannot be opened, and the
# program does not wait for its other end: the module is access denied;
# the settings are missing, so the setup runs and cannot save them.
prepare; rm "$CASE_DIR/skyg1az.mod"; mkfifo "$CASE_DIR/skyg1az.mod"
run_case "a FIFO as the module" 1 "MIDAS Error: Access denied" ""
prepare; rm "$CASE_DIR/MIDAS.CFG"; mkfifo "$CASE_DIR/MIDAS.CFG"
NOTE="invite: the sound settings cannot be written to $CASE_DIR/MIDAS.CFG (no plain file stands under that name)" \
    run_case "a FIFO as the settings" 1 "MIDAS Error: Unable to write file" '\r'

# The first run's settings cannot be written: a link into a missing folder
# makes a file that neither opens nor can be created.
prepare; rm "$CASE_DIR/MIDAS.CFG"; ln -s "$WORK/missing/MIDAS.CFG" "$CASE_DIR/MIDAS.CFG"
NOTE="invite: the sound settings cannot be written to $CASE_DIR/MIDAS.CFG (a link to nothing stands under that name)" \
    run_case "settings that cannot be created" 1 "MIDAS Error: Unable to write file" '\r'
# A full disk: the file is made, the write fails. Root may mount a small tmpfs.
prepare; rm "$CASE_DIR/MIDAS.CFG"
if mount -t tmpfs -o size=64k tmpfs "$CASE_DIR" 2>/dev/null; then
    cp "$MUSIC" "$CASE_DIR/" 2>/dev/null || true
    if [ -s "$CASE_DIR/skyg1az.mod" ]; then
        rm "$CASE_DIR/skyg1az.mod"
    fi
    # The module does not fit a 64 KiB disk together with a filler: the kit
    # reads it from the folder above through a link.
    ln -s "$MUSIC" "$CASE_DIR/skyg1az.mod"
    dd if=/dev/zero of="$CASE_DIR/filler" bs=1k 2>/dev/null || true
    CHANGES=1 run_case "a disk full when the settings are written" 1 "MIDAS Error: Invalid file handle" '\r'
    umount "$CASE_DIR"
else
    echo "full disk: skipped, no tmpfs can be mounted here"
fi

prepare
run_case "expanded memory too small" 1 "MIDAS Error: Out of EMS memory" "" INVITE_PC_EMS_KB=16
prepare
run_case "no expanded memory manager" 1 "MIDAS Error: Expanded Memory Manager failure" "" INVITE_PC_EMS_KB=0
prepare
run_case "conventional memory too small for the module" 1 "MIDAS Error: Out of conventional memory" "" INVITE_PC_MEMORY_KB=233
prepare
run_case "conventional memory too small for the program" 203 "Runtime error 203" "" INVITE_PC_MEMORY_KB=80
# Samples of 3 x 128 KiB on an UltraSound of 256 KiB.
prepare
{
    head -c 20 /dev/zero
    for i in $(seq 31); do
        head -c 22 /dev/zero
        if [ "$i" -le 3 ]; then printf '\377\377\000\100\000\000\000\001'; else printf '\000\000\000\100\000\000\000\001'; fi
    done
    printf '\001\177'; head -c 128 /dev/zero; printf 'M.K.'; head -c 1024 /dev/zero
} > "$CASE_DIR/skyg1az.mod"
printf '\000\000\001\000\100\002\377\377\377\377\104\254\012\000' > "$CASE_DIR/MIDAS.CFG"
run_case "samples beyond the UltraSound's memory" 1 "MIDAS Error: Out of soundcard memory" "" \
    SDL_AUDIODRIVER=dummy ULTRASND=240,1,1,11,5 INVITE_PC_GUS_KB=256

# Environments a user may have: each ends clearly, none crashes.
for blaster in "" "garbled" "A999999 I99 D9 H9 T9" "$(head -c 5000 /dev/zero | tr '\0' A)"; do
    prepare
    got=0
    printf '\033' | (cd "$CASE_DIR" && env -u DISPLAY BLASTER="$blaster" SDL_AUDIODRIVER=dummy timeout 30 "$INVITE" \
        > "$WORK/out$cases.txt" 2> "$WORK/err$cases.txt") || got=$?
    expect_code 0 "$got" "BLASTER='${blaster:0:20}'"
    expect_credits "$WORK/out$cases.txt"
done
for ultrasnd in "" "zzz" "FFFFF,1,1" "$(head -c 5000 /dev/zero | tr '\0' 2)"; do
    prepare
    got=0
    printf '\033' | (cd "$CASE_DIR" && env -u DISPLAY ULTRASND="$ultrasnd" SDL_AUDIODRIVER=dummy timeout 30 "$INVITE" \
        > "$WORK/out$cases.txt" 2> "$WORK/err$cases.txt") || got=$?
    case "$got" in
    0) expect_credits "$WORK/out$cases.txt" ;;
    70) grep -q "^invite: machine fault: " "$WORK/err$cases.txt" || fail "ULTRASND='${ultrasnd:0:20}': exit 70 without its line" ;;
    *) fail "ULTRASND='${ultrasnd:0:20}': exit code $(explain "$got")" ;;
    esac
done
# A machine the PC cannot be: an ULTRASND too long for the DOS environment.
prepare
got=0
printf '\033' | (cd "$CASE_DIR" && env -u DISPLAY ULTRASND="240,$(head -c 13000 /dev/zero | tr '\0' 1)" \
    SDL_AUDIODRIVER=dummy timeout 30 "$INVITE" > "$WORK/out$cases.txt" 2> "$WORK/err$cases.txt") || got=$?
expect_code 70 "$got" "an environment too long for DOS"
grep -qx "invite: machine fault: the DOS environment does not fit in its block" "$WORK/err$cases.txt" ||
    fail "a machine fault without its line: $(head -c 300 "$WORK/err$cases.txt")"
echo "$TEST: ok ($cases cases)"
