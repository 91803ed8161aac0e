# lx_gtest_suites(<target> [WORKING_DIRECTORY <dir>] [LABELS <label>...]
#                 [TIMEOUT <seconds>] [ENVIRONMENT <var=value>...]
#                 [ENVIRONMENT_MODIFICATION <op>...] [RESOURCE_LOCK <lock>...])
# Adds one CTest test per GoogleTest suite of a test program, named
# "<program>.<suite>" (the program's name without "_tests"), which runs the
# suite's tests in one process with --gtest_filter. The suites are listed by
# running the program after each link, as gtest_discover_tests does.
#
# One process per suite rather than per test: a test program starts in some
# 30 ms, and in some 65 ms under AddressSanitizer, which over 2,500 tests was
# a third of the sanitizer run on two cores. A failing suite's output names
# the failing test.
#
# Tests listed in the target's LX_SUITE_EXCLUDE property are left out of their
# suite (they run on their own elsewhere; see lx_own_display_tests). Those of
# Tests/sanitizer/asan_skip.txt (named there as "<program>.<suite>.<test>")
# are left out of their suite too: a sanitizer build (LX_SANITIZE) does not
# run them, other builds add each as a test of its own under that name, so
# that the test script can run in the g++ build exactly the tests the
# sanitizer build leaves out, building only their programs.
# In a sanitizer build the suites named in Tests/sanitizer/asan_full_unwind.txt
# run with full unwinding on every allocation (the list says why).
# A suite whose tests are all disabled is added disabled; one whose tests are
# all left out is not added.
# lx_full_unwind_environment(<variable>): the ENVIRONMENT_MODIFICATION entries
# that give a test of the sanitizer build full unwinding on every allocation
# and the leak suppressions meant for fully unwound stacks, whatever the test
# script set for its fast run.
function(lx_full_unwind_environment variable)
  set(${variable}
    "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0"
    "LSAN_OPTIONS=set:suppressions=${LX_ROOT}/Tests/sanitizer/lsan.supp:print_suppressions=0"
    PARENT_SCOPE)
endfunction()

function(lx_gtest_suites target)
  cmake_parse_arguments(A "" "WORKING_DIRECTORY;TIMEOUT"
    "LABELS;ENVIRONMENT;ENVIRONMENT_MODIFICATION;RESOURCE_LOCK" ${ARGN})
  if(NOT A_WORKING_DIRECTORY)
    set(A_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(properties "WORKING_DIRECTORY [==[${A_WORKING_DIRECTORY}]==]")
  foreach(key LABELS TIMEOUT ENVIRONMENT ENVIRONMENT_MODIFICATION RESOURCE_LOCK)
    if(DEFINED A_${key})
      string(APPEND properties " ${key} [==[${A_${key}}]==]")
    endif()
  endforeach()
  set(skip_file "${LX_ROOT}/Tests/sanitizer/asan_skip.txt")
  set(full_unwind_file "")
  set(full_unwind_properties "")
  if(LX_SANITIZE)
    set(full_unwind_file "${LX_ROOT}/Tests/sanitizer/asan_full_unwind.txt")
    lx_full_unwind_environment(full_unwind_environment)
    set(full_unwind_properties "WORKING_DIRECTORY [==[${A_WORKING_DIRECTORY}]==]")
    foreach(key LABELS TIMEOUT ENVIRONMENT RESOURCE_LOCK)
      if(DEFINED A_${key})
        string(APPEND full_unwind_properties " ${key} [==[${A_${key}}]==]")
      endif()
    endforeach()
    string(APPEND full_unwind_properties
      " ENVIRONMENT_MODIFICATION [==[${A_ENVIRONMENT_MODIFICATION};${full_unwind_environment}]==]")
  endif()
  string(REGEX REPLACE "_tests$" "" program "${target}")
  # A program with a test of the skip list is one that a build without
  # sanitizers must build for the test script (target lx_unsanitized_tests).
  if(NOT LX_SANITIZE AND NOT LX_TSAN)
    file(STRINGS "${skip_file}" skip_entries REGEX "^${program}[.]")
    if(skip_entries)
      set_property(GLOBAL APPEND PROPERTY LX_UNSANITIZED_TEST_TARGETS ${target})
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${skip_file}")
  endif()

  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  # Generated, so that the program's path and the excluded tests (set on the
  # target anywhere in the project) are known.
  file(GENERATE OUTPUT "${base}_settings.cmake" CONTENT
"set(PROGRAM [==[${program}]==])
set(EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(WORKING_DIRECTORY [==[${A_WORKING_DIRECTORY}]==])
set(PROPERTIES [===[${properties}]===])
set(EXCLUDE [==[$<TARGET_PROPERTY:${target},LX_SUITE_EXCLUDE>]==])
set(SKIP_FILE [==[${skip_file}]==])
set(SANITIZED [==[${LX_SANITIZE}]==])
set(FULL_UNWIND_FILE [==[${full_unwind_file}]==])
set(FULL_UNWIND_PROPERTIES [===[${full_unwind_properties}]===])
set(OUTPUT [==[${base}.cmake]==])
")
  # The listing runs after a link: a change of the settings (tests left out)
  # or of the skip list relinks the program, so that it runs again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${base}_settings.cmake" ${skip_file}
    ${full_unwind_file})
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${base}.cmake"
    COMMAND "${CMAKE_COMMAND}" -D "SETTINGS=${base}_settings.cmake"
            -P "${LX_ROOT}/cmake/LxGTestSuitesList.cmake"
    VERBATIM)
  file(WRITE "${base}_include.cmake"
    "if(EXISTS \"${base}.cmake\")\n"
    "  include(\"${base}.cmake\")\n"
    "else()\n"
    "  add_test(${program}.NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
