# The page: the same program and virtual PC compiled to WebAssembly with
# emscripten, behind the web host (src/host/web/). Configured with emcmake
# by scripts/web, in two stages: the data generators run natively, so the
# embedded data and the music come from a native build folder; libopenmpt
# is built here from Debian's source package.
#
#   emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
#     -DINVITE_NATIVE_BUILD=build -DINVITE_OPENMPT_SOURCE=build-web/libopenmpt-src/libopenmpt-0.6.9 \
#     "-DCMAKE_CROSSCOMPILING_EMULATOR=node;--no-experimental-fetch"
#
# Included before the program, for libopenmpt and the data; after it the
# top-level file calls invite_web_targets() for the host, the page, the
# site folder and the tests under node.

set(INVITE_NATIVE_BUILD "" CACHE PATH "A native build folder: its data/*.cpp and run/skyg1az.mod go into the page")
set(INVITE_OPENMPT_SOURCE "" CACHE PATH "Debian's libopenmpt source package, unpacked (dpkg-source -x)")
# By default the source archive a release publishes beside the page, named
# for this version. The default follows the version in an existing build
# folder; a value set by hand stays. A folder configured before the default
# was recorded holds a name of that form, which is a default too.
set(url_default "leto-invite-${PROJECT_VERSION}-src.tar.gz")
if(NOT DEFINED CACHE{INVITE_SOURCE_URL}
   OR "$CACHE{INVITE_SOURCE_URL}" STREQUAL "$CACHE{INVITE_SOURCE_URL_DEFAULT}"
   OR (NOT DEFINED CACHE{INVITE_SOURCE_URL_DEFAULT} AND "$CACHE{INVITE_SOURCE_URL}" MATCHES "^leto-invite-[0-9.]+-src\\.tar\\.gz$"))
  set(INVITE_SOURCE_URL "${url_default}" CACHE STRING "Where the page's link to the source points" FORCE)
endif()
set(INVITE_SOURCE_URL_DEFAULT "${url_default}" CACHE INTERNAL "The default INVITE_SOURCE_URL follows")
# Where the site is published (ending in /), for the preview's picture: link
# previews want it absolute. Empty: said relative to the page.
set(INVITE_PAGE_URL "" CACHE STRING "The site's address, ending in /, for og:image (empty: relative)")
option(INVITE_WEB_SIMD "Compile with WebAssembly SIMD (the transform's SSE2 path)" OFF)
option(INVITE_WEB_LTO "Link-time optimisation across the program and libopenmpt" ON)

foreach(folder INVITE_NATIVE_BUILD INVITE_OPENMPT_SOURCE)
  if(NOT ${folder})
    message(FATAL_ERROR "The web build needs -D${folder}=...: bash scripts/web sets it up")
  endif()
  get_filename_component(${folder} "${${folder}}" ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
endforeach()
if(NOT EXISTS ${INVITE_NATIVE_BUILD}/run/skyg1az.mod)
  message(FATAL_ERROR "${INVITE_NATIVE_BUILD} has no run/skyg1az.mod: build the native stage first "
    "(cmake --build ${INVITE_NATIVE_BUILD} --target invite music)")
endif()
foreach(tool screenshot icongen)
  if(NOT EXISTS ${INVITE_NATIVE_BUILD}/${tool})
    message(FATAL_ERROR "${INVITE_NATIVE_BUILD} has no ${tool}, which draws the site's preview: "
      "cmake --build ${INVITE_NATIVE_BUILD} --target screenshot icongen")
  endif()
endforeach()
if(NOT EXISTS ${INVITE_OPENMPT_SOURCE}/Makefile.am OR NOT EXISTS ${INVITE_OPENMPT_SOURCE}/libopenmpt/libopenmpt.hpp)
  message(FATAL_ERROR "${INVITE_OPENMPT_SOURCE} is not libopenmpt's source (no Makefile.am, no libopenmpt/libopenmpt.hpp)")
endif()

# Node runs what runs outside the browser. Under node 18 (Debian 12's) and
# newer, emscripten's loader must not take node's own fetch for the wasm
# file; and emcmake's default emulator flag is refused by node 20.
find_program(INVITE_NODE NAMES node nodejs REQUIRED)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR OR CMAKE_CROSSCOMPILING_EMULATOR MATCHES "--experimental-wasm-threads")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${INVITE_NODE} --no-experimental-fetch CACHE STRING "Runs the wasm programs" FORCE)
endif()

# Debian's emscripten runs acorn from Debian's node modules at link time,
# which a node from elsewhere does not search.
if(EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()

# Exceptions as JavaScript exceptions: the program ends by throwing across
# its waits, and wasm exceptions do not survive ASYNCIFY here.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# Measured on the 3D frame: link-time optimisation makes it about 5 %
# faster for 2 % more gzipped wasm; SIMD gains under 1 % for 5 % more, and
# browsers without wasm SIMD (Safari before 16.4) could not run the page.
if(INVITE_WEB_SIMD)
  add_compile_options(-msimd128 -msse2)
endif()
if(INVITE_WEB_LTO)
  add_compile_options(-flto)
  add_link_options(-flto)
endif()
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

# --- libopenmpt ---------------------------------------------------------------

# The library's sources, as its Makefile.am lists them for
# libopenmpt_la_SOURCES. Only the unconditional part is read: what sits
# under an `if` is optional (tests, examples, audio outputs).
function(invite_makefile_sources makefile variable out)
  file(STRINGS ${makefile} lines)
  set(depth 0)
  set(known "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^if[ \t]")
      math(EXPR depth "${depth} + 1")
    elseif(line MATCHES "^endif")
      math(EXPR depth "${depth} - 1")
    elseif(depth EQUAL 0 AND line MATCHES "^([A-Za-z0-9_]+)[ \t]*(\\+?=)[ \t]*(.*)$")
      set(name ${CMAKE_MATCH_1})
      string(STRIP "${CMAKE_MATCH_3}" value)
      separate_arguments(words UNIX_COMMAND "${value}")
      if(CMAKE_MATCH_2 STREQUAL "=" OR NOT name IN_LIST known)
        set(mk_${name} "")
        list(APPEND known ${name})
      endif()
      list(APPEND mk_${name} ${words})
    endif()
  endforeach()
  # $(NAME) stands for that variable's words; an unknown one for nothing.
  set(pending ${mk_${variable}})
  set(sources "")
  set(rounds 0)
  while(pending)
    list(POP_FRONT pending word)
    if(word MATCHES "^\\$\\(([A-Za-z0-9_]+)\\)$")
      math(EXPR rounds "${rounds} + 1")
      if(rounds GREATER 1000)
        message(FATAL_ERROR "${makefile}: ${variable} does not expand to an end")
      endif()
      list(PREPEND pending ${mk_${CMAKE_MATCH_1}})
    elseif(word MATCHES "\\.cpp$")
      list(APPEND sources ${word})
    endif()
  endwhile()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

invite_makefile_sources(${INVITE_OPENMPT_SOURCE}/Makefile.am libopenmpt_la_SOURCES OPENMPT_SOURCES)
list(LENGTH OPENMPT_SOURCES OPENMPT_SOURCE_COUNT)
if(OPENMPT_SOURCE_COUNT LESS 10)
  message(FATAL_ERROR "${INVITE_OPENMPT_SOURCE}/Makefile.am lists only ${OPENMPT_SOURCE_COUNT} library sources")
endif()
list(TRANSFORM OPENMPT_SOURCES PREPEND ${INVITE_OPENMPT_SOURCE}/)

# The version its configure.ac defines, so that the library knows its own.
file(STRINGS ${INVITE_OPENMPT_SOURCE}/configure.ac OPENMPT_DEFINES REGEX "^AC_DEFINE\\(\\[MPT_(SVNURL|SVNVERSION|SVNDATE|PACKAGE)\\]")
set(OPENMPT_VERSION_DEFINES "")
foreach(line IN LISTS OPENMPT_DEFINES)
  if(line MATCHES "^AC_DEFINE\\(\\[([A-Z_]+)\\], \\[([^]]*)\\]")
    list(APPEND OPENMPT_VERSION_DEFINES "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
  endif()
endforeach()

add_library(invite_openmpt STATIC ${OPENMPT_SOURCES})
set_target_properties(invite_openmpt PROPERTIES CXX_STANDARD 17 COMPILE_WARNING_AS_ERROR OFF)
target_compile_definitions(invite_openmpt PRIVATE LIBOPENMPT_BUILD ${OPENMPT_VERSION_DEFINES})
target_include_directories(invite_openmpt PRIVATE ${INVITE_OPENMPT_SOURCE}/build/svn_version ${INVITE_OPENMPT_SOURCE}
  ${INVITE_OPENMPT_SOURCE}/src ${INVITE_OPENMPT_SOURCE}/common)
# Not our code: its warnings are its maintainers'. Its source paths (in its
# assertions' messages) are said from its own root, so that the page is
# the same byte for byte wherever it is built.
target_compile_options(invite_openmpt PRIVATE -w -ffile-prefix-map=${INVITE_OPENMPT_SOURCE}/=)
# Users see only its public headers, as <libopenmpt/...>.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/include/openmpt)
file(CREATE_LINK ${INVITE_OPENMPT_SOURCE}/libopenmpt ${CMAKE_BINARY_DIR}/include/openmpt/libopenmpt SYMBOLIC)
target_include_directories(invite_openmpt SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/include/openmpt)
set(INVITE_OPENMPT invite_openmpt)

# --- the embedded data, made by the native build --------------------------------

file(GLOB INVITE_DATA_SOURCES CONFIGURE_DEPENDS ${INVITE_NATIVE_BUILD}/data/*.cpp)
if(NOT INVITE_DATA_SOURCES)
  message(FATAL_ERROR "${INVITE_NATIVE_BUILD}/data has no generated sources: build the native stage first")
endif()

# --- after the program: the host, the page, the site, the tests ---------------

if(BUILD_TESTING)
  enable_testing()
endif()

function(invite_web_targets)
  # What both hosts share, and the web host on top of it.
  file(GLOB HOST_COMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/common/*.cpp)
  add_library(invite_host_common STATIC ${HOST_COMMON_SOURCES})
  target_include_directories(invite_host_common PUBLIC ${CMAKE_BINARY_DIR}/include/host)
  target_link_libraries(invite_host_common PUBLIC invite_program PRIVATE invite_openmpt)
  file(GLOB WEB_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/web/*.cpp)
  list(FILTER WEB_HOST_SOURCES EXCLUDE REGEX ".*/web_main\\.cpp$")
  add_library(invite_web_host STATIC ${WEB_HOST_SOURCES})
  target_link_libraries(invite_web_host PUBLIC invite_host_common PRIVATE invite_openmpt)

  set(site ${CMAKE_BINARY_DIR}/site)
  set(web ${CMAKE_SOURCE_DIR}/src/host/web)
  add_executable(invite_page ${web}/web_main.cpp)
  target_link_libraries(invite_page PRIVATE invite_web_host)
  set_target_properties(invite_page PROPERTIES OUTPUT_NAME invite SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${site}
    LINK_DEPENDS ${web}/page.js)
  # libopenmpt never waits, so the unwinding ASYNCIFY adds for the waits
  # is left out of it: its functions, its templates' (named after their
  # return types) and the standard library's made for its types. Nothing
  # of ours is named in its inner namespaces.
  target_link_options(invite_page PRIVATE
    -sASYNCIFY "-sASYNCIFY_REMOVE=openmpt::*,*OpenMPT::*,*mpt::mpt_libopenmpt::*"
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sENVIRONMENT=web
    -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_inviteScanCodeFor,_inviteViewGeometry
    --pre-js ${web}/page.js)

  # The page's link to the source and its own address go into attributes: escaped.
  invite_html_attribute(url "${INVITE_SOURCE_URL}")
  invite_html_attribute(page_url "${INVITE_PAGE_URL}")
  file(READ ${web}/page.html page)
  string(REPLACE "@INVITE_SOURCE_URL@" "${url}" page "${page}")
  string(REPLACE "@INVITE_PAGE_URL@" "${page_url}" page "${page}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${web}/page.html)
  # Rewritten only when it changes, so that a reconfigure touches nothing.
  set(written "")
  if(EXISTS ${site}/index.html)
    file(READ ${site}/index.html written)
  endif()
  if(NOT written STREQUAL page)
    file(WRITE ${site}/index.html "${page}")
  endif()

  set(copied "")
  foreach(file ${web}/invite-worklet.js ${INVITE_NATIVE_BUILD}/run/skyg1az.mod)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${site}/${name}
      COMMAND ${CMAKE_COMMAND} -E copy ${file} ${site}/${name}
      DEPENDS ${file}
      COMMENT "Copying ${name} into the site")
    list(APPEND copied ${site}/${name})
  endforeach()
  # A link's preview: the title page three seconds in, as the screenshot
  # tool draws it, and the logo's icon, both from the native build's tools.
  set(shots ${CMAKE_BINARY_DIR}/preview)
  add_custom_command(OUTPUT ${site}/preview.png
    COMMAND ${INVITE_NATIVE_BUILD}/screenshot --seed 12:00:00.00 --clock 165 ${shots} 0
    COMMAND ${CMAKE_COMMAND} -E copy ${shots}/page00.png ${site}/preview.png
    DEPENDS ${INVITE_NATIVE_BUILD}/screenshot
    COMMENT "Drawing the title page for the site's preview")
  add_custom_command(OUTPUT ${site}/icon.png
    COMMAND ${INVITE_NATIVE_BUILD}/icongen ${INVITE_NATIVE_BUILD}/data/picture.bin
      ${INVITE_NATIVE_BUILD}/data/palette.bin 128 ${site}/icon.png
    DEPENDS ${INVITE_NATIVE_BUILD}/icongen ${INVITE_NATIVE_BUILD}/data/picture.bin
      ${INVITE_NATIVE_BUILD}/data/palette.bin
    COMMENT "Drawing the site's icon from the logo")
  list(APPEND copied ${site}/preview.png ${site}/icon.png)
  add_custom_target(site ALL DEPENDS ${copied} invite_page)

  # The page as one file that runs from disk, beside the site (whose files
  # a browser caches apart): `cmake --build build-web --target single_file`.
  set(single ${CMAKE_BINARY_DIR}/leto-invite.html)
  add_custom_command(OUTPUT ${single}
    COMMAND ${INVITE_NODE} ${CMAKE_SOURCE_DIR}/tools/web/single_file.js ${site} ${single}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/web/single_file.js ${site}/index.html ${copied} invite_page
    COMMENT "Making the page as one file")
  add_custom_target(single_file ALL DEPENDS ${single})
  # After everything the site holds (an icon it takes inline included).
  add_dependencies(single_file site)

  if(BUILD_TESTING)
    invite_web_tests()
  endif()
endfunction()

# VAR: TEXT escaped for an HTML attribute. Each replacement is spelt out:
# as list items the entities would lose their semicolons.
function(invite_html_attribute var text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "'" "&#39;" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# The program's and the virtual PC's tests under node, reading the source
# tree (golden images, modules) through node's file system.
function(invite_web_tests)
  invite_gtest_from_source(invite_web_gtest)

  # The program's and the virtual PC's tests, and the host's of its common
  # room: those that include nothing of the desktop host, the offline
  # tools or libpng and start no process; with the support code, which
  # builds for both.
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  foreach(folder platform machine shell backdrop pager render3d sound host capture)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*_test.cpp)
    foreach(test ${found})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${test})
      file(STRINGS ${test} desktop REGEX "^#include [<\"](host/desktop/|capture/|SDL|png\\.h|spawn\\.h)")
      file(STRINGS ${test} common REGEX "^#include \"host/common/")
      if(NOT desktop AND (common OR NOT folder MATCHES "^(host|capture)$"))
        list(APPEND sources ${test})
      endif()
    endforeach()
  endforeach()
  add_executable(invite_tests ${sources})
  target_include_directories(invite_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(invite_tests PRIVATE invite_host_common invite_openmpt invite_web_gtest)
  target_compile_definitions(invite_tests PRIVATE
    INVITE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" INVITE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_options(invite_tests PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1)
  set_target_properties(invite_tests PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  # Left out here: a FIFO that a second thread would wait on (no threads
  # in this build, and no FIFOs behind a page).
  set(not_here DosFileService.NoPlainFileUnderTheNameIsAccessDeniedWithoutWaiting)
  list(JOIN not_here ":" not_here)
  add_test(NAME wasm.invite_tests
    COMMAND ${INVITE_NODE} --no-experimental-fetch $<TARGET_FILE:invite_tests> --gtest_brief=1
      --gtest_filter=-${not_here}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  # The worklet's ring, its class run under node.
  add_test(NAME web.worklet
    COMMAND ${INVITE_NODE} ${CMAKE_SOURCE_DIR}/tests/web/worklet_test.js ${CMAKE_SOURCE_DIR}/src/host/web/invite-worklet.js)
  # The page as one file, made from stand-in sites.
  add_test(NAME web.single_file
    COMMAND ${INVITE_NODE} ${CMAKE_SOURCE_DIR}/tests/web/single_file_test.js ${CMAKE_SOURCE_DIR}/tools/web/single_file.js)
endfunction()

# The frame timing of bench/, as a page of its own beside the site.
include(${CMAKE_SOURCE_DIR}/bench/web_bench.cmake)
