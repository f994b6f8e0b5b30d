# Shared build rules for our own targets.

# Warnings are errors in our own code only; system headers stay quiet.
function(ombrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Test units are compiled at -O1 in an optimized build: the code under test
# is in the libraries, built as the program is; the test bodies and the
# fixtures' inline server and client code are most of the build's
# compiling, and -O1 takes about a third off them with the same warnings.
function(ombrel_test_optimization target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
endfunction()

# The test files of one executable are compiled a few at a time, as one unit
# that includes them: the headers they share (GoogleTest, Beast and Asio, the
# fixtures, the server's and the app's) are then read and instantiated once a
# group instead of once a file, which takes more than half off compiling the
# tests. Within one executable a name at file level therefore has to be
# unique across its test files. CMake's own unity build would include the
# files by absolute paths, which a compiler cache shared by several checkouts
# never matches; these units include them from the repository root, which is
# on the include path.
set(OMBREL_TEST_GROUP_SIZE 8 CACHE STRING "test files compiled together as one unit")
function(ombrel_test_groups target)
  set(lines "")
  set(in_group 0)
  set(group 0)
  list(LENGTH ARGN left)
  foreach(source IN LISTS ARGN)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    string(APPEND lines "#include \"${relative}\"\n")
    math(EXPR in_group "${in_group} + 1")
    math(EXPR left "${left} - 1")
    if(in_group EQUAL OMBREL_TEST_GROUP_SIZE OR left EQUAL 0)
      set(unit ${CMAKE_CURRENT_BINARY_DIR}/${target}_group_${group}.cpp)
      # Written only when it changes, so that a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${unit} CONTENT "// Generated: one unit of ${target}'s test files.\n${lines}")
      target_sources(${target} PRIVATE ${unit})
      set(lines "")
      set(in_group 0)
      math(EXPR group "${group} + 1")
    endif()
  endforeach()
endfunction()

# ombrel_module(<name> [DIR folder] [DEPS libs...] [TEST_DEPS libs...]
#               [EXCLUDE regex] [ALSO_DIRS folders...] [TEST_SHARDS n])
#
# Builds the static library <name> from the .cpp files of one folder (DIR,
# relative to the current source folder, default the folder itself), without
# descending into subfolders: a subfolder is a library of its own, declared
# with its own call. Tests (*_test.cpp) and anything matching EXCLUDE are left
# out of the library; when the folder has tests they build the GoogleTest
# executable <name>_tests, registered with CTest. ALSO_DIRS adds the files of
# further folders to the same library, for a folder not yet split into its
# libraries. The repository root is on the include path, so headers are
# included as "json/reader.hpp", "core/base/error.hpp", ...
#
# TEST_SHARDS n registers a long test executable as n CTest entries
# <name>_tests_0 … that each run a part of its tests (GoogleTest's sharding),
# so CTest can run the parts side by side.
#
# DEPS name the libraries this one may include; scripts/check-layers keeps
# the includes in the allowed direction.
function(ombrel_module name)
  cmake_parse_arguments(M "" "EXCLUDE;DIR;TEST_SHARDS" "DEPS;TEST_DEPS;ALSO_DIRS" ${ARGN})
  if(M_DIR)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${M_DIR})
  else()
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB all_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(extra ${M_ALSO_DIRS})
    file(GLOB extra_sources CONFIGURE_DEPENDS ${dir}/${extra}/*.cpp)
    list(APPEND all_sources ${extra_sources})
  endforeach()
  set(lib_sources ${all_sources})
  list(FILTER lib_sources EXCLUDE REGEX "_test\\.cpp$")
  if(M_EXCLUDE)
    list(FILTER lib_sources EXCLUDE REGEX "${M_EXCLUDE}")
  endif()
  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
    ombrel_warnings(${name})
  else()
    # A folder of headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()

  set(test_sources ${all_sources})
  list(FILTER test_sources INCLUDE REGEX "_test\\.cpp$")
  if(OMBREL_BUILD_TESTS AND test_sources)
    add_executable(${name}_tests)
    ombrel_test_groups(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    ombrel_warnings(${name}_tests)
    ombrel_test_optimization(${name}_tests)
    if(M_TEST_SHARDS)
      math(EXPR last_shard "${M_TEST_SHARDS} - 1")
      foreach(shard RANGE ${last_shard})
        add_test(NAME ${name}_tests_${shard} COMMAND ${name}_tests --gtest_brief=1)
        set_tests_properties(${name}_tests_${shard} PROPERTIES
          ENVIRONMENT "GTEST_TOTAL_SHARDS=${M_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
      endforeach()
    else()
      add_test(NAME ${name}_tests COMMAND ${name}_tests --gtest_brief=1)
    endif()
  endif()
endfunction()

# ombrel_test_path(<target> <kind>): one absolute path of this build that a
# test program reads, compiled into a small generated unit of its own, where
# the program's headers declare it (namespace ombrel::testing). Given to every
# unit as a definition, the path differed from one checkout to the next, so a
# compiler cache shared by work trees compiled each large test unit again in
# every one of them. Kinds: SERVER_BIN (the server program), CONTENT_FIXTURES
# (core/content/testdata), COMMAND_CATALOGUE (the file the table test writes),
# SERVER_E2E (server/e2e).
function(ombrel_test_path target kind)
  if(kind STREQUAL "SERVER_BIN")
    set(definition "std::string server_binary() { return \"$<TARGET_FILE:ombrel-server>\"; }")
  elseif(kind STREQUAL "CONTENT_FIXTURES")
    set(definition "std::filesystem::path content_fixture_dir() { return \"${PROJECT_SOURCE_DIR}/core/content/testdata\"; }")
  elseif(kind STREQUAL "COMMAND_CATALOGUE")
    set(definition "std::string command_catalogue_file() { return \"${OMBREL_COMMAND_CATALOGUE}\"; }")
  elseif(kind STREQUAL "SERVER_E2E")
    set(definition "std::filesystem::path server_e2e_dir() { return \"${PROJECT_SOURCE_DIR}/server/e2e\"; }")
  else()
    message(FATAL_ERROR "ombrel_test_path: unknown kind ${kind}")
  endif()
  set(file ${CMAKE_BINARY_DIR}/test_paths/${target}_${kind}.cpp)
  file(GENERATE OUTPUT ${file} CONTENT
       "// Generated: a path of this build that ${target} reads.\n#include <filesystem>\n#include <string>\n\nnamespace ombrel::testing {\n${definition}\n}  // namespace ombrel::testing\n")
  target_sources(${target} PRIVATE ${file})
endfunction()

# ombrel_test_support(<name> DIR folder [DEPS libs...]): the headers of a
# folder of test fixtures as an INTERFACE target that test binaries link.
function(ombrel_test_support name)
  cmake_parse_arguments(M "" "DIR" "DEPS" ${ARGN})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} INTERFACE ${M_DEPS})
endfunction()
