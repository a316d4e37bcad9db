# The capture tool's library: running the intro on the virtual clock and
# writing what it shows and plays. The tool itself comes from the offline
# tools' glob; the library lives in a folder of its own so that the glob
# does not take it for a tool.
file(GLOB CAPTURE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/offline/capture/*.cpp)
add_library(invite_capture STATIC ${CAPTURE_SOURCES})
target_include_directories(invite_capture PUBLIC ${CMAKE_SOURCE_DIR}/tools/offline)
# libopenmpt measures a pass of the tune, for the default keys.
target_link_libraries(invite_capture PUBLIC invite_host PRIVATE ${INVITE_OPENMPT})

target_link_libraries(capture PRIVATE invite_capture)
foreach(user invite_tests invite_bench)
  if(TARGET ${user})
    target_link_libraries(${user} PRIVATE invite_capture)
  endif()
endforeach()
