# The shader files checked by the Khronos reference front end: each embedded
# .glsl file (cmake/LxEmbed.cmake) is the subject of a CTest test, label
# `glsl`, that runs glslangValidator over it. A whole stage is checked as it
# is; a fragment of a stage is checked inside a minimal stage: a version line,
# the defines it reads, and test-side files with the declarations it needs
# before it and an entry point after it. The stage is assembled when the test
# runs, so an edited shader file is checked without configuring again.

find_program(LX_GLSLANG_VALIDATOR glslangValidator)
set(LX_GLSL_CHECK_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/LxGlslCheckRun.cmake")

# lx_glsl_check(<file> STAGE <vert|tesc|tese|geom|frag> [NAME <suffix>]
#               [VERSION <text>] [DEFINES <NAME[=value]>...]
#               [BEFORE <file>...] [AFTER <file>...] [REPLACE <key> <value>...])
# Test `glsl.<Stem>[.<suffix>]`: "#version <VERSION>" (when given), one
# #define per DEFINES entry, the BEFORE files, the subject, the AFTER files,
# each REPLACE key replaced by its value, checked as the given stage.
function(lx_glsl_check file)
  cmake_parse_arguments(A "" "STAGE;NAME;VERSION" "DEFINES;BEFORE;AFTER;REPLACE" ${ARGN})
  if(NOT A_STAGE MATCHES "^(vert|tesc|tese|geom|frag)$")
    message(FATAL_ERROR "lx_glsl_check(${file}): STAGE must be vert, tesc, tese, geom or frag")
  endif()
  list(LENGTH A_REPLACE replacements)
  math(EXPR odd "${replacements} % 2")
  if(odd)
    message(FATAL_ERROR "lx_glsl_check(${file}): REPLACE takes pairs of key and value")
  endif()
  foreach(f ${file} ${A_BEFORE} ${A_AFTER})
    if(NOT EXISTS "${f}")
      message(FATAL_ERROR "lx_glsl_check: no file ${f}")
    endif()
  endforeach()
  get_filename_component(stem "${file}" NAME_WE)
  set(name "glsl.${stem}")
  if(A_NAME)
    string(APPEND name ".${A_NAME}")
  endif()
  # The test's inputs, written as bracket arguments so that no GLSL text
  # needs escaping.
  set(dir "${CMAKE_BINARY_DIR}/glsl-check")
  set(manifest "${dir}/${name}.cmake")
  set(text "set(VALIDATOR [==[${LX_GLSLANG_VALIDATOR}]==])\nset(STAGE ${A_STAGE})\n")
  string(APPEND text "set(OUTPUT [==[${dir}/${name}.${A_STAGE}]==])\n")
  string(APPEND text "set(VERSION [==[${A_VERSION}]==])\n")
  foreach(list DEFINES REPLACE)
    string(APPEND text "set(${list})\n")
    foreach(item ${A_${list}})
      string(APPEND text "list(APPEND ${list} [==[${item}]==])\n")
    endforeach()
  endforeach()
  string(APPEND text "set(FILES)\n")
  foreach(f ${A_BEFORE} ${file} ${A_AFTER})
    string(APPEND text "list(APPEND FILES [==[${f}]==])\n")
  endforeach()
  file(WRITE "${manifest}" "${text}")
  add_test(NAME ${name} COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${manifest}" -P "${LX_GLSL_CHECK_SCRIPT}")
  set_tests_properties(${name} PROPERTIES LABELS glsl SKIP_REGULAR_EXPRESSION "glsl check skipped: no glslangValidator")
  set_property(GLOBAL APPEND PROPERTY LX_GLSL_CHECKED "${file}")
endfunction()

# lx_glsl_unchecked(<file> REASON <text>)
# A shader file no stage can be built around; the reason is part of the
# build description.
function(lx_glsl_unchecked file)
  cmake_parse_arguments(A "" "REASON" "" ${ARGN})
  if(NOT A_REASON)
    message(FATAL_ERROR "lx_glsl_unchecked(${file}): say why it cannot be checked")
  endif()
  set_property(GLOBAL APPEND PROPERTY LX_GLSL_UNCHECKED "${file}")
endfunction()

# Fails the configuration when an embedded shader file is neither the subject
# of a check nor listed as unchecked.
function(lx_glsl_require_checks)
  get_property(files GLOBAL PROPERTY LX_GLSL_FILES)
  get_property(checked GLOBAL PROPERTY LX_GLSL_CHECKED)
  get_property(unchecked GLOBAL PROPERTY LX_GLSL_UNCHECKED)
  foreach(f ${files})
    if(NOT f IN_LIST checked AND NOT f IN_LIST unchecked)
      file(RELATIVE_PATH rel "${LX_ROOT}" "${f}")
      message(FATAL_ERROR "${rel}: no glslangValidator check (Tests/GlslChecks.cmake)")
    endif()
  endforeach()
endfunction()
