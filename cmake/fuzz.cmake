# Fuzzing. The entry functions (fuzz/entries/) are a library that the tests
# link too, so that the inputs kept in fuzz/regressions/ run with every test
# run. With INVITE_FUZZ=ON (clang; see sanitize.cmake) each fuzz/*.cpp is a
# libFuzzer target fuzz_<name>.
if(BUILD_TESTING OR INVITE_FUZZ)
  file(GLOB FUZZ_ENTRY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/entries/*.cpp)
  add_library(invite_fuzz_entries STATIC ${FUZZ_ENTRY_SOURCES})
  target_include_directories(invite_fuzz_entries PUBLIC ${CMAKE_SOURCE_DIR}/fuzz/entries)
  target_link_libraries(invite_fuzz_entries PUBLIC invite_host)
endif()
if(TARGET invite_tests)
  target_link_libraries(invite_tests PRIVATE invite_fuzz_entries)
endif()
if(INVITE_FUZZ)
  file(GLOB FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
  foreach(source ${FUZZ_TARGETS})
    get_filename_component(name ${source} NAME_WE)
    add_executable(fuzz_${name} ${source})
    target_link_libraries(fuzz_${name} PRIVATE invite_fuzz_entries)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endif()
