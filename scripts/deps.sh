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
# under a virtual X server and look at its window through ImageMagick,
# read real modules from two games' data, and pack a quick Debian package
# (dpkg-shlibdeps, file).
TEST_PACKAGES=(clang libclang-rt-14-dev xvfb xauth xdotool imagemagick freedroid-data circuslinux-data dpkg-dev file)
# The release (scripts/release): the package's dependencies (dpkg-shlibdeps,
# file), its check, the video, the scene archive (zip, and unzip to look
# in it), and a fresh Debian root to install it in.
RELEASE_PACKAGES=(dpkg-dev file fakeroot lintian ffmpeg zip unzip debootstrap)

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

# --- the Windows build (scripts/windows) ------------------------------------

# MinGW-w64's posix-thread compilers (std::thread), dpkg-dev for Debian's
# source packages of the libraries, wine and a virtual X server for the
# tests, python3 for the zip.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix dpkg-dev wine wine64 xvfb xauth xdotool python3
                  googletest)

# What the Windows stage cannot do without, named; nothing when all is there.
windows_tools_missing() {
    local tool missing=()
    for tool in x86_64-w64-mingw32-g++-posix wine Xvfb xdotool; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [ ${#missing[@]} -gt 0 ] && echo "${missing[*]}"
    return 0
}

# --- the page (scripts/web) --------------------------------------------------

# Debian's emscripten and node build the page and its tests (GoogleTest
# from source); dpkg-dev unpacks libopenmpt's source package; python3
# serves it. The browser tests drive three engines: headless chromium,
# headless firefox-esr, and WebKitGTK's MiniBrowser under Xvfb, their sound
# into a PulseAudio null sink.
WEB_PACKAGES=(emscripten nodejs dpkg-dev python3 googletest)
WEB_TEST_PACKAGES=(chromium python3-websocket firefox-esr webkit2gtk-driver pulseaudio xvfb)

# The deb-src stanzas for the Debian archive entries among the deb entries
# under the apt folder given (default /etc/apt): the archive's own URIs,
# suites, components and keyring, as deb822 text. Entries of other archives
# (signed by another key, on another host) are left out.
debian_source_stanzas() {
    local apt="${1:-/etc/apt}" file
    local files=()
    [ -f "$apt/sources.list" ] && files+=("$apt/sources.list")
    for file in "$apt"/sources.list.d/*.list "$apt"/sources.list.d/*.sources; do
        [ -f "$file" ] && files+=("$file")
    done
    for file in "${files[@]}"; do
        case "$file" in
        *.sources)
            # deb822: the stanza again, as deb-src, without its comments
            # and architectures; continuation lines (an inline key) kept.
            awk 'BEGIN { RS = ""; FS = "\n" }
                {
                    deb = 0; debian = 0; off = 0; out = ""; field = ""
                    for (i = 1; i <= NF; i++) {
                        line = $i
                        if (line ~ /^#/) continue
                        if (line ~ /^[^ \t]/) { field = tolower(substr(line, 1, index(line, ":") - 1)) }
                        if (field == "types") { if (line ~ /(^|[: \t])deb([ \t]|$)/) deb = 1; continue }
                        if (field == "enabled" && tolower(line) ~ /:[ \t]*no/) off = 1
                        if (field ~ /^architectures/) continue
                        if (field == "uris" && line ~ /:\/\/([^\/]*\.)?debian\.org(\/|[ \t]|$)/) debian = 1
                        if (field == "signed-by" && line ~ /debian-archive-keyring/) debian = 1
                        out = out line "\n"
                    }
                    if (deb && debian && !off) printf "Types: deb-src\n%s\n", out
                }' "$file"
            ;;
        *)
            # One line each: deb [options] URI suite component...
            awk '$1 == "deb" {
                    options = ""; n = 2
                    if ($2 ~ /^\[/) {
                        while (n <= NF) { options = options " " $n; if ($n ~ /\]$/) { n++; break }; n++ }
                    }
                    uri = $n; suite = $(n + 1); components = ""
                    for (i = n + 2; i <= NF; i++) { if ($i ~ /^#/) break; components = components " " $i }
                    keyring = ""
                    if (match(options, /signed-by=[^] \t]+/)) keyring = substr(options, RSTART + 10, RLENGTH - 10)
                    if (uri !~ /:\/\/([^\/]*\.)?debian\.org(\/|$)/ && keyring !~ /debian-archive-keyring/) next
                    printf "Types: deb-src\nURIs: %s\nSuites: %s\n", uri, suite
                    if (components != "") printf "Components:%s\n", components
                    if (keyring != "") printf "Signed-By: %s\n", keyring
                    printf "\n"
                }' "$file"
            ;;
        esac
    done
}

# True when apt knows the source package named: source_known PACKAGE
# (grep reads to the end: with pipefail, one that quits early would fail
# the pipe through apt-cache's broken pipe).
source_known() {
    apt-cache showsrc "$1" 2>/dev/null | grep "^Package: $1\$" >/dev/null
}

# Makes a source package reachable: when apt has no deb-src entry for it,
# one for this machine's own Debian archive is added in
# /etc/apt/sources.list.d/leto-invite-src.sources. ensure_source_entry
# PACKAGE [WHO] (WHO names the script in its messages).
ensure_source_entry() {
    local package="$1" who="${2:-web}"
    source_known "$package" && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    # Source entries that apt has not read yet.
    if grep -qsE '^[[:space:]]*deb-src[[:space:]]|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources; then
        $sudo apt-get update -qq
        source_known "$package" && return 0
    fi
    local entry=/etc/apt/sources.list.d/leto-invite-src.sources stanzas
    stanzas="$(debian_source_stanzas /etc/apt)"
    if [ -z "$stanzas" ]; then
        echo "$who: no Debian archive among apt's sources (/etc/apt/sources.list, /etc/apt/sources.list.d/):" \
            "add a deb-src entry that has $package, then run this again" >&2
        return 1
    fi
    echo "Adding source packages from this machine's Debian archive: $entry"
    printf '# Added by leto-invite scripts/%s: the source packages it builds from.\n%s\n' "$who" "$stanzas" |
        $sudo tee "$entry.new" >/dev/null
    $sudo mv "$entry.new" "$entry"
    $sudo apt-get update -qq
    if ! source_known "$package"; then
        echo "$who: apt still knows no source package $package (see $entry)" >&2
        return 1
    fi
}

# A Debian source package, unpacked once per version under the folder
# given; prints the folder it is in. debian_source PACKAGE WORK [WHO
# [FALLBACK]]: FALLBACK is the version tried with, built when the newest
# apt knows cannot be fetched (a security upload missing from a mirror).
debian_source() {
    local package="$1" work="$2" who="${3:-web}" fallback="${4:-}"
    mkdir -p "$work"
    ensure_source_entry "$package" "$who" >&2 || return 1
    local said folder
    if said="$(unpacked_source "$package" "$package" "$work" "$who")"; then
        printf '%s\n' "$said" | tail -n 1
        return 0
    fi
    if [ -z "$fallback" ]; then
        printf '%s\n' "$said" >&2
        return 1
    fi
    echo "$who: the newest $package cannot be fetched here; building $fallback, the version this was tried with" >&2
    folder="$(unpacked_source "$package" "$package=$fallback" "$work" "$who")" || return 1
    printf '%s\n' "$folder" | tail -n 1
}

# unpacked_source PACKAGE REQUEST WORK WHO: fetches and unpacks what apt
# gives for REQUEST (PACKAGE or PACKAGE=VERSION) unless it is unpacked
# already; its last line is the folder.
unpacked_source() {
    local package="$1" request="$2" work="$3" who="$4"
    # The version apt would fetch (it names no file already in the folder).
    local dsc empty
    empty="$(mktemp -d)"
    dsc="$(cd "$empty" && apt-get source --print-uris "$request" 2>/dev/null |
        sed -n "s/^'[^']*' \(${package}_[^ ]*\.dsc\) .*/\1/p")"
    rmdir "$empty"
    if [ -z "$dsc" ]; then
        echo "$who: apt-get source finds no $request .dsc"
        return 1
    fi
    local version="${dsc#"${package}"_}"
    version="${version%.dsc}"
    local upstream="${version%-*}"
    local folder="$work/$package-$upstream"
    if [ ! -f "$folder/.unpacked-$version" ]; then
        echo "Unpacking Debian's $package $version into $work" >&2
        rm -rf "$folder"
        # Their chatter only when it fails: apt has checked the files
        # against its signed index, so dpkg-source's missing keyring for
        # the maintainer's signature is no matter.
        local said
        if ! said="$(cd "$work" && apt-get source --download-only -qq "$request" 2>&1 &&
            dpkg-source -x "$dsc" "$package-$upstream" 2>&1)"; then
            echo "$said"
            echo "$who: could not fetch and unpack $package's source into $work"
            return 1
        fi
        touch "$folder/.unpacked-$version"
    fi
    echo "$folder"
}

# Debian's libopenmpt source for the page, under build-web/libopenmpt-src/.
openmpt_source() {
    debian_source libopenmpt "$ROOT/build-web/libopenmpt-src" web
}

# The page in two stages: the data, the music and the preview's picture and
# icon from build/ (native), then build-web/ with emscripten: build_web
# [cmake-options...] builds the site (build-web/site/) and the page as one
# file (build-web/leto-invite.html); the tests are built by `cmake --build build-web`.
build_web() {
    configure_project
    cmake --build "$ROOT/build" --target invite_program music screenshot icongen
    local source node
    source="$(openmpt_source)"
    node="$(command -v node || command -v nodejs)"
    # Debian's emscripten takes acorn from Debian's node modules, which a
    # node from elsewhere does not search; emcmake's own node flag is one
    # node 20 refuses, and the loader must not use node's fetch.
    NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}" emcmake cmake -S "$ROOT" -B "$ROOT/build-web" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DINVITE_NATIVE_BUILD="$ROOT/build" -DINVITE_OPENMPT_SOURCE="$source" \
        "-DCMAKE_CROSSCOMPILING_EMULATOR=$node;--no-experimental-fetch" "$@" >/dev/null
    cmake --build "$ROOT/build-web" --target site single_file
}
