# A first run with keys from a pipe: the setup dialog asks, Enter on every
# question keeps the detected Sound Blaster 16, the file is written and
# said so, the intro plays and Esc ends it; the second run starts at once.
. "$(dirname "$0")/common.sh"
rm MIDAS.CFG
code=0
printf '\r\r\r\r\r\r\033' | env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw \
    timeout 60 "$INVITE" > out.txt 2> err.txt || code=$?
expect_code 0 "$code" "first run"
grep -q "Configuration written to MIDAS.CFG" out.txt || fail "no confirmation: $(head -c 400 out.txt)"
[ "$(settings_hex)" = "03 00 05 00 20 02 05 00 01 00 44 ac 09 00" ] || fail "settings written: $(settings_hex)"
expect_credits out.txt
[ -s audio.raw ] || fail "nothing reached the audio output"

# The second run: no dialog, the Esc typed first ends the intro.
code=0
printf '\033' | env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio2.raw \
    timeout 60 "$INVITE" > out2.txt 2> err2.txt || code=$?
expect_code 0 "$code" "second run"
! grep -q "Configuration written" out2.txt || fail "the dialog ran again"
expect_credits out2.txt
echo "first_run: ok"
