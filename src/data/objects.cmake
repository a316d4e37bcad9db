# The two 3D objects: described in objects.txt, built into their object
# files (object 0 then object 1) by objgen. Its parts are a library of
# their own, so that the tests can reach the geometry.
add_library(invite_tools STATIC
  ${CMAKE_SOURCE_DIR}/tools/objgen/parser.cpp
  ${CMAKE_SOURCE_DIR}/tools/objgen/geometry.cpp
  ${CMAKE_SOURCE_DIR}/tools/objgen/builder.cpp
  ${CMAKE_SOURCE_DIR}/tools/objgen/writer.cpp)
target_include_directories(invite_tools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
add_executable(objgen ${CMAKE_SOURCE_DIR}/tools/objgen/main.cpp)
target_link_libraries(objgen PRIVATE invite_tools)
add_custom_command(OUTPUT ${DATA_OUT}/objects.bin
  COMMAND objgen ${CMAKE_SOURCE_DIR}/src/data/objects.txt ${DATA_OUT}/objects.bin
  DEPENDS objgen ${CMAKE_SOURCE_DIR}/src/data/objects.txt
  COMMENT "Generating objects.bin")
embed_binary(objectFiles ${DATA_OUT}/objects.bin)

# The test binary is made after the data fragments, so it is linked to the
# tool library once the whole file has been read.
function(invite_link_tools_to_tests)
  if(TARGET invite_tests)
    target_link_libraries(invite_tests PRIVATE invite_tools)
  endif()
endfunction()
cmake_language(DEFER CALL invite_link_tools_to_tests)
