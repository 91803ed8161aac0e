# Helpers that give every library, test suite and benchmark the same shape.

set(LX_ROOT "${CMAKE_SOURCE_DIR}")
set(LX_WARNINGS -Wall -Wextra)

# lx_library(<target> SOURCES_DIRS <dir>... [PUBLIC_INCLUDE <dir>...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Sources are every .cpp below the given folders, so adding a file needs no edit here.
function(lx_library name)
  cmake_parse_arguments(A "" "" "SOURCE_DIRS;PUBLIC_INCLUDE;PUBLIC_LIBS;PRIVATE_LIBS;EXCLUDE" ${ARGN})
  set(srcs)
  foreach(d ${A_SOURCE_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${d}/*.cpp")
    list(APPEND srcs ${found})
  endforeach()
  foreach(ex ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    message(FATAL_ERROR "library ${name} has no sources")
  endif()
  add_library(${name} STATIC ${srcs})
  target_compile_options(${name} PRIVATE ${LX_WARNINGS})
  target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDE})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# lx_test(<target> DIR <dir> LABELS <label> LIBS ...)
# One label per suite: test discovery does not carry a list of labels.
# One GoogleTest executable per library, built from every *_test.cpp below DIR.
function(lx_test name)
  cmake_parse_arguments(A "" "DIR" "LABELS;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${A_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${LX_WARNINGS})
  target_include_directories(${name} PRIVATE "${LX_ROOT}/Tests/Support")
  target_link_libraries(${name} PRIVATE ${A_LIBS} lx_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES LABELS "${A_LABELS}" TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

# lx_benchmark(<target> SOURCES ... LIBS ...)
function(lx_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${LX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()
