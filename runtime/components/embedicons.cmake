# Writes the C++ source that puts a component library's icons into its file (cmake -P; see
# ulvo_library_icons in cmake/Ulvo.cmake and the reader, runtime/components/libraryicons.h).
#   -DOUTPUT=<file.cpp> -DICONS=<index>:<size>:<png path>|...
# The section ".ulvo_icons" holds, little-endian: "ULVOICON", the entry count (4 bytes), then per
# entry the icon's index, its size in pixels and the PNG's length (4 bytes each) and the PNG.

function(le32 value out)
  set(bytes "")
  foreach(shift 0 8 16 24)
    math(EXPR byte "(${value} >> ${shift}) & 255" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND bytes "${byte}")
  endforeach()
  string(REPLACE ";" "," bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" entries "${ICONS}")
list(LENGTH entries count)
le32(${count} countBytes)
set(body "0x55,0x4c,0x56,0x4f,0x49,0x43,0x4f,0x4e,\n${countBytes},\n")
foreach(entry ${entries})
  string(REGEX MATCH "^([0-9]+):([0-9]+):(.+)$" matched "${entry}")
  if(NOT matched)
    message(FATAL_ERROR "bad icon entry: ${entry}")
  endif()
  set(index ${CMAKE_MATCH_1})
  set(size ${CMAKE_MATCH_2})
  set(file ${CMAKE_MATCH_3})
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR length "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," png "${hex}")
  le32(${index} indexBytes)
  le32(${size} sizeBytes)
  le32(${length} lengthBytes)
  string(APPEND body "${indexBytes},${sizeBytes},${lengthBytes},\n${png}\n")
endforeach()

file(WRITE ${OUTPUT}.new "// Generated from the library's icon pictures by runtime/components/embedicons.cmake.
__attribute__((section(\".ulvo_icons\"), used)) static const unsigned char ulvoLibraryIcons[] = {
${body}};
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
