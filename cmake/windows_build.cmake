# The Windows build: the program, the desktop host and the tests for
# 64-bit Windows, cross-compiled with cmake/windows.cmake. Set up by
# scripts/windows: SDL2, zlib, libpng and libopenmpt built static from
# Debian's source packages into INVITE_WINDOWS_PREFIX; as for the page,
# the data generators run natively, so the embedded data and the music
# come from a native build folder.
#
# Included before the program; after it the top-level file calls
# invite_windows_targets() for the host, invite.exe, the zip and the tests
# under wine.

set(INVITE_NATIVE_BUILD "" CACHE PATH "A native build folder: its data/*.cpp and run/skyg1az.mod go into the build")
foreach(folder INVITE_NATIVE_BUILD INVITE_WINDOWS_PREFIX)
  if(NOT ${folder})
    message(FATAL_ERROR "The Windows build needs -D${folder}=...: bash scripts/windows sets it up")
  endif()
  get_filename_component(${folder} "${${folder}}" ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
endforeach()
if(NOT EXISTS ${INVITE_NATIVE_BUILD}/run/skyg1az.mod)
  message(FATAL_ERROR "${INVITE_NATIVE_BUILD} has no run/skyg1az.mod: build the native stage first "
    "(cmake --build ${INVITE_NATIVE_BUILD} --target invite_program music icon)")
endif()
enable_language(RC)

# The libraries of the prefix alone, linked static: their pkg-config files'
# private parts too (SDL2's Windows libraries, libpng's zlib).
set(ENV{PKG_CONFIG_LIBDIR} ${INVITE_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
find_package(PkgConfig REQUIRED)
function(invite_static_package name module)
  pkg_check_modules(${name} REQUIRED ${module})
  # main() is the program's own, and the subsystem each exe's: SDL's
  # WinMain wrapper and its -mwindows are left out.
  set(cflags ${${name}_STATIC_CFLAGS_OTHER})
  set(ldflags ${${name}_STATIC_LDFLAGS})
  list(REMOVE_ITEM cflags -Dmain=SDL_main)
  list(REMOVE_ITEM ldflags -lSDL2main -mwindows)
  add_library(PkgConfig::${name} INTERFACE IMPORTED)
  target_include_directories(PkgConfig::${name} SYSTEM INTERFACE ${${name}_STATIC_INCLUDE_DIRS})
  target_compile_options(PkgConfig::${name} INTERFACE ${cflags})
  target_link_libraries(PkgConfig::${name} INTERFACE ${ldflags})
endfunction()
invite_static_package(SDL2 sdl2)
invite_static_package(OPENMPT libopenmpt)
invite_static_package(PNG libpng)
set(INVITE_OPENMPT PkgConfig::OPENMPT)
target_compile_definitions(PkgConfig::SDL2 INTERFACE SDL_MAIN_HANDLED)

# Paths said from the source root, so that the exe is the same byte for
# byte wherever it is built.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${INVITE_NATIVE_BUILD}/=)

file(GLOB INVITE_DATA_SOURCES CONFIGURE_DEPENDS ${INVITE_NATIVE_BUILD}/data/*.cpp)
if(NOT INVITE_DATA_SOURCES)
  message(FATAL_ERROR "${INVITE_NATIVE_BUILD}/data has no generated sources: build the native stage first")
endif()

if(BUILD_TESTING)
  enable_testing()
endif()

function(invite_windows_targets)
  # The desktop host without its terminal (a GUI program has none), and
  # the Windows edge in its place.
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/common/*.cpp
    ${CMAKE_SOURCE_DIR}/src/host/desktop/*.cpp ${CMAKE_SOURCE_DIR}/src/host/windows/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/desktop/(main|terminal)\\.cpp$")
  add_library(invite_host STATIC ${sources})
  target_include_directories(invite_host PUBLIC ${CMAKE_BINARY_DIR}/include/host)
  target_compile_definitions(invite_host PRIVATE INVITE_VERSION="${PROJECT_VERSION}")
  target_link_libraries(invite_host PUBLIC invite_program PkgConfig::SDL2 PkgConfig::PNG PRIVATE PkgConfig::OPENMPT)

  # The exe's icon from the native build's, at the sizes Explorer asks for.
  set(icons "")
  foreach(size 16 24 32 48 64 256)
    list(APPEND icons ${INVITE_NATIVE_BUILD}/install/icons/${size}/leto-invite.png)
  endforeach()
  set(INVITE_ICO ${CMAKE_BINARY_DIR}/invite.ico)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(OUTPUT ${INVITE_ICO}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/windows_icon.py ${INVITE_ICO} ${icons}
    DEPENDS ${icons} ${CMAKE_SOURCE_DIR}/cmake/windows_icon.py
    COMMENT "Packing the exe's icon")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows_resources.rc.in ${CMAKE_BINARY_DIR}/invite.rc @ONLY)
  set_source_files_properties(${CMAKE_BINARY_DIR}/invite.rc PROPERTIES OBJECT_DEPENDS ${INVITE_ICO})

  # A GUI program (no console window of its own), stripped.
  add_executable(invite WIN32 ${CMAKE_SOURCE_DIR}/src/host/desktop/main.cpp ${CMAKE_BINARY_DIR}/invite.rc)
  target_link_libraries(invite PRIVATE invite_host)
  target_link_options(invite PRIVATE -s)
  set_target_properties(invite PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  # The zip a Windows user unpacks anywhere: one folder with the exe, the
  # music, a short README.txt and the libraries' licences (THIRD-PARTY.txt); the same bytes on every build.
  set(name leto-invite-${PROJECT_VERSION}-windows)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows_readme.txt.in ${CMAKE_BINARY_DIR}/README.txt NEWLINE_STYLE CRLF)
  # The licences of the libraries linked into invite.exe, which ask to go
  # with a program built from them (scripts/windows keeps them).
  file(GLOB licences ${INVITE_WINDOWS_PREFIX}/share/licences/*.txt)
  if(NOT licences)
    message(FATAL_ERROR "${INVITE_WINDOWS_PREFIX}/share/licences holds no licences: run scripts/windows")
  endif()
  set(notices "invite.exe holds these libraries, built from Debian's source packages,\nunder their own licences:\n")
  foreach(licence ${licences})
    get_filename_component(library ${licence} NAME_WLE)
    file(READ ${licence} text)
    string(REPLACE "\r" "" text "${text}")
    string(APPEND notices "\n\n==== ${library} ====\n\n${text}")
  endforeach()
  string(REPLACE "\n" "\r\n" notices "${notices}")
  file(WRITE ${CMAKE_BINARY_DIR}/THIRD-PARTY.txt.new "${notices}")
  configure_file(${CMAKE_BINARY_DIR}/THIRD-PARTY.txt.new ${CMAKE_BINARY_DIR}/THIRD-PARTY.txt COPYONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}.zip
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/windows_zip.py ${CMAKE_BINARY_DIR}/${name}.zip ${name}
      $<TARGET_FILE:invite> ${INVITE_NATIVE_BUILD}/run/skyg1az.mod ${CMAKE_BINARY_DIR}/README.txt
      ${CMAKE_BINARY_DIR}/THIRD-PARTY.txt
    DEPENDS invite ${INVITE_NATIVE_BUILD}/run/skyg1az.mod ${CMAKE_BINARY_DIR}/README.txt
      ${CMAKE_BINARY_DIR}/THIRD-PARTY.txt
      ${CMAKE_SOURCE_DIR}/cmake/windows_zip.py
    COMMENT "Packing ${name}.zip")
  add_custom_target(windows_zip ALL DEPENDS ${CMAKE_BINARY_DIR}/${name}.zip)

  if(BUILD_TESTING)
    invite_windows_tests()
  endif()
endfunction()

# The tests that are not POSIX-only, as invite_tests.exe under wine, and
# the intro itself under wine and a virtual X server.
function(invite_windows_tests)
  invite_gtest_from_source(invite_windows_gtest)

  # Left out: the terminal host (none on Windows), what starts processes
  # or mounts file systems, and the data and capture tools' tests (their
  # tools are native).
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  foreach(folder platform machine shell backdrop pager render3d sound host)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*_test.cpp)
    foreach(test ${found})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${test})
      file(STRINGS ${test} posix REGEX "^#include [<\"](host/desktop/terminal\\.h|capture/|spawn\\.h|sys/wait\\.h|sys/mount\\.h|poll\\.h|signal\\.h)")
      if(NOT posix)
        list(APPEND sources ${test})
      endif()
    endforeach()
  endforeach()
  add_executable(invite_tests ${sources})
  target_include_directories(invite_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(invite_tests PRIVATE invite_host PkgConfig::OPENMPT invite_windows_gtest)
  target_compile_definitions(invite_tests PRIVATE
    INVITE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" INVITE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(invite_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  set(wine bash ${CMAKE_SOURCE_DIR}/tests/windows/under_wine.sh ${CMAKE_BINARY_DIR})
  add_test(NAME wine.invite_tests COMMAND ${wine} $<TARGET_FILE:invite_tests> --gtest_brief=1
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  add_test(NAME wine.intro
    COMMAND ${wine} bash ${CMAKE_SOURCE_DIR}/tests/windows/intro.sh $<TARGET_FILE:invite> ${INVITE_NATIVE_BUILD}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(wine.invite_tests wine.intro PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL ON)
endfunction()
