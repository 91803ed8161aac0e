# lx_build_paths: the library of Tests/BuildPaths/BuildPaths.h, its one unit
# written with this build's paths.
set(lx_program_file "")
set(lx_unsanitized_program_file "")
if(TARGET Vistrel)
  set(lx_program_file "$<TARGET_FILE:Vistrel>")
  if(NOT LX_SANITIZE AND NOT LX_TSAN AND NOT LX_BUILD_FUZZERS)
    set(lx_unsanitized_program_file "$<TARGET_FILE:Vistrel>")
  endif()
endif()
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/BuildPaths/BuildPaths.cpp" CONTENT
"// Written by the build (Tests/BuildPaths/BuildPaths.cmake).
#include <BuildPaths.h>

namespace lxbuild {

const char* sourceDir() { return R\"lxpath(${LX_ROOT})lxpath\"; }
const char* binaryDir() { return R\"lxpath(${CMAKE_BINARY_DIR})lxpath\"; }
const char* materialProbeExe() { return R\"lxpath($<TARGET_FILE:wvf_material_probe>)lxpath\"; }
const char* sampleMaterialExe() { return R\"lxpath($<TARGET_FILE:wvf_sample_material>)lxpath\"; }
const char* programFile() { return R\"lxpath(${lx_program_file})lxpath\"; }
const char* unsanitizedProgramFile() { return R\"lxpath(${lx_unsanitized_program_file})lxpath\"; }

} // namespace lxbuild
")
add_library(lx_build_paths STATIC "${CMAKE_BINARY_DIR}/BuildPaths/BuildPaths.cpp")
target_include_directories(lx_build_paths PUBLIC "${LX_ROOT}/Tests/BuildPaths")
