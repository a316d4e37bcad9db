# The two 3D objects: described in objects.txt, built into their object
# files (object 0 then object 1) by objgen.
add_executable(objgen ${CMAKE_SOURCE_DIR}/tools/objgen.cpp)
add_custom_command(OUTPUT ${DATA_OUT}/objects.bin
  COMMAND objgen ${CMAKE_SOURCE_DIR}/src/data/objects.txt ${DATA_OUT}/objects.bin
  DEPENDS objgen ${CMAKE_SOURCE_DIR}/src/data/objects.txt
  COMMENT "Generating objects.bin")
embed_binary(objectFiles ${DATA_OUT}/objects.bin)
