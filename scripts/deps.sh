# Installs, through apt-get, the Debian 12 packages this project needs that
# are missing. Usage: . scripts/deps.sh; need_packages pkg...
need_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config libsdl2-dev libopenmpt-dev libpng-dev
                libgtest-dev libbenchmark-dev console-data)
# The checks also build with clang, sanitizers and libFuzzer, run the intro
# under a virtual X server, and read real modules from two games' data.
TEST_PACKAGES=(clang libclang-rt-14-dev xvfb xauth xdotool freedroid-data circuslinux-data)
# The release (scripts/release): the package's dependencies (dpkg-shlibdeps,
# file), its check, the video, and a fresh Debian root to install it in.
RELEASE_PACKAGES=(dpkg-dev file fakeroot lintian ffmpeg debootstrap)

# Configures one folder: configure_in FOLDER cmake-options...
configure_in() {
    local folder="$1"
    shift
    cmake -S "$ROOT" -B "$folder" -G Ninja "$@" >/dev/null
}
# Configures and builds everything in one folder: build_in FOLDER cmake-options...
build_in() {
    configure_in "$@"
    cmake --build "$1"
}

# The build users run: build/, optimised. The intro and the checks share
# it with the same options, so a run after a test (or the other way round)
# reconfigures nothing and rebuilds only what changed.
configure_project() {
    configure_in "$ROOT/build" -DCMAKE_BUILD_TYPE=Release "$@"
}
build_project() {
    build_in "$ROOT/build" -DCMAKE_BUILD_TYPE=Release "$@"
}
# Only what the intro needs to run: the program and its music in build/run/.
build_intro() {
    configure_project "$@"
    cmake --build "$ROOT/build" --target invite music
}
