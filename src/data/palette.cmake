# The palette, from its text form.
add_executable(palettegen ${CMAKE_SOURCE_DIR}/tools/palettegen.cpp)
add_custom_command(OUTPUT ${DATA_OUT}/palette.bin
  COMMAND palettegen ${CMAKE_SOURCE_DIR}/src/data/palette.txt ${DATA_OUT}/palette.bin
  DEPENDS palettegen ${CMAKE_SOURCE_DIR}/src/data/palette.txt
  COMMENT "Generating the palette")
embed_binary(basePalette ${DATA_OUT}/palette.bin)
