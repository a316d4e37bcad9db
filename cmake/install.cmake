# The install: the program, its music, a launcher that runs it in a folder
# of the user's own, a desktop entry and an icon drawn from the logo.
#
#   cmake --install BUILD [--prefix PREFIX]      (DESTDIR is honoured)
#
#   bin/invite                          the program; runs in the current folder
#   bin/leto-invite                     the launcher: runs it in the user's folder
#   share/leto-invite/skyg1az.mod       the music, copied to that folder on first run
#   share/applications/leto-invite.desktop
#   share/icons/hicolor/128x128/apps/leto-invite.png
include(GNUInstallDirs)

# The icon, from the picture and palette the program embeds.
add_executable(icongen ${CMAKE_SOURCE_DIR}/tools/icongen.cpp)
target_link_libraries(icongen PRIVATE PkgConfig::PNG)
set(INVITE_ICON ${CMAKE_BINARY_DIR}/install/leto-invite.png)
add_custom_command(OUTPUT ${INVITE_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/install
  COMMAND icongen ${DATA_OUT}/picture.bin ${DATA_OUT}/palette.bin 128 ${INVITE_ICON}
  DEPENDS icongen ${DATA_OUT}/picture.bin ${DATA_OUT}/palette.bin
  COMMENT "Drawing the icon from the logo")
add_custom_target(icon ALL DEPENDS ${INVITE_ICON})

# The launcher finds the music from where it is installed, so that a
# DESTDIR tree or a moved prefix still works.
file(RELATIVE_PATH INVITE_BIN_TO_DATA
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/leto-invite)
file(WRITE ${CMAKE_BINARY_DIR}/install/leto-invite
"#!/bin/sh
# Runs the LETO 1996 invitation in the user's own folder, which holds its
# music and its sound settings (MIDAS.CFG): the first run asks for the
# sound card in the window, later runs remember the answer.
set -e
here=\"$(dirname \"$(readlink -f \"$0\")\")\"
music=\"$here/${INVITE_BIN_TO_DATA}/skyg1az.mod\"
folder=\"\${XDG_DATA_HOME:-\$HOME/.local/share}/leto-invite\"
if [ \"$#\" -gt 0 ]; then
    echo \"leto-invite: takes no arguments; the settings are INVITE_* variables (see the README)\" >&2
fi
mkdir -p \"$folder\"
# The music as installed: copied again when the install has a newer one.
if ! cmp -s \"$music\" \"$folder/skyg1az.mod\"; then
    cp \"$music\" \"$folder/skyg1az.mod.new\"
    mv \"$folder/skyg1az.mod.new\" \"$folder/skyg1az.mod\"
fi
cd \"$folder\"
exec \"$here/invite\"
")
file(WRITE ${CMAKE_BINARY_DIR}/install/leto-invite.desktop
"[Desktop Entry]
Type=Application
Name=LETO 1996 invitation
Comment=The invitation intro of a demo party, with its music
Exec=leto-invite
Icon=leto-invite
Terminal=false
Categories=Game;
")

install(TARGETS invite RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_BINARY_DIR}/install/leto-invite DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/run/skyg1az.mod DESTINATION ${CMAKE_INSTALL_DATADIR}/leto-invite)
install(FILES ${CMAKE_BINARY_DIR}/install/leto-invite.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${INVITE_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
