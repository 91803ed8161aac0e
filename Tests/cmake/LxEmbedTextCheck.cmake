# cmake -DEMBED_SCRIPT=<cmake/LxEmbedText.cmake> -DWORK_DIR=<dir> -P LxEmbedTextCheck.cmake
# The embedding keeps every byte: files of awkward contents (empty, one byte,
# exactly one line of sixteen escapes, CR LF endings without a final newline,
# every byte value from 1 to 255, quotes and backslashes) are embedded, the
# escapes of each generated header are read back and compared with the file,
# and no header may name the folder the file was in.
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
  string(REGEX MATCHALL "\\\\x[0-9a-f][0-9a-f]" escapes "${generated}")
  string(REPLACE "\\x" "" got "${escapes}")
  string(REPLACE ";" "" got "${got}")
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
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
