# The mounts of a root made for a check, for the scripts that run as root
# (tests/web/fresh_root.sh, tests/release/fresh_root.sh): sourced, never run.
# Paths are absolute and canonical, as the kernel lists them, so that what
# was mounted is found again however the folder was named.

# FOLDER: printed absolute, with every link resolved; it must be there.
canonical_folder() {
    local path
    path="$(realpath -e -- "$1")" || return 1
    if [ "$path" = / ]; then
        echo "fresh_root: '$1' is the file system's root" >&2
        return 1
    fi
    printf '%s\n' "$path"
}

# FOLDER: the mount points at or under it, each ended by a NUL, in the
# kernel's order (a mount after the one it stands on). The table writes
# spaces and the like as octal escapes: read back as they are.
mounts_under() {
    local source point rest
    while read -r source point rest; do
        point="$(printf '%b' "$point")"
        if [ "$point" = "$1" ] || [[ "$point" == "$1"/* ]]; then printf '%s\0' "$point"; fi
    done < /proc/self/mounts
}

# FOLDER: takes every mount at or under it off, the topmost first; a busy
# one lazily, which detaches it at once. Fails if any is still there.
unmount_under() {
    local -a points
    local pass i
    for pass in 1 2 3; do
        mapfile -d '' points < <(mounts_under "$1")
        [ ${#points[@]} -gt 0 ] || return 0
        for ((i = ${#points[@]} - 1; i >= 0; i--)); do
            umount -- "${points[i]}" 2> /dev/null || umount -l -- "${points[i]}" 2> /dev/null || true
        done
    done
    mapfile -d '' points < <(mounts_under "$1")
    [ ${#points[@]} -eq 0 ]
}

# FOLDER: removed, without leaving its file system, unless something is
# still mounted under it (a bind of /dev there leads to the real one); then
# it is left for a person to look at, and the call fails.
remove_unless_mounted() {
    local -a left
    mapfile -d '' left < <(mounts_under "$1")
    if [ ${#left[@]} -gt 0 ]; then
        echo "fresh_root: still mounted, so $1 is left as it is: ${left[*]}" >&2
        return 1
    fi
    rm -rf --one-file-system -- "$1"
}
