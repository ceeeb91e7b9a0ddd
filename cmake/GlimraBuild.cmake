# Shared build settings and the helpers every folder uses to declare its target.

# Compiles go through ccache when it is there, keyed so that a clone at any path reuses what another
# clone of the same sources compiled: paths under the source folder enter the hash relative to it
# (the build folders lie inside it) and the working folder not at all. Two options name the clone's
# own folder and are left out of the hash: the debugging tables' map of the source folder to "."
# (set below, the same output wherever the clone lies), and the build folder Qt's test library
# defines for QFINDTESTDATA, which no test uses.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(GLIMRA_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
                               "CCACHE_IGNOREOPTIONS=-fdebug-prefix-map=* -DQT_TESTCASE_BUILDDIR=*" ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${GLIMRA_COMPILER_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${GLIMRA_COMPILER_LAUNCHER})
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

add_library(glimra_build_flags INTERFACE)
target_compile_options(glimra_build_flags INTERFACE -Wall -Wextra -Wno-missing-field-initializers)

# The test build links the libraries into some sixty programs, each with full debug information
# and the sanitizers' tables. Compressed debug sections, packed relative relocations and thin
# archives (which name the objects instead of copying them) keep it under half the disk it
# would take otherwise, without dropping anything a debugger or a sanitizer report reads.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" GLIMRA_HAVE_PACKED_RELOCS)
target_compile_options(glimra_build_flags INTERFACE -gz -fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)
target_link_options(glimra_build_flags INTERFACE -gz)
if(GLIMRA_HAVE_PACKED_RELOCS)
  target_link_options(glimra_build_flags INTERFACE -Wl,-z,pack-relative-relocs)
endif()
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
target_include_directories(glimra_build_flags INTERFACE ${PROJECT_SOURCE_DIR})
if(GLIMRA_SANITIZE)
  set(_glimra_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(glimra_build_flags INTERFACE ${_glimra_san})
  target_link_options(glimra_build_flags INTERFACE ${_glimra_san})
endif()
option(GLIMRA_SANITIZE_THREAD "Build with ThreadSanitizer (not together with GLIMRA_SANITIZE)" OFF)
if(GLIMRA_SANITIZE_THREAD)
  if(GLIMRA_SANITIZE)
    message(FATAL_ERROR "GLIMRA_SANITIZE_THREAD and GLIMRA_SANITIZE cannot both be ON: "
                        "ThreadSanitizer does not combine with AddressSanitizer. Turn one of them OFF.")
  endif()
  set(_glimra_tsan -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(glimra_build_flags INTERFACE ${_glimra_tsan})
  target_link_options(glimra_build_flags INTERFACE ${_glimra_tsan})
endif()

if(GLIMRA_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "GLIMRA_BUILD_FUZZ needs clang for libFuzzer: configure with "
                        "CC=clang CXX=clang++ in a fresh build folder, or turn GLIMRA_BUILD_FUZZ OFF.")
  endif()
  # Libraries get coverage instrumentation and the sanitizers; the fuzz targets add the libFuzzer main.
  set(_glimra_fuzz -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                   -fno-sanitize-recover=undefined)
  target_compile_options(glimra_build_flags INTERFACE ${_glimra_fuzz})
  target_link_options(glimra_build_flags INTERFACE -fsanitize=address,undefined)
endif()

# glimra_add_library(<name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
function(glimra_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC glimra_build_flags ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# glimra_add_test(<name> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>]
#                  [RESOURCE_LOCK <resources...>])
# Every test executable links tests/support, whose main() points HOME, the XDG folders, the
# Movies folder and TMPDIR at a throwaway folder before any test runs. Tests that hold a
# RESOURCE_LOCK never run at the same time as other tests holding the same one (for example
# "x11_display" for tests that paint on the test display or listen to all of its input).
function(glimra_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE glimra_build_flags glimra_test_support ${ARG_DEPS})
  # The timeout only catches a test that hangs: a test waits for what it checks, and the longest
  # exports under the sanitizers take four minutes on a machine loaded to three times its cores.
  set(properties TIMEOUT 900)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# glimra_add_bench(<name> SOURCES <files...> [DEPS <targets...>])
function(glimra_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE glimra_build_flags benchmark::benchmark ${ARG_DEPS})
endfunction()
