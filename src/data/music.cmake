# The music module, synthesised from its score. It is not embedded: the
# program reads it from the current directory, so it goes to build/run/.
add_executable(modgen ${CMAKE_SOURCE_DIR}/tools/modgen.cpp)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/run/skyg1az.mod
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/run
  COMMAND modgen ${CMAKE_SOURCE_DIR}/src/data/music.txt ${CMAKE_BINARY_DIR}/run/skyg1az.mod
  DEPENDS modgen ${CMAKE_SOURCE_DIR}/src/data/music.txt
  COMMENT "Generating the music module")
add_custom_target(music ALL DEPENDS ${CMAKE_BINARY_DIR}/run/skyg1az.mod)
