# The manual pages invite(6) and leto-invite(6) and the two --help texts,
# each pair from one source in docs/manual/ (tools/mangen.cpp), so that
# they cannot disagree: invite's help is compiled in, the launcher's goes
# into its script (cmake/install.cmake). The page's date is the release's
# (SOURCE_DATE_EPOCH, which string(TIMESTAMP) follows).
add_executable(mangen ${CMAKE_SOURCE_DIR}/tools/mangen.cpp)
set(MANUAL_OUT ${CMAKE_BINARY_DIR}/manual)
file(MAKE_DIRECTORY ${MANUAL_OUT})
string(TIMESTAMP INVITE_MANUAL_DATE "%Y-%m-%d" UTC)
foreach(page invite leto-invite)
  add_custom_command(OUTPUT ${MANUAL_OUT}/${page}.6 ${MANUAL_OUT}/${page}.help
    COMMAND mangen ${CMAKE_SOURCE_DIR}/docs/manual/${page}.txt ${PROJECT_VERSION} ${INVITE_MANUAL_DATE}
      ${MANUAL_OUT}/${page}.6 ${MANUAL_OUT}/${page}.help
    DEPENDS mangen ${CMAKE_SOURCE_DIR}/docs/manual/${page}.txt ${CMAKE_SOURCE_DIR}/docs/manual/invite.txt
    COMMENT "Writing the manual page and the help of ${page}")
endforeach()
embed_binary(inviteHelp ${MANUAL_OUT}/invite.help)
