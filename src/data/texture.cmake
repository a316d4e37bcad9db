# The highlight texture of the 3D objects; its shape is set in the tool.
add_executable(texturegen ${CMAKE_SOURCE_DIR}/tools/texturegen.cpp)
add_custom_command(OUTPUT ${DATA_OUT}/texture.bin
  COMMAND texturegen ${DATA_OUT}/texture.bin
  DEPENDS texturegen
  COMMENT "Generating the texture")
embed_binary(textureImage ${DATA_OUT}/texture.bin)
