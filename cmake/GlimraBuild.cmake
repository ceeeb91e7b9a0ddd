# Shared build settings and the helpers every folder uses to declare its target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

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

# glimra_add_library(<name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
function(glimra_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC glimra_build_flags ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# glimra_add_test(<name> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>])
# Every test executable links tests/support, whose main() points HOME, the XDG folders, the
# Movies folder and TMPDIR at a throwaway folder before any test runs.
function(glimra_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE glimra_build_flags glimra_test_support ${ARG_DEPS})
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# glimra_add_bench(<name> SOURCES <files...> [DEPS <targets...>])
function(glimra_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE glimra_build_flags benchmark::benchmark ${ARG_DEPS})
endfunction()
