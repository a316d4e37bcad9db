# The install: every file under DESTDIR and the prefix, the desktop entry
# naming the launcher by its full path; the launcher's folder for each way
# HOME and XDG_DATA_HOME may be set; its music, which fills an empty folder
# and follows an upgrade but never replaces a module the user put there;
# and the real intro started by the launcher.
. "$(dirname "$0")/common.sh"
command -v cmake > /dev/null || skip "no cmake"
cp MIDAS.CFG no-sound.cfg

install_into() {  # DESTDIR PREFIX
    DESTDIR="$1" cmake --install "$BUILD" --prefix "$2" > install.txt 2> err-install.txt \
        || fail "install into $1 with prefix $2"
}

# The desktop entry for each prefix, as the desktop-entry format quotes it;
# nothing lands outside DESTDIR.
while IFS='|' read -r prefix exec; do
    rm -rf dest
    existed=no
    [ -e "$prefix" ] && existed=yes
    install_into "$WORK/dest" "$prefix"
    for f in bin/invite bin/leto-invite share/leto-invite/skyg1az.mod \
        share/applications/leto-invite.desktop share/icons/hicolor/16x16/apps/leto-invite.png \
        share/icons/hicolor/256x256/apps/leto-invite.png share/man/man6/leto-invite.6.gz; do
        [ -f "dest$prefix/$f" ] || fail "prefix $prefix: no $f under DESTDIR"
    done
    [ -x "dest$prefix/bin/leto-invite" ] || fail "prefix $prefix: the launcher is not executable"
    [ $existed = yes ] || [ ! -e "$prefix" ] || fail "prefix $prefix: made outside DESTDIR"
    got="$(grep '^Exec=' "dest$prefix/share/applications/leto-invite.desktop")"
    [ "$got" = "Exec=$exec" ] || fail "prefix $prefix: $got, wanted Exec=$exec"
done << 'EOF'
/opt/leto|/opt/leto/bin/leto-invite
/opt/leto/|/opt/leto/bin/leto-invite
/opt/leto invite|"/opt/leto invite/bin/leto-invite"
/opt/a$b"c`d%e|"/opt/a\\$b\\"c\\`d%%e/bin/leto-invite"
EOF

# The launcher, in a prefix of its own, with the program replaced by a
# stub that tells where it was started.
install_into "" "$WORK/prefix"
launcher="$WORK/prefix/bin/leto-invite"
installed="$WORK/prefix/share/leto-invite/skyg1az.mod"
mv "$WORK/prefix/bin/invite" "$WORK/invite.real"
printf '#!/bin/sh\npwd > "$STUB_OUT"\necho "$@" > "%s/args.txt"\n' "$WORK" > "$WORK/prefix/bin/invite"
chmod +x "$WORK/prefix/bin/invite"

# run_launcher DIR HOME XDG_DATA_HOME: in DIR, "unset" for a variable not set.
run_launcher() {  # ... ARGUMENTS for the launcher
    local dir="$1" home="$2" xdg="$3" unset=() set=()
    shift 3
    if [ "$home" = unset ]; then unset+=(-u HOME); else set+=("HOME=$home"); fi
    if [ "$xdg" = unset ]; then unset+=(-u XDG_DATA_HOME); else set+=("XDG_DATA_HOME=$xdg"); fi
    rm -f "$WORK/started.txt"
    code=0
    (cd "$dir" && $READ_ONLY env "${unset[@]}" "${set[@]}" STUB_OUT="$WORK/started.txt" timeout 10 "$launcher" "$@") \
        > out.txt 2> err.txt || code=$?
}
# The launcher's folder read-only for one run: root writes through a
# mode, so it gets a read-only bind in a mount namespace of its own.
READ_ONLY="" ro_folder=""
read_only_folder() {  # FOLDER, or nothing to end it
    if [ $# -eq 0 ]; then
        [ -n "$ro_folder" ] || return 0
        [ "$(id -u)" = 0 ] || chmod -R u+w "$ro_folder"
        READ_ONLY="" ro_folder=""
    elif [ "$(id -u)" != 0 ]; then
        ro_folder="$1"
        chmod -R a-w "$1"
    elif unshare -m --propagation private true 2> /dev/null; then
        ro_folder="$1"
        READ_ONLY="unshare -m --propagation private $WORK/ro.sh $1"
        printf '#!/bin/sh\nmount --bind -o ro "$1" "$1" || exit 125\nshift\nexec "$@"\n' > "$WORK/ro.sh"
        chmod +x "$WORK/ro.sh"
    else
        return 1
    fi
}

# Where the folder goes: "@" stands for the folder the launcher starts in.
# A relative XDG_DATA_HOME is ignored; a relative HOME counts from there.
n=0
while IFS='|' read -r what home xdg folder; do
    n=$((n + 1))
    dir="$WORK/case$n"
    mkdir -p "$dir/home" "$dir/my home"
    home="${home//@/$dir}" xdg="${xdg//@/$dir}" folder="${folder//@/$dir}"
    run_launcher "$dir" "$home" "$xdg"
    expect_code 0 "$code" "$what"
    [ -s "$WORK/started.txt" ] || fail "$what: the program did not start: $(cat err.txt)"
    [ "$(cat "$WORK/started.txt")" = "$folder" ] || fail "$what: ran in $(cat "$WORK/started.txt"), wanted $folder"
    cmp -s "$installed" "$folder/skyg1az.mod" || fail "$what: no music in $folder"
    top="${folder#"$dir"/}"
    top="${top%%/*}"
    made="$(ls -A "$dir" | grep -vx -e home -e 'my home' || true)"
    [ -z "$made" ] || [ "$made" = "$top" ] || fail "$what: made $made in the folder it started in"
done << 'EOF'
XDG_DATA_HOME unset|@/home|unset|@/home/.local/share/leto-invite
XDG_DATA_HOME empty|@/home||@/home/.local/share/leto-invite
XDG_DATA_HOME absolute|@/home|@/data|@/data/leto-invite
XDG_DATA_HOME relative|@/home|data|@/home/.local/share/leto-invite
XDG_DATA_HOME beginning with a dash|@/home|-data|@/home/.local/share/leto-invite
HOME beginning with a dash|-home|unset|@/-home/.local/share/leto-invite
blanks in both|@/my home|@/my data|@/my data/leto-invite
HOME unset, XDG_DATA_HOME absolute|unset|@/data|@/data/leto-invite
EOF

# --help and --version are the launcher's own and start nothing; any other
# argument gets the reason and the usage, exit 2, and nothing runs or is made.
mkdir "$WORK/args"
while IFS='|' read -r want first args; do
    run_launcher "$WORK/args" "$WORK/args/home" unset $first $args
    what="leto-invite $first $args"
    expect_code "$want" "$code" "$what"
    [ ! -e "$WORK/started.txt" ] || fail "$what: the program ran"
    [ ! -e "$WORK/args/home" ] || fail "$what: made $(cd "$WORK/args" && find home | head -n 3)"
    case "$want:$first" in
    0:--version)
        [ "$(head -n 1 out.txt)" = "leto-invite $("$WORK/invite.real" --version | cut -d' ' -f2)" ] ||
            fail "$what: $(cat out.txt)" ;;
    0:*) head -n 1 out.txt | grep -qx 'Usage: leto-invite \[--help | --version\]' || fail "$what: $(head -n 3 out.txt)" ;;
    2:*)
        [ "$(head -n 1 err.txt)" = "leto-invite: unknown argument '${args:-$first}'" ] || fail "$what: $(cat err.txt)"
        grep -q '^Usage: leto-invite \[--help | --version\]' err.txt || fail "$what: no usage: $(cat err.txt)"
        [ ! -s out.txt ] || fail "$what: standard output: $(cat out.txt)" ;;
    esac
    if [ "$want" = 0 ]; then
        grep -qF '$XDG_DATA_HOME/leto-invite' out.txt || fail "$what does not name the folder: $(cat out.txt)"
        ! grep -q 'current folder' out.txt || fail "$what speaks of the current folder"
        [ ! -s err.txt ] || fail "$what: standard error: $(cat err.txt)"
    fi
done << 'EOF'
0|--help|
0|-h|
0|--version|
0|--version|--help
2|--foo|
2|--help|--fullscreen
2|-x|
EOF

# The manual pages, compressed, and read by man without a warning.
for page in invite leto-invite; do
    man="$WORK/prefix/share/man/man6/$page.6.gz"
    [ -f "$man" ] || fail "no manual page $page(6)"
    gzip -t "$man" || fail "$page.6.gz is not gzip"
    if command -v groff > /dev/null; then
        warnings="$(gzip -dc "$man" | groff -man -ww -z 2>&1)"
        [ -z "$warnings" ] || fail "$page(6): $warnings"
        # A name is never broken at its hyphen, at any width.
        for width in $(seq 50 120); do
            broken="$(gzip -dc "$man" | groff -man -Tascii -rLL=${width}n 2> /dev/null | grep -E '[A-Za-z0-9]-$' || true)"
            [ -z "$broken" ] || fail "$page(6) at $width columns breaks a word at its hyphen: $broken"
        done
    fi
done

mkdir "$WORK/nowhere"
run_launcher "$WORK/nowhere" unset unset
expect_code 1 "$code" "no HOME and no XDG_DATA_HOME"
grep -q "^leto-invite: HOME is not set" err.txt || fail "no HOME: $(cat err.txt)"
[ -z "$(ls -A "$WORK/nowhere")" ] || fail "no HOME: made $(ls -A "$WORK/nowhere")"

# The music: a table of what the folder holds before and after the runs.
mkdir "$WORK/music"
home="$WORK/music/home"
folder="$home/.local/share/leto-invite"
cp "$installed" "$WORK/release1.mod"
printf 'a later release of the music\n' > "$WORK/release2.mod"
own="a module of my own"
printf '%s\n' "$own" > "$WORK/own.mod"
upgrade() { cp "$WORK/release$1.mod" "$installed"; }
launch() {
    run_launcher "$WORK/music" "$home" unset
    expect_code 0 "$code" "$what"
}
holds() {  # FILE: the folder's module has FILE's bytes; "fifo": it is still the FIFO
    if [ "$1" = fifo ]; then
        [ -p "$folder/skyg1az.mod" ] || fail "$what: the FIFO was replaced"
        return
    fi
    cmp -s "$WORK/$1" "$folder/skyg1az.mod" || fail "$what: the folder's module is not $1"
}
umask 022
while IFS='|' read -r what steps want; do
    rm -rf "$home"
    mkdir -p "$folder"
    upgrade 1
    for step in $steps; do
        case "$step" in
        launch) launch ;;
        upgrade) upgrade 2 ;;
        own) cp "$WORK/own.mod" "$folder/skyg1az.mod" ;;
        link) ln -s "$WORK/own.mod" "$folder/skyg1az.mod" ;;
        old-copy) cp "$WORK/release1.mod" "$folder/skyg1az.mod" ;;
        fifo) mkfifo "$folder/skyg1az.mod" ;;
        no-record) rm "$folder/.skyg1az.mod.cksum" && cp no-sound.cfg "$folder/MIDAS.CFG" ;;
        read-only) read_only_folder "$folder" || skip "no way to make a folder read-only here" ;;
        esac
    done
    read_only_folder
    case "$want" in
    *.mod) [ "$(stat -c %a "$folder/skyg1az.mod")" = 644 ] || [ -L "$folder/skyg1az.mod" ] ||
        fail "$what: the module's mode is $(stat -c %a "$folder/skyg1az.mod"), not 644" ;;
    esac
    holds "$want"
    [ "$(cat "$WORK/own.mod")" = "$own" ] || fail "$what: written through the link"
    case " $steps " in
    *" link "*) [ -L "$folder/skyg1az.mod" ] || fail "$what: the link was replaced" ;;
    esac
    extra="$(ls -A "$folder" | grep -vx -e skyg1az.mod -e .skyg1az.mod.cksum -e MIDAS.CFG || true)"
    [ -z "$extra" ] || fail "$what: left $extra in the folder"
done << 'EOF'
an empty folder gets the music|launch|release1.mod
an upgrade replaces the launcher's copy|launch upgrade launch|release2.mod
and the next run keeps it|launch upgrade launch launch|release2.mod
the user's module stays|own launch|own.mod
the user's module stays through an upgrade|own launch upgrade launch|own.mod
the user's module over the launcher's copy stays|launch own upgrade launch|own.mod
a link to the user's module stays|link launch|own.mod
a link stays through an upgrade|link launch upgrade launch|own.mod
an earlier launcher's copy is taken as its own|old-copy launch upgrade launch|release2.mod
a FIFO in the module's place is left alone|fifo launch|fifo
and stays through an upgrade|fifo launch upgrade launch|fifo
a read-only folder without the record plays|launch no-record read-only launch|release1.mod
EOF

# The real intro through the launcher, keys from a pipe: Esc ends it.
mv "$WORK/invite.real" "$WORK/prefix/bin/invite"
upgrade 1
rm -rf "$home"
mkdir -p "$folder"
cp no-sound.cfg "$folder/MIDAS.CFG"
code=0
printf '\033' | (cd "$WORK/music" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$home" \
    timeout 30 "$launcher") > out.txt 2> err.txt || code=$?
expect_code 0 "$code" "the intro through the launcher"
expect_credits out.txt
holds release1.mod
echo "install: ok"
