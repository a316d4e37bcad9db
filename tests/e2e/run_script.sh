# scripts/run builds what the intro needs and nothing else: the program
# and its music, none of the tests, fuzz entries, offline tools or
# benchmarks; then it runs the program in build/run/. The script runs in a
# copy of its folder with cmake, the package manager and the program
# replaced by stubs that log what they were asked; the targets it names
# are then looked up in this build's own Ninja graph.
. "$(dirname "$0")/common.sh"
SOURCE="$(cd "$(dirname "$0")/../.." && pwd)"
[ -f "$BUILD/build.ninja" ] || skip "not a Ninja build"
command -v ninja > /dev/null || skip "no ninja"

mkdir -p root/scripts root/build/run stubs
cp "$SOURCE/scripts/run" "$SOURCE/scripts/deps.sh" root/scripts/
printf '#!/bin/sh\necho "cmake $*" >> "$CALLS"\n' > stubs/cmake
printf '#!/bin/sh\necho "install ok installed"\n' > stubs/dpkg-query
printf '#!/bin/sh\necho "apt-get $*" >> "$CALLS"\nexit 1\n' > stubs/apt-get
printf '#!/bin/sh\necho "ran in $(pwd)" >> "$CALLS"\n' > root/build/invite
chmod +x stubs/* root/build/invite
code=0
PATH="$WORK/stubs:$PATH" CALLS="$WORK/calls.txt" timeout 30 bash root/scripts/run > out.txt 2> err.txt || code=$?
expect_code 0 "$code" "scripts/run with stubs"
! grep -q '^apt-get' calls.txt || fail "installed packages: $(cat calls.txt)"
grep -qx "ran in $WORK/root/build/run" calls.txt || fail "the program did not run in build/run: $(cat calls.txt)"

builds="$(grep -c '^cmake --build' calls.txt || true)"
[ "$builds" -eq 1 ] || fail "$builds build steps, wanted one: $(cat calls.txt)"
build="$(grep '^cmake --build' calls.txt)"
[[ "$build" == "cmake --build $WORK/root/build --target "* ]] || fail "the build step names no targets: $build"
read -ra targets <<< "${build#"cmake --build $WORK/root/build --target "}"
for needed in invite music; do
    [[ " ${targets[*]} " == *" $needed "* ]] || fail "the build step leaves out $needed: $build"
done
extra="$(ninja -C "$BUILD" -t inputs "${targets[@]}" | grep -E '/(tests|fuzz|bench)/|/tools/offline/' || true)"
[ -z "$extra" ] || fail "the intro's build takes in $(echo "$extra" | head -n 5)"
echo "run_script: ok"
