# The background picture, a logo strip drawn as ASCII art.
add_executable(picturegen ${CMAKE_SOURCE_DIR}/tools/picturegen.cpp)
add_custom_command(OUTPUT ${DATA_OUT}/picture.bin
  COMMAND picturegen ${CMAKE_SOURCE_DIR}/src/data/logo.txt ${DATA_OUT}/picture.bin
  DEPENDS picturegen ${CMAKE_SOURCE_DIR}/src/data/logo.txt
  COMMENT "Generating the background picture")
embed_binary(backgroundPicture ${DATA_OUT}/picture.bin)
