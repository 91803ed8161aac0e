# cmake -DEMBED_SCRIPT=<cmake/LxEmbedText.cmake> -DWORK_DIR=<dir> -P LxEmbedTextCheck.cmake
# The embedding keeps every byte: files of awkward contents (empty, one byte,
# exactly one line of sixteen escapes, CR LF endings without a final newline,
# every byte value from 1 to 255, quotes and backslashes) are embedded, the
# escapes of each generated header are read back and compared with the file,
# and no header may name the folder the file was in. Include lines are
# expanded.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(all "")
foreach(code RANGE 1 255)
  string(ASCII ${code} c)
  string(APPEND all "${c}")
endforeach()
string(ASCII 13 cr)
set(cases empty one sixteen crlf allBytes quotes)
set(text_empty "")
set(text_one "a")
set(text_sixteen "0123456789abcdef")
set(text_crlf "void main() {}${cr}\n// no final newline${cr}\n}")
set(text_allBytes "${all}")
set(text_quotes "\"\\\" ?? \\x41 */ /* \\\n")

# The bytes a generated header's escapes spell, as hexadecimal digits.
function(escapedBytes generated out)
  string(REGEX MATCHALL "\\\\x[0-9a-f][0-9a-f]" escapes "${generated}")
  string(REPLACE "\\x" "" got "${escapes}")
  string(REPLACE ";" "" got "${got}")
  set(${out} "${got}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(case ${cases})
  set(source "${WORK_DIR}/${case}.glsl")
  set(header "${WORK_DIR}/${case}.glsl.h")
  file(WRITE "${source}" "${text_${case}}")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${source}" "-DOUTPUT=${header}" -DNAMESPACE=check
                          "-DNAME=${case}" "-DLABEL=shaders/${case}.glsl" -P "${EMBED_SCRIPT}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(APPEND failures "${case}: the embedding failed: ${err}\n")
    continue()
  endif()
  file(READ "${source}" expected HEX)
  file(READ "${header}" generated)
  escapedBytes("${generated}" got)
  if(NOT got STREQUAL expected)
    string(APPEND failures "${case}: the header holds ${got}, the file ${expected}\n")
  endif()
  string(FIND "${generated}" "${WORK_DIR}" at)
  if(NOT at EQUAL -1)
    string(APPEND failures "${case}: the header names the folder ${WORK_DIR}\n")
  endif()
  # Every escape stands inside a literal of escapes only, and nothing else
  # is quoted.
  string(REGEX REPLACE "\"(\\\\x[0-9a-f][0-9a-f])*\"" "" frame "${generated}")
  string(FIND "${frame}" "\"" quote)
  string(FIND "${frame}" "\\x" loose)
  if(NOT quote EQUAL -1 OR NOT loose EQUAL -1)
    string(APPEND failures "${case}: bytes outside the string literals\n")
  endif()
endforeach()

# An include line stands for the included file's bytes, nested includes too
# (paths relative to the including file's folder), and the depfile names the
# included files; an included file without a final newline, or with CR LF
# endings that the text read would lose, is refused.
file(MAKE_DIRECTORY "${WORK_DIR}/shared/deeper")
file(WRITE "${WORK_DIR}/shared/deeper/leaf.glsl" "#define LEAF 1 // \"x\" \\\n")
file(WRITE "${WORK_DIR}/shared/piece.glsl" "#define PIECE 2\n#include \"deeper/leaf.glsl\"\n")
file(WRITE "${WORK_DIR}/including.glsl" "// head; [x]\n#include \"shared/piece.glsl\"\nvoid main() {}")
set(header "${WORK_DIR}/including.glsl.h")
execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${WORK_DIR}/including.glsl" "-DOUTPUT=${header}"
                        -DNAMESPACE=check -DNAME=including -DLABEL=shaders/including.glsl
                        "-DDEPFILE=${header}.d" -P "${EMBED_SCRIPT}"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  string(APPEND failures "including: the embedding failed: ${err}\n")
else()
  string(HEX "// head; [x]\n#define PIECE 2\n#define LEAF 1 // \"x\" \\\nvoid main() {}" expected)
  file(READ "${header}" generated)
  escapedBytes("${generated}" got)
  if(NOT got STREQUAL expected)
    string(APPEND failures "including: the header holds ${got}, expected ${expected}\n")
  endif()
  file(READ "${header}.d" deps)
  if(NOT deps STREQUAL
     "${header}: ${WORK_DIR}/including.glsl ${WORK_DIR}/shared/piece.glsl ${WORK_DIR}/shared/deeper/leaf.glsl\n")
    string(APPEND failures "including: the depfile reads ${deps}\n")
  endif()
endif()
file(WRITE "${WORK_DIR}/shared/open.glsl" "#define OPEN 3")
file(WRITE "${WORK_DIR}/open.glsl" "#include \"shared/open.glsl\"\nvoid main() {}\n")
execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${WORK_DIR}/open.glsl" "-DOUTPUT=${WORK_DIR}/open.glsl.h"
                        -DNAMESPACE=check -DNAME=open -DLABEL=shaders/open.glsl -P "${EMBED_SCRIPT}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  string(APPEND failures "open: an included file without a final newline was embedded\n")
endif()
file(WRITE "${WORK_DIR}/shared/crlf.glsl" "#define CRLF 4${cr}\n")
file(WRITE "${WORK_DIR}/crlfIncluder.glsl" "#include \"shared/crlf.glsl\"\nvoid main() {}\n")
execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${WORK_DIR}/crlfIncluder.glsl"
                        "-DOUTPUT=${WORK_DIR}/crlfIncluder.glsl.h" -DNAMESPACE=check -DNAME=crlfIncluder
                        -DLABEL=shaders/crlfIncluder.glsl -P "${EMBED_SCRIPT}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  string(APPEND failures "crlf: an included file with CR LF endings was embedded\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
