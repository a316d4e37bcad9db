# The invitation text, embedded as it is once doccheck has made sure the
# pager can show every line of it with our font.
set(DOCUMENT_SOURCE ${CMAKE_SOURCE_DIR}/src/data/invitation.txt)
add_executable(doccheck ${CMAKE_SOURCE_DIR}/tools/doccheck.cpp)
target_include_directories(doccheck PRIVATE ${CMAKE_SOURCE_DIR}/src)  # the glyph map
add_custom_command(OUTPUT ${DATA_OUT}/invitation.checked
  COMMAND doccheck ${DATA_OUT}/font.bin ${DOCUMENT_SOURCE} ${DATA_OUT}/invitation.checked
  DEPENDS doccheck ${DATA_OUT}/font.bin ${DOCUMENT_SOURCE}
  COMMENT "Checking invitation.txt")
embed_binary(documentText ${DOCUMENT_SOURCE} DEPENDS ${DATA_OUT}/invitation.checked)
