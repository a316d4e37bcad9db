# The Debian package, made by CPack from the install rules with /usr as the
# prefix (scripts/release makes it; the version is the project's):
#
#   cpack --config BUILD/CPackConfig.cmake -B OUTPUT   ->  leto-invite_VERSION_amd64.deb
#
# The release configures its build with -DCMAKE_INSTALL_BINDIR=games, since
# Debian keeps the programs of a package in section games in /usr/games.
# Besides what install.cmake puts there, the package has its copyright and
# changelog in share/doc/leto-invite/, as Debian asks of every package, and
# the README.

set(INVITE_PACKAGE_DOC ${CMAKE_INSTALL_DATADIR}/doc/leto-invite)
set(INVITE_MAINTAINER "LETO invitation team <invite@leto.invalid>")

# The changelog's date is the release's: SOURCE_DATE_EPOCH when configured
# (string(TIMESTAMP) follows it), so that a rerun on the same commit gives
# the same package.
string(TIMESTAMP INVITE_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_BINARY_DIR}/package/changelog > ${CMAKE_BINARY_DIR}/package/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
# The copyright file names the package's paths: the program under /usr.
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  file(RELATIVE_PATH INVITE_PACKAGE_BINDIR /usr "${CMAKE_INSTALL_BINDIR}")
else()
  set(INVITE_PACKAGE_BINDIR "${CMAKE_INSTALL_BINDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_BINARY_DIR}/package/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
  ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${INVITE_PACKAGE_DOC})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME leto-invite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "LETO invitation team")
set(CPACK_PACKAGE_CONTACT "${INVITE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "invitation intro of the LETO 1996 demo party")
set(CPACK_PACKAGE_DESCRIPTION "The invitation of a 1996 demo party as its intro showed it on MS-DOS: the
text paged in its own bitmap font over a grainy backdrop and a logo strip,
two texture-mapped objects spinning in the lower half, its own tracker
music, and a credits screen on exit.

The intro runs on a small virtual PC of its own (timer chip, interrupt
controller, VGA, BIOS, DOS, Sound Blaster and UltraSound), shown in a
window or, without a display, in the terminal. The launcher leto-invite
keeps the music and the sound settings in the user's own folder.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${INVITE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
# DEB installs under DESTDIR with this prefix itself, so the desktop entry
# names /usr/.../leto-invite, not CPack's staging folder.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The source is released as `git archive` has it; the package_source
# target at least leaves out the build folders and the release.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/dist/")
include(CPack)
