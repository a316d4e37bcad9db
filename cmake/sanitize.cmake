# AddressSanitizer and UndefinedBehaviorSanitizer over everything the build
# makes (INVITE_SANITIZE=ON), stopping at the first report. Included before
# any target so that the libraries, the intro, the tools and the tests all
# carry it. The fuzz build (INVITE_FUZZ=ON, clang) is a sanitizer build
# whose code also carries libFuzzer's coverage hooks. INVITE_TSAN=ON is
# ThreadSanitizer instead, for the threads beside the program's own: SDL's
# audio callback, the player's warm-up, and signal handlers that may run
# on any of them.
if(INVITE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "INVITE_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(INVITE_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(INVITE_SANITIZE)
  set(INVITE_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${INVITE_SANITIZE_FLAGS})
  add_link_options(${INVITE_SANITIZE_FLAGS})
  # ctest runs this before any test: the options every test process gets,
  # unless the caller already set its own.
  set(INVITE_SANITIZE_ENV ${CMAKE_BINARY_DIR}/sanitizer_env.cmake)
  file(WRITE ${INVITE_SANITIZE_ENV}
    "if(NOT DEFINED ENV{ASAN_OPTIONS})\n"
    "  set(ENV{ASAN_OPTIONS} \"halt_on_error=1:detect_leaks=1:abort_on_error=0\")\n"
    "endif()\n"
    "if(NOT DEFINED ENV{UBSAN_OPTIONS})\n"
    "  set(ENV{UBSAN_OPTIONS} \"halt_on_error=1:print_stacktrace=1\")\n"
    "endif()\n"
    "if(NOT DEFINED ENV{LSAN_OPTIONS})\n"
    "  set(ENV{LSAN_OPTIONS} \"suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizer/lsan.supp:print_suppressions=0\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${INVITE_SANITIZE_ENV})
  # The soak tests measure resident memory, and ASan's quarantine holds
  # freed blocks by design (up to 256 MiB): they run with a small one. This
  # runs after the test list is read, so it goes last.
  set(INVITE_SANITIZE_SOAK ${CMAKE_BINARY_DIR}/sanitizer_soak.cmake)
  file(WRITE ${INVITE_SANITIZE_SOAK}
    "foreach(test IN LISTS invite_tests_TESTS)\n"
    "  if(test MATCHES \"^Soak\\\\.\")\n"
    "    set_tests_properties(\${test} PROPERTIES ENVIRONMENT_MODIFICATION \"ASAN_OPTIONS=string_append::quarantine_size_mb=1\")\n"
    "  endif()\n"
    "endforeach()\n")
  cmake_language(DEFER CALL set_property DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${INVITE_SANITIZE_SOAK})
endif()
if(INVITE_TSAN)
  if(INVITE_SANITIZE)
    message(FATAL_ERROR "INVITE_TSAN and INVITE_SANITIZE (or INVITE_FUZZ) cannot share a build")
  endif()
  set(INVITE_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${INVITE_TSAN_FLAGS})
  add_link_options(${INVITE_TSAN_FLAGS})
  # Any report fails its test: the process stops at the first with status 66.
  set(INVITE_TSAN_ENV ${CMAKE_BINARY_DIR}/tsan_env.cmake)
  file(WRITE ${INVITE_TSAN_ENV}
    "if(NOT DEFINED ENV{TSAN_OPTIONS})\n"
    "  set(ENV{TSAN_OPTIONS} \"halt_on_error=1:exitcode=66:second_deadlock_stack=1\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${INVITE_TSAN_ENV})
endif()
