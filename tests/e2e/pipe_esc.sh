# With no display and keys from a pipe, Esc ends the intro with the credits.
. "$(dirname "$0")/common.sh"
code=0
printf '\033[B\033[B\033[A\033' | env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$INVITE" > out.txt 2> err.txt || code=$?
expect_code 0 "$code" "run with keys from a pipe"
expect_credits out.txt
[ "$(head -n 1 out.txt | cut -c1)" = " " ] || fail "first credits line should begin with a blank: $(head -n 1 out.txt)"
! grep -q $'\r' out.txt || fail "carriage returns on standard output"
echo "pipe_esc: ok"
