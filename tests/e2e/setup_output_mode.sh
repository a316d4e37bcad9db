# The setup dialog's output mode, as the README tells it: Enter on every
# question gives 16-bit mono; Down once in the last list gives 16-bit
# stereo; for the Sound Blaster 16 and for the UltraSound.
. "$(dirname "$0")/common.sh"
# Keys from a pipe: \r Enter, \033[B Down, a lone \033 Esc (ending the intro).
while IFS='|' read -r what ultrasnd keys mode; do
    rm -f MIDAS.CFG
    card=(-u ULTRASND)
    [ -z "$ultrasnd" ] || card=("ULTRASND=$ultrasnd")
    code=0
    printf "$keys" | env -u DISPLAY -u WAYLAND_DISPLAY -u BLASTER "${card[@]}" SDL_AUDIODRIVER=dummy \
        timeout 60 "$INVITE" > out.txt 2> err.txt || code=$?
    expect_code 0 "$code" "$what"
    grep -q "Configuration written to MIDAS.CFG" out.txt || fail "$what: no confirmation: $(head -c 400 out.txt)"
    got="$(settings_hex | cut -d' ' -f13,14)"
    [ "$got" = "$mode" ] || fail "$what: output mode $got, wanted $mode (settings $(settings_hex))"
done << 'EOF'
Sound Blaster 16, Enter everywhere||\r\r\r\r\r\r\033|09 00
Sound Blaster 16, Down in the last list||\r\r\r\r\r\033[B\r\033|0a 00
UltraSound, Enter everywhere|240,1,1,11,5|\r\r\r\033|09 00
UltraSound, Down in the last list|240,1,1,11,5|\r\r\033[B\r\033|0a 00
EOF
echo "setup_output_mode: ok"
