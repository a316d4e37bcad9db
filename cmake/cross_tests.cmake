# For the builds whose tests run on another machine than this one (the
# page's under node, Windows' under wine): GoogleTest built from Debian's
# source package for that machine, as the static library TARGET.
function(invite_gtest_from_source target)
  set(gtest_root /usr/src/googletest/googletest)
  if(NOT EXISTS ${gtest_root}/src/gtest-all.cc)
    message(FATAL_ERROR "${gtest_root} is missing: install the googletest package")
  endif()
  add_library(${target} STATIC ${gtest_root}/src/gtest-all.cc ${gtest_root}/src/gtest_main.cc)
  target_include_directories(${target} PRIVATE ${gtest_root})
  target_include_directories(${target} SYSTEM PUBLIC ${gtest_root}/include)
  target_compile_options(${target} PRIVATE -w)
endfunction()
