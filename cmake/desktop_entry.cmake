# Writes the desktop entry at install time. It names the launcher by its
# full path, since a menu's PATH seldom holds the prefix (/opt/leto/bin).
# DESTDIR is where the files go, not where they run from, so the path
# leaves it out. Set by install.cmake: INVITE_BINDIR, INVITE_APPLICATIONS,
# INVITE_STAGING.
foreach(dir INVITE_BINDIR INVITE_APPLICATIONS)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
set(launcher "${INVITE_BINDIR}/leto-invite")
cmake_path(NORMAL_PATH launcher)

# Exec's quoting: a path holding a reserved character goes in double
# quotes, with backslash, double quote, backquote and dollar escaped.
set(exec "${launcher}")
if(exec MATCHES "[ \t\n\"'\\<>~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  foreach(e "\"" "`" "$")
    string(REPLACE "${e}" "\\${e}" exec "${exec}")
  endforeach()
  set(exec "\"${exec}\"")
endif()
# Then the value's own escapes: every backslash doubled, a newline as \n;
# and % written %%, since it starts a field code.
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\n" "\\n" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")

# Made beside the build under a name of its own, so that two installs from
# one build at once do not take each other's entry.
string(RANDOM LENGTH 12 tag)
set(staging "${INVITE_STAGING}/desktop-${tag}")
file(WRITE "${staging}/leto-invite.desktop" "[Desktop Entry]
Type=Application
Name=LETO 1996 invitation
Comment=The invitation intro of a demo party, with its music
Exec=${exec}
Icon=leto-invite
Terminal=false
Categories=Game;
Keywords=demo;demoscene;intro;invitation;party;tracker;music;
StartupWMClass=leto-invite
")
file(INSTALL DESTINATION "${INVITE_APPLICATIONS}" TYPE FILE
  FILES "${staging}/leto-invite.desktop")
file(REMOVE_RECURSE "${staging}")
