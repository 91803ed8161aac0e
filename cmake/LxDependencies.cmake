# Third-party packages, all from Debian (scripts/setup.sh installs them).
# Found once here so every library can link the imported targets.
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS log log_setup thread filesystem system regex date_time chrono timer)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(OpenMP REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(HDF5 REQUIRED COMPONENTS C)
find_package(OpenEXR 3 REQUIRED CONFIG)
find_package(Imath 3 REQUIRED CONFIG)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(XERCES REQUIRED IMPORTED_TARGET xerces-c)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets OpenGL Xml)
find_library(FREEIMAGE_LIBRARY NAMES freeimage REQUIRED)
find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(QHULL_R_LIBRARY NAMES qhull_r REQUIRED)
find_package(BLAS REQUIRED)
find_path(CBLAS_INCLUDE_DIR cblas.h PATHS /usr/include/x86_64-linux-gnu/openblas-pthread /usr/include/openblas REQUIRED)
find_library(OPENBLAS_LIBRARY NAMES openblas REQUIRED)
find_package(ZLIB REQUIRED)
# The engine's GL: Mesa through GLVND; EGL for contexts without a window, GLX
# only to recognise a context Qt made current under X.
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL GLX)
find_package(GLEW REQUIRED)
find_package(X11 REQUIRED)

# Material files are opened and read on worker threads; that is sound only with
# HDF5's library-wide lock. A build without it would lose this silently.
set(_lx_hdf5_pubconf "")
foreach(_lx_dir IN LISTS HDF5_C_INCLUDE_DIRS HDF5_INCLUDE_DIRS)
  if(NOT _lx_hdf5_pubconf AND EXISTS "${_lx_dir}/H5pubconf.h")
    set(_lx_hdf5_pubconf "${_lx_dir}/H5pubconf.h")
  endif()
endforeach()
if(NOT _lx_hdf5_pubconf)
  message(FATAL_ERROR "H5pubconf.h was not found in the HDF5 include folders "
                      "(${HDF5_C_INCLUDE_DIRS} ${HDF5_INCLUDE_DIRS}); cannot tell whether HDF5 is thread-safe.")
endif()
file(STRINGS "${_lx_hdf5_pubconf}" _lx_hdf5_threadsafe REGEX "^#define[ \t]+H5_HAVE_THREADSAFE[ \t]+1")
if(NOT _lx_hdf5_threadsafe)
  message(FATAL_ERROR "The HDF5 found (${_lx_hdf5_pubconf}) is not built thread-safe (H5_HAVE_THREADSAFE); "
                      "material files are read on worker threads and need it. Use a thread-safe HDF5 "
                      "(Debian's libhdf5-dev is one).")
endif()
find_package(BZip2 REQUIRED)

# Imported targets for the packages that bring no CMake configuration.
add_library(lx::hdf5 INTERFACE IMPORTED)
target_include_directories(lx::hdf5 INTERFACE ${HDF5_C_INCLUDE_DIRS} ${HDF5_INCLUDE_DIRS})
target_link_libraries(lx::hdf5 INTERFACE ${HDF5_C_LIBRARIES})
target_compile_definitions(lx::hdf5 INTERFACE ${HDF5_DEFINITIONS} H5_USE_110_API)
add_library(lx::freeimage INTERFACE IMPORTED)
target_include_directories(lx::freeimage INTERFACE ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(lx::freeimage INTERFACE ${FREEIMAGE_LIBRARY})
add_library(lx::qhull INTERFACE IMPORTED)
target_link_libraries(lx::qhull INTERFACE ${QHULL_R_LIBRARY})
add_library(lx::cblas INTERFACE IMPORTED)
target_include_directories(lx::cblas INTERFACE ${CBLAS_INCLUDE_DIR})
target_link_libraries(lx::cblas INTERFACE ${OPENBLAS_LIBRARY})

if(LX_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(LX_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
# libQGLViewer (Qt 5 build): the 3D view's camera and navigation.
find_library(QGLVIEWER_LIBRARY NAMES QGLViewer-qt5 REQUIRED)
find_path(QGLVIEWER_INCLUDE_DIR QGLViewer/qglviewer.h REQUIRED)
add_library(lx::qglviewer INTERFACE IMPORTED)
target_include_directories(lx::qglviewer INTERFACE ${QGLVIEWER_INCLUDE_DIR})
target_link_libraries(lx::qglviewer INTERFACE ${QGLVIEWER_LIBRARY} Qt5::Widgets Qt5::OpenGL Qt5::Xml)
