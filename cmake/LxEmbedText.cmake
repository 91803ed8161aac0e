# cmake -DSOURCE=<file> -DOUTPUT=<header> -DNAMESPACE=<ns> -DNAME=<identifier>
#       -DLABEL=<path shown in the comment> [-DDEPFILE=<file>] -P LxEmbedText.cmake
# Writes a header that defines the file's exact bytes as a zero-terminated
# char array (a string literal of hexadecimal escapes): no line ending is
# translated and nothing is added or dropped, so the text a program assembles
# is the file as committed, with its include lines replaced by the included
# files (LxGlslInclude.cmake). The header names the file only by its path
# below the source root, so that the compiler cache sees the same text in
# every clone. DEPFILE, when given, receives the included files as the
# header's dependencies.
foreach(arg SOURCE OUTPUT NAMESPACE NAME LABEL)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "LxEmbedText.cmake: ${arg} not given")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/LxGlslInclude.cmake")

# A file without include lines is read as bytes, not as text, so that none
# of them can be taken for a list separator or an escape.
file(READ "${SOURCE}" hex HEX)
set(included "")
file(READ "${SOURCE}" raw)
lx_glsl_has_includes("${raw}" expand)
if(expand)
  lx_glsl_expand("${SOURCE}" raw included)
  string(HEX "${raw}" hex)
endif()
if(DEFINED DEPFILE)
  # The file itself too: ninja takes an empty depfile for a missing one and
  # would embed again on every build.
  set(deps "")
  foreach(f "${SOURCE}" ${included})
    string(REPLACE " " "\\ " f "${f}")
    string(APPEND deps " ${f}")
  endforeach()
  string(REPLACE " " "\\ " target "${OUTPUT}")
  file(WRITE "${DEPFILE}" "${target}:${deps}\n")
endif()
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
