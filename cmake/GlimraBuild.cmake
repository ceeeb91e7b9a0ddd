# Shared build settings and the helpers every folder uses to declare its target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The compiler cache keeps objects built against a precompiled header only when told that
  # the header's macros and time stamps are safe to ignore (the header is rebuilt when they change).
  set(_glimra_launcher env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
                       ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_glimra_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_glimra_launcher})
endif()

# Every C++ target precompiles the standard and JSON headers that nearly every file reads; test
# programs add GoogleTest. Parsing these took close to half of each file's build time.
option(GLIMRA_PRECOMPILE_HEADERS "Precompile the common headers of each target" ON)
set(GLIMRA_COMMON_HEADERS
    <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional> <map> <memory> <mutex>
    <optional> <set> <string> <string_view> <unordered_map> <utility> <variant> <vector>
    <nlohmann/json.hpp>)

function(glimra_precompile_headers name)
  if(GLIMRA_PRECOMPILE_HEADERS)
    foreach(header IN LISTS ARGN)
      target_precompile_headers(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
  endif()
endfunction()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

add_library(glimra_build_flags INTERFACE)
target_compile_options(glimra_build_flags INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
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
  glimra_precompile_headers(${name} ${GLIMRA_COMMON_HEADERS})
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
  glimra_precompile_headers(${name} ${GLIMRA_COMMON_HEADERS} <gtest/gtest.h>)
  set(properties TIMEOUT 300)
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
