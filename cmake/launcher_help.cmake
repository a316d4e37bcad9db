# cmake -DTEMPLATE=... -DHELP=... -DOUTPUT=... -P launcher_help.cmake:
# the launcher with its --help text put in, executable.
file(READ ${TEMPLATE} launcher)
file(READ ${HELP} help)
string(FIND "${help}" "\nEND_OF_HELP\n" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the help text holds the line that ends it in the launcher")
endif()
string(REPLACE "%LAUNCHER_HELP%" "${help}" launcher "${launcher}")
file(WRITE ${OUTPUT}.tmp "${launcher}")
file(CHMOD ${OUTPUT}.tmp PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
