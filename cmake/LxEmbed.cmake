# Texts kept in files of their own and compiled into a library: the GLSL of
# the decoders and the engine lives in .glsl files beside the sources that
# splice it, and each file becomes a generated header in the build tree.

set(LX_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/LxEmbedText.cmake")
set(LX_GLSL_INCLUDE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/LxGlslInclude.cmake")

# lx_embed_glsl(<target> NAMESPACE <ns> DIRS <dir>...)
# Every <dir>/<Stem>.glsl becomes the header <glsl/<Stem>.glsl.h>, private to
# the target, defining `<ns>::<Stem>`: the file's bytes as a zero-terminated
# char array, its `#include "<path>"` lines expanded (cmake/LxGlslInclude.cmake;
# the included files are dependencies of the header through its depfile, and
# only the including file is a subject of the validator's checks). Stems are unique within a target. The files are globbed with
# CONFIGURE_DEPENDS, so a new shader file needs no edit here, and recorded in
# the global property LX_GLSL_FILES for the validator's checks.
function(lx_embed_glsl target)
  cmake_parse_arguments(A "" "NAMESPACE" "DIRS" ${ARGN})
  if(NOT A_NAMESPACE OR NOT A_DIRS)
    message(FATAL_ERROR "lx_embed_glsl(${target}): NAMESPACE and DIRS are required")
  endif()
  list(TRANSFORM A_DIRS APPEND "/*.glsl" OUTPUT_VARIABLE patterns)
  lx_glob_files(files GLOB PATTERNS ${patterns})
  if(NOT files)
    message(FATAL_ERROR "lx_embed_glsl(${target}): no .glsl files in ${A_DIRS}")
  endif()
  list(SORT files)
  set(root "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(headers)
  set(stems)
  foreach(file ${files})
    get_filename_component(stem "${file}" NAME_WE)
    if(NOT stem MATCHES "^[A-Za-z][A-Za-z0-9_]*$")
      message(FATAL_ERROR "${file}: a shader file's stem must be a C++ identifier")
    endif()
    if(stem IN_LIST stems)
      message(FATAL_ERROR "${file}: a second ${stem}.glsl in ${target}")
    endif()
    list(APPEND stems ${stem})
    file(RELATIVE_PATH label "${LX_ROOT}" "${file}")
    set(header "${root}/glsl/${stem}.glsl.h")
    add_custom_command(OUTPUT "${header}"
      COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${file}" "-DOUTPUT=${header}" "-DNAMESPACE=${A_NAMESPACE}"
              "-DNAME=${stem}" "-DLABEL=${label}" "-DDEPFILE=${header}.d" -P "${LX_EMBED_SCRIPT}"
      DEPENDS "${file}" "${LX_EMBED_SCRIPT}" "${LX_GLSL_INCLUDE_SCRIPT}"
      DEPFILE "${header}.d"
      COMMENT "Embedding ${label}"
      VERBATIM)
    list(APPEND headers "${header}")
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PRIVATE "${root}")
  set_property(GLOBAL APPEND PROPERTY LX_GLSL_FILES ${files})
endfunction()
