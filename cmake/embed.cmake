# embed_binary(SYMBOL FILE [DEPENDS ...]): compiles FILE into the program as
# `extern const unsigned char SYMBOL[]` plus `SYMBOL_size` (see data/embedded.h).
set(DATA_OUT ${CMAKE_BINARY_DIR}/data)
file(MAKE_DIRECTORY ${DATA_OUT})
add_executable(embed ${CMAKE_SOURCE_DIR}/tools/embed.cpp)

function(embed_binary symbol file)
  cmake_parse_arguments(EMBED "" "" "DEPENDS" ${ARGN})
  set(out ${DATA_OUT}/${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND embed ${file} ${out} ${symbol}
    DEPENDS embed ${file} ${EMBED_DEPENDS}
    COMMENT "Embedding ${symbol}")
  set_property(GLOBAL APPEND PROPERTY INVITE_DATA_SOURCES ${out})
endfunction()
