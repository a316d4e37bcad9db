# The install: the program, its music, a launcher that runs it in a folder
# of the user's own, a desktop entry and an icon drawn from the logo.
#
#   cmake --install BUILD [--prefix PREFIX]      (DESTDIR is honoured)
#
#   bin/invite                          the program; runs in the current folder
#   bin/leto-invite                     the launcher: runs it in the user's folder
#   share/leto-invite/skyg1az.mod       the music, copied to that folder unless the user put one there
#   share/man/man6/invite.6.gz, leto-invite.6.gz   their manual pages
#   share/applications/leto-invite.desktop
#   share/icons/hicolor/SIZExSIZE/apps/leto-invite.png   16 to 256 px
include(GNUInstallDirs)

# The icons, from the picture and palette the program embeds, at the sizes
# menus and docks ask for.
add_executable(icongen ${CMAKE_SOURCE_DIR}/tools/icongen.cpp)
target_link_libraries(icongen PRIVATE PkgConfig::PNG)
set(INVITE_ICON_SIZES 16 24 32 48 64 128 256)
set(INVITE_ICONS)
foreach(size ${INVITE_ICON_SIZES})
  set(icon ${CMAKE_BINARY_DIR}/install/icons/${size}/leto-invite.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/install/icons/${size}
    COMMAND icongen ${DATA_OUT}/picture.bin ${DATA_OUT}/palette.bin ${size} ${icon}
    DEPENDS icongen ${DATA_OUT}/picture.bin ${DATA_OUT}/palette.bin
    COMMENT "Drawing the ${size} px icon from the logo")
  list(APPEND INVITE_ICONS ${icon})
endforeach()
add_custom_target(icon ALL DEPENDS ${INVITE_ICONS})

# The launcher finds the music from where it is installed, so that a
# DESTDIR tree or a moved prefix still works.
file(RELATIVE_PATH INVITE_BIN_TO_DATA
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/leto-invite)
# Its --help is the manual page's text, which is made at build time.
configure_file(${CMAKE_CURRENT_LIST_DIR}/leto-invite.sh.in ${CMAKE_BINARY_DIR}/install/leto-invite.in @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/install/leto-invite
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${CMAKE_BINARY_DIR}/install/leto-invite.in
    -DHELP=${MANUAL_OUT}/leto-invite.help -DOUTPUT=${CMAKE_BINARY_DIR}/install/leto-invite
    -P ${CMAKE_CURRENT_LIST_DIR}/launcher_help.cmake
  DEPENDS ${CMAKE_BINARY_DIR}/install/leto-invite.in ${MANUAL_OUT}/leto-invite.help
    ${CMAKE_CURRENT_LIST_DIR}/launcher_help.cmake
  COMMENT "Writing the launcher")
# The manual pages, compressed as Debian has them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(INVITE_MANUAL_PAGES)
foreach(page invite leto-invite)
  add_custom_command(OUTPUT ${MANUAL_OUT}/${page}.6.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${MANUAL_OUT}/${page}.6 > ${MANUAL_OUT}/${page}.6.gz
    DEPENDS ${MANUAL_OUT}/${page}.6
    COMMENT "Compressing ${page}(6)")
  list(APPEND INVITE_MANUAL_PAGES ${MANUAL_OUT}/${page}.6.gz)
endforeach()
add_custom_target(launcher ALL DEPENDS ${CMAKE_BINARY_DIR}/install/leto-invite ${INVITE_MANUAL_PAGES})

# The compiler's name in .comment is of no use in the program (dh_strip
# takes it out of Debian's own packages too).
add_custom_command(TARGET invite POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:invite>)
install(TARGETS invite RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_BINARY_DIR}/install/leto-invite DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/run/skyg1az.mod DESTINATION ${CMAKE_INSTALL_DATADIR}/leto-invite)
install(FILES ${INVITE_MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The desktop entry is written at install time, when the prefix is known
# (--prefix); see desktop_entry.cmake.
install(CODE "set(INVITE_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
set(INVITE_APPLICATIONS [[${CMAKE_INSTALL_DATADIR}/applications]])
set(INVITE_STAGING [[${CMAKE_BINARY_DIR}/install]])")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake)
foreach(size ${INVITE_ICON_SIZES})
  install(FILES ${CMAKE_BINARY_DIR}/install/icons/${size}/leto-invite.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
