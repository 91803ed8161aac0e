# The library graph runs one way, bottom-up by folder. The header folders
# (LxTargets.cmake) keep a library from including a header of a library it
# does not link; this check keeps a library of a lower folder from linking one
# of a higher folder in the first place, so that, say, the material SDK can
# never come to depend on the application's libraries.

# lx_layer_of(<out> <root> <folder> <layer-pattern>...): the index of the
# first layer pattern (a regular expression over folder paths relative to
# <root>, anchored at their start) that <folder> matches, or the number of
# patterns (the top layer, which holds everything else).
function(lx_layer_of out root folder)
  file(RELATIVE_PATH relative "${root}" "${folder}")
  set(index 0)
  foreach(pattern ${ARGN})
    if("${relative}/" MATCHES "^(${pattern})/")
      set(${out} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

# lx_targets_below(<out> <dir>): every target defined in <dir> and the
# directories added below it.
function(lx_targets_below out dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    lx_targets_below(more "${sub}")
    list(APPEND targets ${more})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()

# lx_check_layers(ROOT <dir> LAYERS <pattern>...)
# Fails the configuration when a target of the project links (publicly or
# privately) a target of the project in a higher layer. LAYERS are the lower
# layers' folder patterns, lowest first (see lx_layer_of); the folders no
# pattern matches form the top layer, whose targets may link anything.
# Imported targets (the system's libraries) belong to no layer.
function(lx_check_layers)
  cmake_parse_arguments(A "" "ROOT" "LAYERS" ${ARGN})
  list(LENGTH A_LAYERS top)
  lx_targets_below(targets "${A_ROOT}")
  set(violations "")
  foreach(target ${targets})
    get_target_property(folder ${target} SOURCE_DIR)
    lx_layer_of(layer "${A_ROOT}" "${folder}" ${A_LAYERS})
    if(layer EQUAL top)
      continue()
    endif()
    set(links "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(values ${target} ${property})
      if(values)
        list(APPEND links ${values})
      endif()
    endforeach()
    # $<LINK_ONLY:x> is how a static library records a private link.
    list(TRANSFORM links REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
    list(REMOVE_DUPLICATES links)
    foreach(link ${links})
      if(NOT TARGET "${link}")
        continue()
      endif()
      get_target_property(aliased "${link}" ALIASED_TARGET)
      if(aliased)
        set(link "${aliased}")
      endif()
      get_target_property(imported "${link}" IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(link_folder "${link}" SOURCE_DIR)
      lx_layer_of(link_layer "${A_ROOT}" "${link_folder}" ${A_LAYERS})
      if(link_layer GREATER layer)
        file(RELATIVE_PATH from "${A_ROOT}" "${folder}")
        file(RELATIVE_PATH to "${A_ROOT}" "${link_folder}")
        string(APPEND violations "\n  ${target} (${from}/) links ${link} (${to}/), a higher layer")
      endif()
    endforeach()
  endforeach()
  if(violations)
    message(FATAL_ERROR "The library graph runs upward:${violations}")
  endif()
endfunction()
