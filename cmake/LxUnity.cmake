# lx_unity_batches(SIZE <n> [NAME <prefix>] TARGETS <target>...): compiles the
# targets' C++ units in batches of <n> (0: one batch per target). A batch is a
# file of the build folder that includes its units by paths relative to
# itself, so that it reads the same in every clone and the compiler cache
# serves it to a clone in another folder (CMake's own batches name their units
# by absolute path). The units stay in the targets, marked header-only, so
# that the IDE and the dependency scan still see them.
#
# A unit stays alone when it has options, definitions or include folders of
# its own, is marked SKIP_UNITY_BUILD_INCLUSION, is generated, needs moc
# (Q_OBJECT in a program with AUTOMOC), or is compiled by a target of its
# folder that is not batched: header-only is a property of the folder's
# source, not of the target. Units that include GLEW come first.
#
# GROUP_REACHING <header> (a path's ending) puts the units whose includes reach
# that header side by side, after the GLEW units that do: an edit of a header
# that a third of the units reach then recompiles a third of the batches, not
# nearly all of them.
function(lx_unity_batches)
  cmake_parse_arguments(A "" "SIZE;NAME;GROUP_REACHING" "TARGETS" ${ARGN})
  if(NOT A_NAME)
    set(A_NAME unity)
  endif()

  # The units of the targets' folders that other targets compile.
  set(folders "")
  foreach(target IN LISTS A_TARGETS)
    get_target_property(folder ${target} SOURCE_DIR)
    list(APPEND folders "${folder}")
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(shared "")
  foreach(folder IN LISTS folders)
    get_property(folder_targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(other IN LISTS folder_targets)
      if(other IN_LIST A_TARGETS)
        continue()
      endif()
      get_target_property(other_sources ${other} SOURCES)
      if(NOT other_sources)
        continue()
      endif()
      foreach(source IN LISTS other_sources)
        if(NOT source MATCHES "^\\$<")
          get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${folder}")
          list(APPEND shared "${source}")
        endif()
      endforeach()
    endforeach()
  endforeach()

  # Units two batched targets share are batched in both.
  set(batched_units "")
  set(batched_targets "")
  foreach(target IN LISTS A_TARGETS)
    get_target_property(folder ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    get_target_property(automoc ${target} AUTOMOC)
    set(units "")
    set(glew_units "")
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${folder}")
      if(path IN_LIST shared)
        continue()
      elseif(path IN_LIST batched_units)
        list(APPEND units "${path}")
        continue()
      endif()
      set(alone FALSE)
      foreach(property SKIP_UNITY_BUILD_INCLUSION GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                       INCLUDE_DIRECTORIES HEADER_FILE_ONLY)
        get_source_file_property(value "${path}" TARGET_DIRECTORY ${target} ${property})
        if(value)
          set(alone TRUE)
        endif()
      endforeach()
      if(alone)
        continue()
      endif()
      file(READ "${path}" text)
      string(FIND "${text}" "Q_OBJECT" at)
      if(automoc AND NOT at EQUAL -1)
        continue()
      endif()
      string(FIND "${text}" "<GL/glew.h>" at)
      if(at EQUAL -1)
        list(APPEND units "${path}")
      else()
        list(APPEND glew_units "${path}")
      endif()
    endforeach()
    list(LENGTH units count)
    list(LENGTH glew_units glew_count)
    math(EXPR count "${count} + ${glew_count}")
    if(count LESS 2)
      continue()
    endif()
    list(APPEND batched_units ${glew_units} ${units})
    list(APPEND batched_targets ${target})
    set(units_${target} ${units})
    set(glew_units_${target} ${glew_units})
  endforeach()

  set(reaching "")
  if(A_GROUP_REACHING AND batched_units)
    find_package(Python3 COMPONENTS Interpreter QUIET)
    if(Python3_Interpreter_FOUND)
      execute_process(COMMAND ${Python3_EXECUTABLE} "${LX_ROOT}/cmake/lx_units_reaching.py"
                              "${A_GROUP_REACHING}" "${LX_ROOT}" ${batched_units}
        OUTPUT_VARIABLE reaching RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "cmake/lx_units_reaching.py failed (${result})")
      endif()
      string(REGEX REPLACE "\n$" "" reaching "${reaching}")
      string(REPLACE "\n" ";" reaching "${reaching}")
    endif()
  endif()

  foreach(target IN LISTS batched_targets)
    # GLEW's header must come before any other OpenGL header: the units that
    # include it lead, so that each batch holding one begins with one.
    set(units "")
    foreach(group glew_units units)
      set(near "")
      set(far "")
      foreach(unit IN LISTS ${group}_${target})
        if(unit IN_LIST reaching)
          list(APPEND near "${unit}")
        else()
          list(APPEND far "${unit}")
        endif()
      endforeach()
      list(APPEND units ${near} ${far})
    endforeach()

    get_target_property(binary_folder ${target} BINARY_DIR)
    set(batch_folder "${binary_folder}/${A_NAME}/${target}")
    set(batches "")
    set(batch_units "")
    set(index 0)
    list(APPEND units "") # ends the last batch
    foreach(unit IN LISTS units)
      if(unit)
        list(APPEND batch_units "${unit}")
        list(LENGTH batch_units batch_count)
      endif()
      if(batch_units AND (NOT unit OR (A_SIZE GREATER 0 AND batch_count EQUAL A_SIZE)))
        set(text "// Generated by the build: a batch of ${target}'s units.\n")
        foreach(batched IN LISTS batch_units)
          file(RELATIVE_PATH relative "${batch_folder}" "${batched}")
          string(APPEND text "#include \"${relative}\"\n")
        endforeach()
        set(batch "${batch_folder}/batch_${index}.cpp")
        # Written only when it changes, so that a new configure does not
        # recompile every batch.
        file(WRITE "${batch}.new" "${text}")
        file(COPY_FILE "${batch}.new" "${batch}" ONLY_IF_DIFFERENT)
        file(REMOVE "${batch}.new")
        list(APPEND batches "${batch}")
        set_source_files_properties(${batch_units} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
        set(batch_units "")
        math(EXPR index "${index} + 1")
      endif()
    endforeach()
    target_sources(${target} PRIVATE ${batches})
    # GCC takes a batch for a header and warns of every fixture in an
    # anonymous namespace that a test derives from.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endforeach()
endfunction()
