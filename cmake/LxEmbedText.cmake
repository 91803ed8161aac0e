# cmake -DSOURCE=<file> -DOUTPUT=<header> -DNAMESPACE=<ns> -DNAME=<identifier>
#       -DLABEL=<path shown in the comment> -P LxEmbedText.cmake
# Writes a header that defines the file's exact bytes as a zero-terminated
# char array (a string literal of hexadecimal escapes): no line ending is
# translated and nothing is added or dropped, so the text a program assembles
# is the file as committed. The header names the file only by its path below
# the source root, so that the compiler cache sees the same text in every
# clone.
foreach(arg SOURCE OUTPUT NAMESPACE NAME LABEL)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "LxEmbedText.cmake: ${arg} not given")
  endif()
endforeach()

file(READ "${SOURCE}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
# Every byte as a hexadecimal escape, sixteen a line, in adjacent string
# literals: the compiler joins them and adds the terminating zero.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" body "${hex}")
string(REPEAT "\\\\x.." 16 line)
string(REGEX REPLACE "(${line})" "    \"\\1\"\n" body "${body}")
# The last line's bytes, unless the count is a multiple of sixteen.
string(REGEX REPLACE "([^\n]+)$" "    \"\\1\"\n" body "${body}")
if(body STREQUAL "")
  set(body "    \"\"\n")
endif()

set(text "// Generated from ${LABEL} by cmake/LxEmbedText.cmake: edit that file.
#pragma once

namespace ${NAMESPACE} {

// The ${bytes} bytes of ${LABEL} and a terminating zero.
inline constexpr char ${NAME}[] =
${body};

} // namespace ${NAMESPACE}
")

# An unchanged header keeps its time stamp, so nothing that includes it is
# compiled again.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
