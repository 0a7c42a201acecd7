# Writes OUTPUT, a C++ source defining tablet_page_bytes / tablet_page_size
# with the exact bytes of INPUT.
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUTPUT}
  "#include <cstddef>\n"
  "extern const unsigned char tablet_page_bytes[] = {${bytes} 0};\n"
  "extern const std::size_t tablet_page_size = ${size};\n")
