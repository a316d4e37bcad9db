# The deb-src entry scripts/web adds for libopenmpt's source: built from
# apt's deb entries of the Debian archive alone (one-line lists and deb822
# files alike), with their suites, components and keyring, and nothing of
# other archives, disabled entries or comments.
. "$(dirname "$0")/common.sh"
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
. "$ROOT/scripts/deps.sh"

apt_folder() {  # NAME: a fresh apt folder
    rm -rf "$1"
    mkdir -p "$1/sources.list.d"
}
expect_stanzas() {  # FOLDER WHAT, the expected text on standard input
    local got wanted
    got="$(debian_source_stanzas "$1")"
    wanted="$(cat)"
    [ "$got" = "$wanted" ] || fail "$2: got
$got
--- wanted
$wanted"
}

# A Debian container: deb822, the archive and its security archive, with
# comments inside the stanzas; a third-party archive beside them.
apt_folder container
cat > container/sources.list.d/debian.sources << 'EOF'
Types: deb
# http://snapshot.debian.org/archive/debian/20250520T000000Z
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
cat > container/sources.list.d/nodesource.sources << 'EOF'
Types: deb
URIs: https://deb.nodesource.com/node_20.x
Suites: nodistro
Components: main
Architectures: amd64
Signed-By: /usr/share/keyrings/nodesource.gpg
EOF
echo 'deb https://packages.example.com/apt cloud-bookworm main' > container/sources.list.d/cloud.list
expect_stanzas container "deb822 with a third party" << 'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF

# An installed system: one-line sources.list with a mirror, options, a
# commented deb-src and a trailing comment; a disabled deb822 stanza and a
# mirror elsewhere known only by its keyring, with its architectures.
apt_folder installed
cat > installed/sources.list << 'EOF'
# deb-src http://ftp.fr.debian.org/debian/ bookworm main
deb http://ftp.fr.debian.org/debian/ bookworm main non-free-firmware # the installer's
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://security.debian.org/debian-security bookworm-security main
deb [signed-by=/usr/share/keyrings/other.gpg] https://mirror.example.net/debian.org.mirror/ bookworm main
deb https://debian.org.example.net/debian bookworm main
EOF
cat > installed/sources.list.d/local.sources << 'EOF'
Types: deb
URIs: https://mirror.example.org/debian
Suites: bookworm
Components: main contrib
Architectures: amd64 i386
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Enabled: no
EOF
expect_stanzas installed "one-line entries and a mirror by keyring" << 'EOF'
Types: deb-src
URIs: http://ftp.fr.debian.org/debian/
Suites: bookworm
Components: main non-free-firmware

Types: deb-src
URIs: http://security.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: https://mirror.example.org/debian
Suites: bookworm
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF

# Nothing of Debian's: nothing to add.
apt_folder foreign
echo 'deb https://packages.example.com/apt stable main' > foreign/sources.list
expect_stanzas foreign "no Debian archive" < /dev/null
apt_folder empty
expect_stanzas empty "no sources at all" < /dev/null
