# Warnings and sanitizers shared by every target of the project.
add_compile_options(-Wall -Wextra)

if(QEV_SANITIZE)
  set(QEV_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${QEV_SANITIZER_FLAGS})
  add_link_options(${QEV_SANITIZER_FLAGS})
  add_compile_definitions(QEV_SANITIZERS="address,undefined")
  message(STATUS "qev: sanitizers on: ${QEV_SANITIZER_FLAGS}")
endif()

# Release builds are optimised across translation units (link-time
# optimisation): the passes call many small functions of other sources
# (report cells, statement texts, value decoding, the stores), which are
# then inlined where they are called. It takes about 6% off the detailed
# run of a large log, for about a minute more of building on two cores.
# Debug and sanitizer builds are not affected.
option(QEV_LTO "Link-time optimisation in Release builds" ON)
if(QEV_LTO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT QEV_LTO_SUPPORTED OUTPUT _qev_lto_output LANGUAGES C CXX)
  if(QEV_LTO_SUPPORTED)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  else()
    message(STATUS "qev: no link-time optimisation: ${_qev_lto_output}")
  endif()
endif()

# Adds every *.cpp of a directory to a target, re-globbing when files appear.
function(qev_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# Unity builds: the larger targets compile a few sources per compiler run, so
# the headers (GoogleTest, ICU, the standard library) are read, and their
# templates instantiated and instrumented, once per batch instead of once per
# source, which takes about a quarter off the compile time. A source whose
# file-local names (anonymous namespace, static) are also defined by another
# source of the same target is kept out of the batches (qev_unity_skip), so
# no two definitions meet whatever the batches hold. A new source whose
# helper meets another's in a batch fails to compile ("redefinition",
# "ambiguous"): add it to its target's qev_unity_skip list.
option(QEV_UNITY_BUILD "Compile the larger targets in batches of sources (unity build)" ON)
set(QEV_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")

# qev_unity_build(<target>...): the targets build in batches. In a batch
# every source is an included file, so GCC's -Wsubobject-linkage (a class
# of a header deriving from a class of an anonymous namespace) would take
# each test fixture for one; it is off for these targets.
function(qev_unity_build)
  if(NOT QEV_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${ARGN} PROPERTIES
    UNITY_BUILD ON
    UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${QEV_UNITY_BATCH_SIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(_t IN LISTS ARGN)
      target_compile_options(${_t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endforeach()
  endif()
endfunction()

# qev_unity_skip(<target> <source>...): the sources (paths relative to the
# calling directory) compile alone, outside the target's batches.
function(qev_unity_skip target)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
