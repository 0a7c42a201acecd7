# Writes OUTPUT, a C++ source defining NAME_bytes / NAME_size (NAME defaults
# to tablet_page) with the exact bytes of INPUT.
if(NOT NAME)
  set(NAME tablet_page)
endif()
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUTPUT}
  "#include <cstddef>\n"
  "extern const unsigned char ${NAME}_bytes[] = {${bytes} 0};\n"
  "extern const std::size_t ${NAME}_size = ${size};\n")
