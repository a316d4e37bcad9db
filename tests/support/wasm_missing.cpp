// Emscripten's C library declares mount() and umount2() but has neither:
// in the WebAssembly build the tests that try them are refused, as an
// unprivileged user is, and skip.
#if defined(__EMSCRIPTEN__)
#include <sys/mount.h>

#include <cerrno>

extern "C" int mount(const char*, const char*, const char*, unsigned long, const void*) {
    errno = EPERM;
    return -1;
}

extern "C" int umount2(const char*, int) {
    errno = EPERM;
    return -1;
}
#endif
