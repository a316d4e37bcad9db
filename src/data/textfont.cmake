# The code page 437 console font for text mode in the window: Debian's
# console-data font, unpacked at build time and parsed by the host.
set(TEXT_FONT_SOURCE /usr/share/consolefonts/default8x16.psf.gz)
if(NOT EXISTS ${TEXT_FONT_SOURCE})
  message(FATAL_ERROR "${TEXT_FONT_SOURCE} is missing: install the console-data package (scripts/deps.sh)")
endif()
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${DATA_OUT}/textfont.psf
  COMMAND ${GZIP_PROGRAM} -dc ${TEXT_FONT_SOURCE} > ${DATA_OUT}/textfont.psf
  DEPENDS ${TEXT_FONT_SOURCE}
  COMMENT "Unpacking the text-mode font")
embed_binary(textModeFont ${DATA_OUT}/textfont.psf)
