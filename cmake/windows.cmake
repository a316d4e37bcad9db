# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix
# thread variant, for std::thread). The libraries built from Debian's
# source packages sit in INVITE_WINDOWS_PREFIX; scripts/windows sets it.
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows.cmake \
#     -DINVITE_WINDOWS_PREFIX=build-windows/prefix -DINVITE_NATIVE_BUILD=build
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(INVITE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${INVITE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${INVITE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${INVITE_MINGW}-windres)
set(CMAKE_AR ${INVITE_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${INVITE_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_STRIP ${INVITE_MINGW}-strip CACHE FILEPATH "")

# try_compile's projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES INVITE_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${INVITE_MINGW})
if(INVITE_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${INVITE_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static, so that the program needs no DLL beyond Windows' own;
# no time stamp in the PE header, so that a rebuild gives the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

# The tests run under wine.
find_program(INVITE_WINE NAMES wine)
if(INVITE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${INVITE_WINE})
endif()
