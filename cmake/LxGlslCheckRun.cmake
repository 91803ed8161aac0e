# cmake -DMANIFEST=<file> -P LxGlslCheckRun.cmake
# One check of cmake/LxGlslCheck.cmake: assembles the stage the manifest
# describes into the build tree (kept there for reading), the files' include
# lines expanded, and runs glslangValidator over it; fails with the
# validator's report.
include("${MANIFEST}")
include("${CMAKE_CURRENT_LIST_DIR}/LxGlslInclude.cmake")

set(text "")
if(NOT VERSION STREQUAL "")
  string(APPEND text "#version ${VERSION}\n")
endif()
foreach(define ${DEFINES})
  if(define MATCHES "^([^=]+)=(.*)$")
    string(APPEND text "#define ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
  else()
    string(APPEND text "#define ${define}\n")
  endif()
endforeach()
foreach(f ${FILES})
  # With its include lines expanded, as the embedding does.
  lx_glsl_expand("${f}" part included)
  string(APPEND text "${part}")
endforeach()
list(LENGTH REPLACE n)
if(n GREATER 0)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET REPLACE ${i} key)
    list(GET REPLACE ${j} value)
    string(FIND "${text}" "${key}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "placeholder ${key} not found in the assembled stage")
    endif()
    string(REPLACE "${key}" "${value}" text "${text}")
  endforeach()
endif()
file(WRITE "${OUTPUT}" "${text}")

if(NOT VALIDATOR OR NOT EXISTS "${VALIDATOR}")
  if(NOT "$ENV{CI}" STREQUAL "")
    message(FATAL_ERROR "glslangValidator not found (Debian package glslang-tools)")
  endif()
  # Skipped on a developer's machine without the tool (the test's skip
  # pattern); in CI the check fails instead.
  message("glsl check skipped: no glslangValidator for ${OUTPUT}")
  return()
endif()
execute_process(COMMAND "${VALIDATOR}" -S "${STAGE}" "${OUTPUT}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glslangValidator rejects ${OUTPUT}:\n${out}")
endif()
