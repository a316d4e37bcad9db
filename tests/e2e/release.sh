# The release's quick checks. A package made by CPack from this build into
# a folder of the test's own: its control fields, its files and their
# modes, lintian, the icons, the desktop entry, copyright and changelog, the intro started by
# its launcher, and the same bytes twice under one SOURCE_DATE_EPOCH.
# Then the parts of scripts/release that need no build: the page's
# tarball, the checksums, and what it refuses to release.
# The whole release on a fresh Debian root: tests/release/fresh_root.sh.
. "$(dirname "$0")/common.sh"
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in cpack dpkg-deb dpkg-shlibdeps file git; do
    command -v "$tool" > /dev/null || skip "no $tool (see RELEASE_PACKAGES in scripts/deps.sh)"
done
[ -f "$BUILD/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $BUILD"
cp MIDAS.CFG no-sound.cfg
export TZ=UTC  # the listings' times

version="$("$INVITE" --version)"
version="${version#invite }"
bindir="$(sed -n 's/^CMAKE_INSTALL_BINDIR:[A-Z]*=//p' "$BUILD/CMakeCache.txt")"
[ -n "$bindir" ] || fail "no CMAKE_INSTALL_BINDIR in $BUILD/CMakeCache.txt"
deb_name="leto-invite_${version}_amd64.deb"

make_package() {  # FOLDER
    SOURCE_DATE_EPOCH=1700000000 cpack --config "$BUILD/CPackConfig.cmake" -B "$1" > "$1.txt" 2> "err-cpack.txt" \
        || fail "cpack into $1: $(tail -n 5 "$1.txt")"
    [ -f "$1/$deb_name" ] || fail "cpack made no $deb_name: $(ls "$1")"
}
make_package "$WORK/pkg1"
make_package "$WORK/pkg2"
deb="$WORK/pkg1/$deb_name"
cmp -s "$deb" "$WORK/pkg2/$deb_name" || fail "two packages under one SOURCE_DATE_EPOCH differ"

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
while IFS='|' read -r name pattern; do
    got="$(field "$name")"
    [[ "$got" =~ $pattern ]] || fail "control field $name is '$got', wanted /$pattern/"
done << 'EOF'
Package|^leto-invite$
Architecture|^amd64$
Section|^games$
Priority|^optional$
Maintainer|^[^<>]+ <[^@<> ]+@[^<> ]+>$
Installed-Size|^[0-9]+$
Depends|(^|, )libc6 \(>= [^)]+\)(,|$)
Depends|(^|, )libsdl2-2\.0-0( \([^)]+\))?(,|$)
Depends|(^|, )libopenmpt0( \([^)]+\))?(,|$)
Depends|(^|, )libpng16-16( \([^)]+\))?(,|$)
EOF
[ "$(field Version)" = "$version" ] || fail "control field Version is '$(field Version)', wanted the program's $version"
# sed reads to the end: head would leave dpkg-deb writing into a closed
# pipe, which pipefail counts as a failure.
summary="$(field Description | sed -n 1p)"
{ [ -n "$summary" ] && [ ${#summary} -le 80 ] && [[ "$summary" != *. ]]; } || fail "the short description: '$summary'"
long="$(field Description | tail -n +2)"
[ "$(printf '%s\n' "$long" | grep -c .)" -ge 3 ] || fail "the long description is too short: $long"

# The files: under /usr alone, owned by root, executables 0755, the rest 0644.
expected="$WORK/expected.txt"
{
    for f in "$bindir/invite" "$bindir/leto-invite"; do echo "-rwxr-xr-x ./usr/$f"; done
    for f in share/applications/leto-invite.desktop share/doc/leto-invite/changelog.gz \
        share/doc/leto-invite/copyright share/doc/leto-invite/README.md \
        share/leto-invite/skyg1az.mod \
        share/man/man6/invite.6.gz share/man/man6/leto-invite.6.gz; do
        echo "-rw-r--r-- ./usr/$f"
    done
    for size in 16 24 32 48 64 128 256; do
        echo "-rw-r--r-- ./usr/share/icons/hicolor/${size}x$size/apps/leto-invite.png"
    done
} > files.txt
awk '{ n = split($2, part, "/"); dir = part[1] "/"
       for (i = 2; i < n; i++) { dir = dir part[i] "/"; print "drwxr-xr-x " dir } }' files.txt > dirs.txt
sort -u -k2 files.txt dirs.txt > "$expected"
dpkg-deb -c "$deb" > contents.txt
awk '{ print $1, $6 }' contents.txt | sort -k2 > got.txt
diff -u "$expected" got.txt > diff.txt || fail "the package's files are not the install's:$(printf '\n%s' "$(cat diff.txt)")"
owners="$(awk '$2 != "root/root" { print $6 }' contents.txt)"
[ -z "$owners" ] || fail "not owned by root: $owners"
stamps="$(awk '$4 " " $5 != "2023-11-14 22:13" { print $6 " " $4 " " $5 }' contents.txt)"
[ -z "$stamps" ] || fail "time stamps not from SOURCE_DATE_EPOCH: $stamps"

root="$WORK/root"
dpkg-deb -x "$deb" "$root"

# lintian, pedantic, finds no error and no warning. A build for the tests
# keeps its programs in bin/, which a package in section games may not.
if command -v lintian > /dev/null; then
    suppress=()
    [ "$bindir" = games ] || suppress=(--suppress-tags package-section-games-but-contains-no-game)
    lintian --pedantic --fail-on error,warning "${suppress[@]}" "$deb" > lintian.txt 2> err-lintian.txt ||
        fail "lintian: $(cat lintian.txt)"
else
    echo "release: lintian part skipped, no lintian"
fi
# Each icon is the size its folder names; the program has no .comment.
for size in 16 24 32 48 64 128 256; do
    got="$(file -b "$root/usr/share/icons/hicolor/${size}x$size/apps/leto-invite.png")"
    [[ "$got" == "PNG image data, $size x $size,"* ]] || fail "the $size px icon: $got"
done
LC_ALL=C readelf -S "$root/usr/$bindir/invite" > sections.txt
! grep -q '\.comment' sections.txt || fail "the program has a .comment section"

# The desktop entry starts the launcher where the package puts it.
exec_line="$(grep '^Exec=' "$root/usr/share/applications/leto-invite.desktop")"
[ "$exec_line" = "Exec=/usr/$bindir/leto-invite" ] || fail "desktop entry: $exec_line, wanted Exec=/usr/$bindir/leto-invite"

# The copyright file in Debian's machine-readable format: the format line,
# a paragraph for every file, and the text of each licence it names.
copyright="$root/usr/share/doc/leto-invite/copyright"
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] \
    || fail "copyright: not in the machine-readable format: $(head -n 1 "$copyright")"
grep -qx 'Files: \*' "$copyright" || fail "copyright: no paragraph for Files: *"
missing="$(awk 'BEGIN { RS = ""; FS = "\n" }
    $1 ~ /^Files:/ { for (i = 2; i <= NF; i++) if ($i ~ /^License:/) {
        names = substr($i, 9); gsub(/ (and|or) /, ",", names); gsub(/ /, "", names)
        n = split(names, part, ","); for (j = 1; j <= n; j++) used[part[j]] = 1 } }
    $1 ~ /^License: / && NF > 1 { texts[substr($1, 10)] = 1 }
    END { for (name in used) if (!(name in texts)) print name }' "$copyright")"
[ -z "$missing" ] || fail "copyright: no text for the licence(s) $missing"
# Its Files: name what the package holds; the program, which carries the
# console font, has the font's licence beside the project's.
sed -n 's/^Files: //p' "$copyright" | tr ' ' '\n' > files-named.txt
while read -r f; do
    [ "$f" = "*" ] || [ -e "$root/$f" ] || fail "copyright: Files: $f is not in the package"
done < files-named.txt
awk -v f="Files: usr/$bindir/invite" 'BEGIN { RS = "" } index($0, f "\n") == 1' "$copyright" |
    grep -qx 'License: Expat and GPL-2' ||
    fail "copyright: no GPL-2 paragraph for the program and its console font"

# The changelog: gzip -9n, this version first, the maintainer's sign-off.
changelog="$root/usr/share/doc/leto-invite/changelog.gz"
gzip -t "$changelog" || fail "changelog.gz is not gzip"
header="$(od -An -tx1 -N10 "$changelog" | tr -d ' \n')"
[ "${header:6:10}" = "0000000000" ] || fail "changelog.gz keeps a name or a time stamp: $header"
first="$(gzip -dc "$changelog" | sed -n 1p)"
[ "$first" = "leto-invite ($version) unstable; urgency=medium" ] || fail "changelog: first line '$first'"
signoff="$(gzip -dc "$changelog" | sed -n '/^ -- /p' | sed -n 1p)"
[[ "$signoff" == " -- $(field Maintainer)  "* ]] || fail "changelog: sign-off '$signoff' is not the maintainer's"
date -d "${signoff#*>  }" +%s > /dev/null 2>&1 || fail "changelog: no date in '$signoff'"

# The packed intro runs through its launcher, the music found beside it.
home="$WORK/home"
folder="$home/.local/share/leto-invite"
mkdir -p "$folder"
cp no-sound.cfg "$folder/MIDAS.CFG"
code=0
printf '\033' | env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$home" \
    timeout 30 "$root/usr/$bindir/leto-invite" > out.txt 2> err.txt || code=$?
expect_code 0 "$code" "the packed intro through its launcher"
expect_credits out.txt
cmp -s "$root/usr/share/leto-invite/skyg1az.mod" "$folder/skyg1az.mod" || fail "the launcher did not copy the packed music"

# The page's tarball: the same bytes whoever wrote the folder, when and
# with what umask; it unpacks into one folder named for the version.
. "$ROOT/scripts/release"
export SOURCE_DATE_EPOCH=1700000000
make_site() {  # FOLDER STAMP MODE
    mkdir -p "$1/site/media"
    printf '<!doctype html>\n' > "$1/site/index.html"
    printf 'wasm' > "$1/site/invite.wasm"
    printf 'music' > "$1/site/media/skyg1az.mod"
    chmod "$3" "$1/site/index.html" "$1/site/media/skyg1az.mod"
    chmod 0755 "$1/site/invite.wasm"
    touch -d "$2" "$1/site" "$1/site/index.html" "$1/site/invite.wasm" "$1/site/media" "$1/site/media/skyg1az.mod"
}
make_site "$WORK/a" "2001-02-03 04:05" 0644
(umask 077 && make_site "$WORK/b" "2031-01-01 00:00" 0600)
pack_site "$WORK/a/site" leto-invite-9.9-web "$WORK/a.tar.gz"
pack_site "$WORK/b/site" leto-invite-9.9-web "$WORK/b.tar.gz"
cmp -s "$WORK/a.tar.gz" "$WORK/b.tar.gz" || fail "the page's tarball depends on the folder's times or modes"
tar -tvzf "$WORK/a.tar.gz" | awk '{ print $1, $2, $4, $5, $6 }' > site-list.txt
cat > site-want.txt << 'EOF'
drwxr-xr-x 0/0 2023-11-14 22:13 leto-invite-9.9-web/
-rw-r--r-- 0/0 2023-11-14 22:13 leto-invite-9.9-web/index.html
-rwxr-xr-x 0/0 2023-11-14 22:13 leto-invite-9.9-web/invite.wasm
drwxr-xr-x 0/0 2023-11-14 22:13 leto-invite-9.9-web/media/
-rw-r--r-- 0/0 2023-11-14 22:13 leto-invite-9.9-web/media/skyg1az.mod
EOF
diff -u site-want.txt site-list.txt > diff.txt || fail "the page's tarball:$(printf '\n%s' "$(cat diff.txt)")"

# What the release refuses: a checkout that is not its commit, and a dist/
# holding files that no release wrote (dist/ is replaced whole).
repo="$WORK/repo"
mkdir -p "$repo/scripts"
cp "$ROOT/scripts/release" "$ROOT/scripts/deps.sh" "$repo/scripts/"
cp "$ROOT/.gitignore" "$repo/.gitignore"
printf 'tracked\n' > "$repo/tracked.txt"
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" -c user.name=test -c user.email=test@leto.invalid commit -q -m test
release_dist() {  # what dist/ holds before the check
    rm -rf "$repo/dist"
    case "$1" in
    none) ;;
    release) mkdir "$repo/dist" && printf 'a' > "$repo/dist/x.deb" && printf 'b' > "$repo/dist/y.tar.gz" &&
        write_checksums "$repo/dist" x.deb y.tar.gz ;;
    release+own) release_dist release && printf 'mine' > "$repo/dist/notes.txt" ;;
    release+hidden) release_dist release && printf 'mine' > "$repo/dist/.notes" ;;
    no-sums) mkdir "$repo/dist" && printf 'a' > "$repo/dist/x.deb" ;;
    empty) mkdir "$repo/dist" ;;
    file) printf 'mine' > "$repo/dist" ;;
    link) mkdir -p "$WORK/elsewhere" && ln -s "$WORK/elsewhere" "$repo/dist" ;;
    esac
}
while IFS='|' read -r what tree dist want; do
    git -C "$repo" checkout -q -- tracked.txt
    rm -f "$repo/untracked.txt"
    case "$tree" in
    modified) printf 'changed\n' >> "$repo/tracked.txt" ;;
    untracked) printf 'new\n' > "$repo/untracked.txt" ;;
    esac
    release_dist "$dist"
    got="$(release_refusal "$repo")"
    if [ -z "$want" ]; then
        [ -z "$got" ] || fail "$what: refused: $got"
    else
        [[ "$got" == *"$want"* ]] || fail "$what: '$got', wanted '$want'"
    fi
done << 'EOF'
a clean checkout|clean|none|
a modified file|modified|none|changes that are not committed
an untracked file|untracked|none|changes that are not committed
an earlier release in dist/|clean|release|
an empty dist/|clean|empty|
a file of the user's beside a release|clean|release+own|holds files that no earlier release wrote (notes.txt)
a hidden file beside a release|clean|release+hidden|holds files that no earlier release wrote (.notes)
files without SHA256SUMS|clean|no-sums|holds files that no earlier release wrote (x.deb)
dist as a file|clean|file|is there and is not a folder
dist as a link|clean|link|is there and is not a folder
EOF
[ "$(release_refusal "$WORK/a")" = "$WORK/a is not a git checkout with a commit" ] || fail "outside a checkout: $(release_refusal "$WORK/a")"

# The script itself stops before anything is built or installed, and
# leaves dist/ as it was.
release_dist release+own
before="$(cd "$repo/dist" && sha256sum -- * | sort)"
code=0
(cd / && bash "$repo/scripts/release") > out.txt 2> err-release.txt || code=$?
expect_code 1 "$code" "scripts/release with a file of the user's in dist/"
grep -qx "release: $repo/dist holds files that no earlier release wrote (notes.txt); move them away first" err-release.txt \
    || fail "scripts/release: $(cat err-release.txt)"
[ "$(cd "$repo/dist" && sha256sum -- * | sort)" = "$before" ] || fail "scripts/release changed dist/"
[ "$(ls -A "$repo" | LC_ALL=C sort | tr '\n' ' ')" = ".git .gitignore dist scripts tracked.txt " ] || fail "scripts/release made $(ls -A "$repo")"
# After a version bump an existing build-web/ links the page to the new
# version's source archive: configured (no build) from a copy of the tree,
# with stand-ins for libopenmpt's source, at each version in turn. A link
# set by hand stays through a bump; a folder configured before the default
# was recorded follows it too.
if command -v emcmake > /dev/null && [ -f "$BUILD/run/skyg1az.mod" ]; then
    tree="$WORK/tree"
    mkdir -p "$tree"
    (cd "$ROOT" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$tree" 2> /dev/null) || true
    [ -f "$tree/CMakeLists.txt" ] && [ -f "$tree/cmake/web.cmake" ] || fail "could not copy the tree into $tree"
    openmpt="$WORK/openmpt"
    mkdir -p "$openmpt/libopenmpt"
    : > "$openmpt/libopenmpt/libopenmpt.hpp"
    : > "$openmpt/configure.ac"
    printf 'libopenmpt_la_SOURCES =' > "$openmpt/Makefile.am"
    for n in 0 1 2 3 4 5 6 7 8 9; do
        : > "$openmpt/part$n.cpp"
        printf ' part%s.cpp' "$n" >> "$openmpt/Makefile.am"
    done
    echo >> "$openmpt/Makefile.am"
    web="$tree/build-web"
    link() { grep -o '<a href="[^"]*src\.tar\.gz"' "$web/site/index.html" | sed 's/^<a href="//; s/"$//'; }
    bump() { sed -i "s/^project(invite VERSION [0-9.]*/project(invite VERSION $1/" "$tree/CMakeLists.txt"; }
    configure() {
        NODE_PATH=/usr/share/nodejs emcmake cmake -S "$tree" -B "$web" -G Ninja -DBUILD_TESTING=OFF \
            -DINVITE_NATIVE_BUILD="$BUILD" -DINVITE_OPENMPT_SOURCE="$openmpt" "$@" > "$WORK/web-configure.txt" 2>&1 \
            || fail "configuring the copy's build-web/: $(tail -n 5 "$WORK/web-configure.txt")"
    }
    while IFS='|' read -r what version options want; do
        bump "$version"
        # shellcheck disable=SC2086
        configure $options
        [ "$(link)" = "$want" ] || fail "$what: the page links to '$(link)', wanted '$want'"
    done << 'EOF'
a first configure|1.0.0||leto-invite-1.0.0-src.tar.gz
a bump in the same folder|9.8.7||leto-invite-9.8.7-src.tar.gz
the release's own value|9.8.7|-DINVITE_SOURCE_URL=leto-invite-9.8.7-src.tar.gz|leto-invite-9.8.7-src.tar.gz
a bump after the release|9.8.8||leto-invite-9.8.8-src.tar.gz
a folder from before the default was recorded|9.8.9|-UINVITE_SOURCE_URL_DEFAULT|leto-invite-9.8.9-src.tar.gz
a link set by hand|9.8.9|-DINVITE_SOURCE_URL=https://example.invalid/src.tar.gz|https://example.invalid/src.tar.gz
a bump keeps a link set by hand|9.9.0||https://example.invalid/src.tar.gz
a link with a query, escaped|9.9.0|-DINVITE_SOURCE_URL=https://example.invalid/get?v=1&f=src.tar.gz|https://example.invalid/get?v=1&amp;f=src.tar.gz
EOF
else
    echo "note: release: no emscripten (emcmake), or no music in $BUILD: the page's link after a bump is not checked"
fi
echo "release: ok"
