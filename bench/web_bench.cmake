# The frame timing of bench/frame_timing/, in either build: natively it is
# a program beside invite; under emscripten a bench page of its own
# (bench-web/: the page, its script and wasm), served apart from the site.
# bench/web.sh runs both and compares them.

add_executable(frame_timing ${CMAKE_SOURCE_DIR}/bench/frame_timing/frame_timing.cpp)
target_include_directories(frame_timing PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(frame_timing PRIVATE invite_program)

if(EMSCRIPTEN)
  set(bench_site ${CMAKE_BINARY_DIR}/bench-web)
  set_target_properties(frame_timing PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${bench_site}
    EXCLUDE_FROM_ALL ON)
  # The page sets Module.arguments and reads what the program prints.
  target_link_options(frame_timing PRIVATE -sENVIRONMENT=web -sEXIT_RUNTIME=1)
  add_custom_command(OUTPUT ${bench_site}/index.html
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/bench/frame_timing/index.html ${bench_site}/index.html
    DEPENDS ${CMAKE_SOURCE_DIR}/bench/frame_timing/index.html
    COMMENT "Copying the frame timing page")
  add_custom_target(bench_web DEPENDS frame_timing ${bench_site}/index.html)
else()
  set_target_properties(frame_timing PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
