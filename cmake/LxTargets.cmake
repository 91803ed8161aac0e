# Helpers that give every library, test suite and benchmark the same shape.

set(LX_ROOT "${CMAKE_SOURCE_DIR}")
set(LX_WARNINGS -Wall -Wextra)

# lx_glob_files(<out> <GLOB|GLOB_RECURSE> [RELATIVE <dir>] PATTERNS <glob>...
#               [EXCLUDE <regex>...])
# The files matched by PATTERNS less those matching an EXCLUDE regex, globbed
# with CONFIGURE_DEPENDS so that a new file is picked up by the next build.
function(lx_glob_files out mode)
  cmake_parse_arguments(A "" "RELATIVE" "PATTERNS;EXCLUDE" ${ARGN})
  set(relative)
  if(A_RELATIVE)
    set(relative RELATIVE "${A_RELATIVE}")
  endif()
  set(files)
  foreach(p ${A_PATTERNS})
    file(${mode} found CONFIGURE_DEPENDS ${relative} "${p}")
    list(APPEND files ${found})
  endforeach()
  foreach(ex ${A_EXCLUDE})
    list(FILTER files EXCLUDE REGEX "${ex}")
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# Where each library's public headers are exposed to its users.
#
# Headers are included by their path below a shared root (<LUMERIX/utils/...>,
# <Wvf/...>, <base/...>, <Libraries/Basics/...>), but a shared root holds the
# headers of several libraries, and the repository root holds everything. A
# library therefore gets a folder of its own in the build tree,
# ${LX_HEADER_ROOT}/<library>, that mirrors that path for its own headers only,
# each one a symbolic link to the file in the source tree. Its users get that
# folder and nothing else, so including a header of a library one does not link
# fails to compile instead of failing at link time or not at all. Edits go to
# the source files as before; the links are remade at every configure run, and
# the header lists are globbed with CONFIGURE_DEPENDS so a new header is picked
# up by the next build.
set(LX_HEADER_ROOT "${CMAKE_BINARY_DIR}/include")

# lx_public_headers(<target> ROOT <dir> GLOBS <glob>... [EXCLUDE <regex>...])
# Exposes the headers matched by GLOBS (relative to ROOT, the folder their
# include paths are relative to) as the target's public headers. Records them
# in the target's LX_PUBLIC_HEADERS property for the header check.
function(lx_public_headers name)
  cmake_parse_arguments(A "" "ROOT" "GLOBS;EXCLUDE" ${ARGN})
  set(dir "${LX_HEADER_ROOT}/${name}")
  file(REMOVE_RECURSE "${dir}")
  list(TRANSFORM A_GLOBS PREPEND "${A_ROOT}/")
  lx_glob_files(headers GLOB RELATIVE "${A_ROOT}" PATTERNS ${A_GLOBS} EXCLUDE ${A_EXCLUDE})
  if(NOT headers)
    message(FATAL_ERROR "library ${name} has no public headers")
  endif()
  list(SORT headers)
  foreach(h ${headers})
    get_filename_component(parent "${dir}/${h}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${A_ROOT}/${h}" "${dir}/${h}" SYMBOLIC)
  endforeach()
  target_include_directories(${name} PUBLIC "${dir}")
  set_target_properties(${name} PROPERTIES LX_PUBLIC_HEADERS "${headers}" LX_HEADER_DIR "${dir}")
  set_property(GLOBAL APPEND PROPERTY LX_LIBRARIES_WITH_HEADERS ${name})
endfunction()

# lx_library(<target> SOURCE_DIRS <dir>... [EXCLUDE <regex>...]
#            HEADER_ROOT <dir> HEADERS <glob>... [HEADERS_EXCLUDE <regex>...]
#            [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Sources are every .cpp below the given folders, so adding a file needs no edit
# here. PUBLIC_LIBS are exactly what the public headers include; everything the
# sources alone need is PRIVATE.
function(lx_library name)
  cmake_parse_arguments(A "" "HEADER_ROOT"
    "SOURCE_DIRS;HEADERS;HEADERS_EXCLUDE;PUBLIC_LIBS;PRIVATE_LIBS;EXCLUDE" ${ARGN})
  list(TRANSFORM A_SOURCE_DIRS APPEND "/*.cpp" OUTPUT_VARIABLE patterns)
  lx_glob_files(srcs GLOB_RECURSE PATTERNS ${patterns} EXCLUDE ${A_EXCLUDE})
  if(NOT srcs)
    message(FATAL_ERROR "library ${name} has no sources")
  endif()
  add_library(${name} STATIC ${srcs})
  set_property(GLOBAL APPEND PROPERTY LX_LIBRARY_TARGETS ${name})
  target_compile_options(${name} PRIVATE ${LX_WARNINGS})
  lx_public_headers(${name} ROOT "${A_HEADER_ROOT}" GLOBS ${A_HEADERS} EXCLUDE ${A_HEADERS_EXCLUDE})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# The test programs' units all parse GoogleTest and much of the standard
# library, often more than their own code: each program precompiles them once.
# Only system headers go in, so that touching a project header recompiles the
# units that include it and no others. GCC only: clang's precompiled header
# records the absolute path of the folder it was made in, which a cached copy
# would carry into another clone.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(lx_test_pch_default ON)
else()
  set(lx_test_pch_default OFF)
endif()
option(LX_TEST_PCH "Precompile GoogleTest and the standard headers for every test program" ${lx_test_pch_default})
set(LX_TEST_PCH_HEADERS
  <gtest/gtest.h> <algorithm> <array> <cmath> <cstdint> <cstdlib> <cstring> <filesystem> <fstream> <functional>
  <limits> <map> <memory> <random> <set> <sstream> <stdexcept> <string> <thread> <vector>)

# lx_interface_settings(<out> <libs>...): the compile definitions ("-D...")
# and options ("option:...", "option:PIC" for position-independent code) that
# linking <libs> brings, through every interface they link in turn, sorted.
# Link-only and conditional entries bring none.
function(lx_interface_settings out)
  set(seen)
  set(settings)
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<" OR NOT TARGET "${item}" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    foreach(property INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_LIBRARIES)
      get_target_property(values "${item}" ${property})
      if(NOT values)
        continue()
      elseif(property STREQUAL "INTERFACE_LINK_LIBRARIES")
        list(APPEND queue ${values})
      elseif(property STREQUAL "INTERFACE_COMPILE_DEFINITIONS")
        list(TRANSFORM values PREPEND "-D")
        list(APPEND settings ${values})
      else()
        list(TRANSFORM values PREPEND "option:")
        list(APPEND settings ${values})
      endif()
    endforeach()
    get_target_property(pic "${item}" INTERFACE_POSITION_INDEPENDENT_CODE)
    if(pic)
      list(APPEND settings "option:PIC")
    endif()
  endwhile()
  list(REMOVE_DUPLICATES settings)
  list(SORT settings)
  set(${out} "${settings}" PARENT_SCOPE)
endfunction()

# lx_test_source_definitions(<source> <definition>...): definitions for one
# test source alone. A definition of the whole program would reach its
# precompiled header (see lx_test), and one holding an absolute path (a
# program's location) would keep the compiler cache from serving every unit
# of the program to a clone in another folder.
function(lx_test_source_definitions source)
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS ${ARGN})
endfunction()

# lx_test(<target> DIR <dir> [EXCLUDE <regex>...] LABELS <label> LIBS ...)
# One GoogleTest executable per library, built from every *.cpp below DIR.
function(lx_test name)
  cmake_parse_arguments(A "" "DIR" "EXCLUDE;LABELS;LIBS" ${ARGN})
  lx_glob_files(srcs GLOB_RECURSE PATTERNS "${A_DIR}/*.cpp" EXCLUDE ${A_EXCLUDE})
  # The shared fixtures' sources sit beside the tests but belong to their
  # library (Tests/CMakeLists.txt), which the suites link.
  if(TARGET lx_test_fixtures)
    get_target_property(fixture_srcs lx_test_fixtures SOURCES)
    list(REMOVE_ITEM srcs ${fixture_srcs})
  endif()
  if(NOT srcs)
    message(FATAL_ERROR "test suite ${name} has no sources below ${A_DIR}")
  endif()
  add_executable(${name} ${srcs})
  set_property(GLOBAL APPEND PROPERTY LX_TEST_TARGETS ${name})
  target_compile_options(${name} PRIVATE ${LX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} lx_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  if(LX_TEST_PCH)
    # One precompiled header (some 100 MB) serves several programs: the
    # first of them precompiles it, the others reuse it. GCC uses a
    # precompiled header only under the same options (-fPIC or -fPIE) and
    # with every definition it was made with; a program lacking one of them
    # silently compiles each unit in full. So a program reuses the header of
    # the first program with the same options whose definitions it all has
    # (definitions the header was made without are fine: the system headers
    # in it do not look at ours). A program's own definitions would reach
    # its header unseen: they go on the sources that use them
    # (lx_test_source_definitions).
    lx_interface_settings(settings ${A_LIBS} lx_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    set(options ${settings})
    list(FILTER options INCLUDE REGEX "^option:")
    get_property(donors GLOBAL PROPERTY LX_TEST_PCH_DONORS)
    set(donor "")
    foreach(candidate ${donors})
      get_property(candidate_settings GLOBAL PROPERTY LX_TEST_PCH_SETTINGS_${candidate})
      set(candidate_options ${candidate_settings})
      list(FILTER candidate_options INCLUDE REGEX "^option:")
      set(missing ${candidate_settings})
      list(REMOVE_ITEM missing ${settings})
      if("${candidate_options}" STREQUAL "${options}" AND NOT missing)
        set(donor ${candidate})
        break()
      endif()
    endforeach()
    if(donor)
      target_precompile_headers(${name} REUSE_FROM ${donor})
    else()
      target_precompile_headers(${name} PRIVATE ${LX_TEST_PCH_HEADERS})
      set_property(GLOBAL APPEND PROPERTY LX_TEST_PCH_DONORS ${name})
      set_property(GLOBAL PROPERTY LX_TEST_PCH_SETTINGS_${name} "${settings}")
    endif()
    # When the cache falls back to preprocessing, the precompiled header
    # stays a reference instead of being expanded.
    target_compile_options(${name} PRIVATE -fpch-preprocess)
  endif()
  # The Python oracles' numpy starts an OpenBLAS thread per core; with every
  # suite running side by side that oversubscribes the machine several times
  # over. For the same reason the OpenMP threads of a parallel loop sleep
  # while they wait for the others instead of spinning on cores that the
  # suites beside them need.
  lx_gtest_suites(${name} LABELS ${A_LABELS} TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    ENVIRONMENT_MODIFICATION "OPENBLAS_NUM_THREADS=set:1;OMP_WAIT_POLICY=set:passive")
endfunction()

# lx_benchmark(<target> SOURCES ... LIBS ...)
function(lx_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${LX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE "${LX_ROOT}/Benchmarks/Support")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  add_dependencies(benchmarks ${name})
  if(LX_BUILD_TESTS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# lx_use_moc_cache(): every target of the project that runs moc (AUTOMOC) runs
# it through cmake/moc_cache.py, with the source and build trees named so
# that another clone's build shares the cache's entries.
function(lx_use_moc_cache)
  get_target_property(moc Qt5::moc IMPORTED_LOCATION)
  if(NOT moc OR NOT Python3_EXECUTABLE)
    return()
  endif()
  set(wrapper "${CMAKE_BINARY_DIR}/moc_cache")
  file(CONFIGURE OUTPUT "${wrapper}" CONTENT "#!/bin/sh
LX_MOC_CACHE_TREES='${CMAKE_BINARY_DIR}
${CMAKE_SOURCE_DIR}'
export LX_MOC_CACHE_TREES
exec '${Python3_EXECUTABLE}' '${CMAKE_SOURCE_DIR}/cmake/moc_cache.py' '${moc}' \"$@\"
" @ONLY)
  file(CHMOD "${wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  lx_targets_below(targets "${CMAKE_SOURCE_DIR}")
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE "${wrapper}")
    endif()
  endforeach()
endfunction()
