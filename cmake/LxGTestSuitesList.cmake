# Script of lx_gtest_suites (cmake/LxGTestSuites.cmake), run after a test
# program links: cmake -D SETTINGS=<program>_suites_settings.cmake -P <this>.
# Lists the program's tests and writes the CTest file that adds one test per
# suite.
cmake_minimum_required(VERSION 3.25)
include("${SETTINGS}")

execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  TIMEOUT 60
  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXECUTABLE} failed (${result}):\n${listing}${errors}")
endif()

# read_names(<file> <variable>): the file's names, one a line, without blank
# lines and lines starting with "#".
function(read_names file variable)
  set(names "")
  if(file)
    file(STRINGS "${file}" lines REGEX "^[^#]")
    foreach(name IN LISTS lines)
      string(STRIP "${name}" name)
      if(name)
        list(APPEND names "${name}")
      endif()
    endforeach()
  endif()
  set(${variable} "${names}" PARENT_SCOPE)
endfunction()

# Tests that run elsewhere or not at all in this build, by full name: those of
# the skip list run in a build without sanitizers only, as tests of their own.
# The skip list names its tests with their program's name first.
set(left_out ${EXCLUDE})
read_names("${SKIP_FILE}" skip_entries)
set(skipped "")
foreach(entry IN LISTS skip_entries)
  string(FIND "${entry}" "${PROGRAM}." at)
  if(at EQUAL 0)
    string(LENGTH "${PROGRAM}." prefix)
    string(SUBSTRING "${entry}" ${prefix} -1 test)
    list(APPEND skipped "${test}")
  endif()
endforeach()
list(APPEND left_out ${skipped})
read_names("${FULL_UNWIND_FILE}" full_unwind)

# The listing: a suite's name at the start of a line, ending in "."; its tests
# indented below it. Either may be followed by "  # TypeParam = ..." or
# "  # GetParam() = ...". Names hold neither blanks nor ";".
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(run_${suite} "")
    set(out_${suite} "")
  elseif(suite AND line MATCHES "^  ([^ ]+)$")
    set(test "${CMAKE_MATCH_1}")
    if("${suite}.${test}" IN_LIST left_out)
      list(APPEND out_${suite} "${suite}.${test}")
    elseif(NOT test MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
      list(APPEND run_${suite} "${suite}.${test}")
    endif()
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  string(REGEX REPLACE "^DISABLED_" "" shown "${suite}")
  set(name "${PROGRAM}.${shown}")
  set(properties "${PROPERTIES}")
  if(name IN_LIST full_unwind)
    set(properties "${FULL_UNWIND_PROPERTIES}")
  endif()
  if(NOT SANITIZED)
    foreach(test IN LISTS out_${suite})
      if(test IN_LIST skipped)
        string(APPEND script "add_test([==[${PROGRAM}.${test}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${test}]==])\n"
          "set_tests_properties([==[${PROGRAM}.${test}]==] PROPERTIES ${properties})\n")
      endif()
    endforeach()
  endif()
  if(run_${suite})
    set(filter "${suite}.*")
    if(out_${suite})
      list(JOIN out_${suite} ":" out)
      string(APPEND filter ":-${out}")
    endif()
    string(APPEND script "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
  elseif(NOT out_${suite})
    # Every test disabled: shown as such, as CTest shows a disabled test.
    string(APPEND script "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES ${PROPERTIES} DISABLED TRUE)\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${script}")
