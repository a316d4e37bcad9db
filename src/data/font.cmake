# The font: ASCII art in font.txt, turned into the 6,052-byte font block.
add_executable(fontgen ${CMAKE_SOURCE_DIR}/tools/fontgen.cpp)
target_include_directories(fontgen PRIVATE ${CMAKE_SOURCE_DIR}/src)  # the glyph map
add_custom_command(OUTPUT ${DATA_OUT}/font.bin
  COMMAND fontgen ${CMAKE_SOURCE_DIR}/src/data/font.txt ${DATA_OUT}/font.bin
  DEPENDS fontgen ${CMAKE_SOURCE_DIR}/src/data/font.txt
  COMMENT "Generating font.bin")
embed_binary(fontData ${DATA_OUT}/font.bin)
