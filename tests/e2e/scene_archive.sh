# The scene archive's parts that need no Windows or web build: its two
# texts (plain ASCII, DOS line ends, file_id.diz at most 10 lines of 45
# columns, the info text at most 80; the party's details as the invitation
# gives them, the keys, the credits as the intro shows them, the files it
# holds) and its zip, the same bytes whenever and with whatever umask its
# files were written, and without extra fields.
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
. "$ROOT/tests/e2e/common.sh"
for tool in zip unzip; do
    command -v "$tool" > /dev/null || skip "no $tool (see RELEASE_PACKAGES in scripts/deps.sh)"
done
. "$ROOT/scripts/release"
export SOURCE_DATE_EPOCH=1700000000

mkdir texts
scene_texts "$ROOT/docs/scene" 9.8.7 texts
diz=texts/file_id.diz txt=texts/leto-invite.txt
for f in "$diz" "$txt"; do
    bad="$(tr -d '\r' < "$f" | LC_ALL=C grep -n '[^ -~]' || true)"
    [ -z "$bad" ] || fail "${f##*/} is not plain ASCII: $(head -n 3 <<< "$bad")"
    [ "$(grep -c $'\r$' "$f")" = "$(wc -l < "$f")" ] || fail "${f##*/}: not every line ends in CR LF"
    ! grep -q '@' "$f" || fail "${f##*/}: a placeholder is left: $(grep '@' "$f")"
done
widest() { tr -d '\r' < "$1" | awk '{ if (length($0) > w) w = length($0) } END { print w + 0 }'; }
[ "$(wc -l < "$diz")" -le 10 ] || fail "file_id.diz has $(wc -l < "$diz") lines"
[ "$(widest "$diz")" -le 45 ] || fail "file_id.diz is $(widest "$diz") columns wide"
[ "$(widest "$txt")" -le 80 ] || fail "leto-invite.txt is $(widest "$txt") columns wide"
grep -q 'v9\.8\.7' "$diz" || fail "file_id.diz does not give the version"
grep -q 'version 9\.8\.7' "$txt" || fail "leto-invite.txt does not give the version"

# What each text must say, as the invitation and the program say it (the
# invitation writes a zero as the letter O, which the texts do not).
invitation="$(tr -d '\r' < "$ROOT/src/data/invitation.txt" | sed 's/\([0-9:(]\)O/\10/g; s/\([0-9:(]\)O/\10/g; s/O\([0-9:]\)/0\1/g')"
says() {  # FILE TEXT...
    local f="$1" t
    shift
    for t in "$@"; do
        grep -qF -- "$t" <(tr -d '\r' < "$f" | tr -s ' \n' '  ') || fail "${f##*/} does not say '$t'"
    done
}
for detail in "Harkavik Ice Hall" "Old Mill Road 9" "Post Box 1177" "9151 Harkavik" "(01) 773 4419" "16:00" \
    "15:00" "Polar Pixel and Cobalt Kettle" "Frozen Puddle"; do
    grep -qF -- "$detail" <<< "$invitation" || fail "the invitation does not say '$detail'"
done
says "$txt" "the 9th to Sunday the 11th of August 1996" "Harkavik Ice Hall, Old Mill Road 9" "16:00" "15:00" \
    "Polar Pixel and Cobalt Kettle" "Post Box 1177, 9151 Harkavik" "Frozen Puddle, (01) 773 4419"
says "$diz" "9th to 11th August 1996" "Harkavik Ice Hall" "invite.exe" "leto-invite.html" "skyg1az.mod"
says "$txt" "Up, Down" "Enter" "Esc" "Alt+Enter" "F12" "invite.exe" "leto-invite.html" "skyg1az.mod" \
    "leto-invite.png" "file_id.diz" "LICENSE" "MIT (Expat)" "GNU General Public License, version 2" \
    "leto-invite-9.8.7-src.tar.gz" "apt-get install ./leto-invite_9.8.7_amd64.deb" "Windows:" "Linux:" "In a browser:"
# The credits, line by line as the intro prints them at its end.
printf '\033' | env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$INVITE" > credits.txt 2> err.txt ||
    fail "the intro did not end with its credits"
expect_credits credits.txt
sed -n '/ - /p' credits.txt | grep -v '^ - ' > people.txt
[ "$(wc -l < people.txt)" -ge 6 ] || fail "no credits read: $(cat credits.txt)"
tr -d '\r' < "$txt" > txt-lines.txt
while IFS= read -r line; do
    grep -qxF "  $line" txt-lines.txt || fail "leto-invite.txt does not give the credit '$line'"
done < people.txt

# The zip: the same bytes from files written at other times with another
# umask, the names as given, 0644, no extra fields, the commit's time.
make_parts() {  # FOLDER STAMP
    mkdir -p "$1"
    printf 'exe' > "$1/invite.exe"
    printf 'music' > "$1/skyg1az.mod"
    cp "$diz" "$1/file_id.diz"
    touch -d "$2" "$1"/*
}
make_parts a "2001-02-03 04:05"
(umask 077 && make_parts b "2031-01-01 00:00" && chmod 0700 b/invite.exe)
pack_zip "$WORK/a" "$WORK/a.zip" file_id.diz invite.exe skyg1az.mod
pack_zip "$WORK/b" "$WORK/b.zip" file_id.diz invite.exe skyg1az.mod
cmp -s a.zip b.zip || fail "the zip depends on its files' times or modes"
zipinfo a.zip | sed '1,2d;$d' | awk '{ print $1, $NF }' > zip-list.txt
cat > zip-want.txt << 'LIST'
-rw-r--r-- file_id.diz
-rw-r--r-- invite.exe
-rw-r--r-- skyg1az.mod
LIST
diff -u zip-want.txt zip-list.txt > diff.txt ||
    fail "the zip's entries:$(printf '\n%s' "$(cat diff.txt)")"
[ "$(zipinfo -T a.zip file_id.diz | awk '{ print $7 }')" = "20231114.221320" ] || fail "the zip's time: $(zipinfo -T a.zip)"
zipinfo -v a.zip > zip-details.txt
[ "$(grep -ci 'length of extra field: *0 bytes' zip-details.txt)" = 3 ] ||
    fail "the zip has extra fields: $(grep -i 'extra field' zip-details.txt)"
mkdir out
(cd out && unzip -q ../a.zip) && cmp -s out/file_id.diz "$diz" || fail "the zip does not unpack to its files"
# The whole archive, the Windows build and the page stood in for: its
# files, sorted, the title page as the screenshot tool draws it, and the
# same bytes on a second run.
printf 'MZ' > exe.stand-in
printf 'licences\r\n' > THIRD-PARTY.txt
printf '<!doctype html>\n' > page.stand-in
make_scene_archive "$ROOT" "$BUILD" exe.stand-in page.stand-in 9.8.7 "$WORK/scene1.zip" 2> err-scene.txt ||
    fail "make_scene_archive: $(cat err-scene.txt)"
cp -R "$BUILD/scene" first
make_scene_archive "$ROOT" "$BUILD" exe.stand-in page.stand-in 9.8.7 "$WORK/scene2.zip" 2> err-scene.txt ||
    fail "make_scene_archive again: $(cat err-scene.txt)"
rm -rf "$BUILD/scene"
cmp -s scene1.zip scene2.zip || fail "two scene archives of one version differ"
[ "$(zipinfo -1 scene1.zip | tr '\n' ' ')" = "LICENSE THIRD-PARTY.txt file_id.diz invite.exe leto-invite.html leto-invite.png leto-invite.txt skyg1az.mod " ] ||
    fail "the scene archive holds $(zipinfo -1 scene1.zip | tr '\n' ' ')"
"$BUILD/screenshot" title 0 > /dev/null
cmp -s first/leto-invite.png title/page00.png || fail "leto-invite.png is not the title page"
cmp -s first/skyg1az.mod "$BUILD/run/skyg1az.mod" && cmp -s first/LICENSE "$ROOT/LICENSE" &&
    cmp -s first/invite.exe exe.stand-in && cmp -s first/THIRD-PARTY.txt THIRD-PARTY.txt && cmp -s first/leto-invite.html page.stand-in ||
    fail "the scene archive's files are not the ones given"
rm page.stand-in
code=0
make_scene_archive "$ROOT" "$BUILD" exe.stand-in page.stand-in 9.8.7 "$WORK/scene3.zip" 2> err-scene.txt || code=$?
rm -rf "$BUILD/scene"
expect_code 1 "$code" "the scene archive without the page"
grep -q "^release: no page.stand-in for the scene archive" err-scene.txt || fail "without the page: $(cat err-scene.txt)"
[ ! -e scene3.zip ] || fail "a scene archive without the page"
echo "scene_archive: ok"
