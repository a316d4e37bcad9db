# With no display and keys from a pipe, Esc ends the intro with the credits;
# standard error says once that nothing is shown and how the intro ends.
. "$(dirname "$0")/common.sh"
code=0
printf '\033[B\033[B\033[A\033' | env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$INVITE" > out.txt 2> err.txt || code=$?
expect_code 0 "$code" "run with keys from a pipe"
expect_credits out.txt
[ "$(head -n 1 out.txt | cut -c1)" = " " ] || fail "first credits line should begin with a blank: $(head -n 1 out.txt)"
! grep -q $'\r' out.txt || fail "carriage returns on standard output"
# Nothing shows the intro: the host says so, once, and how it ends.
[ "$(grep -c "^invite: nothing is shown: there is no display and standard output is no terminal; keys are read from standard input, where Esc ends the intro" err.txt)" = 1 ] ||
    fail "not one note that nothing is shown: $(head -c 400 err.txt)"
echo "pipe_esc: ok"
