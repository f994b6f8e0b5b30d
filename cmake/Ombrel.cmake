# Shared build rules for our own targets.

# Warnings are errors in our own code only; system headers stay quiet.
function(ombrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# ombrel_module(<name> [DEPS libs...] [TEST_DEPS libs...] [EXCLUDE regex])
#
# Builds the static library <name> from every .cpp under the current folder
# (recursively, tests and anything matching EXCLUDE left out) and, when the
# folder has *_test.cpp files, the GoogleTest executable <name>_tests
# registered with CTest. The repository root is on the include path, so
# headers are included as "json/reader.hpp", "core/error.hpp", ...
function(ombrel_module name)
  cmake_parse_arguments(M "" "EXCLUDE" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER all_sources EXCLUDE REGEX "/node_modules/")
  set(lib_sources ${all_sources})
  list(FILTER lib_sources EXCLUDE REGEX "_test\\.cpp$")
  if(M_EXCLUDE)
    list(FILTER lib_sources EXCLUDE REGEX "${M_EXCLUDE}")
  endif()
  add_library(${name} STATIC ${lib_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  ombrel_warnings(${name})

  set(test_sources ${all_sources})
  list(FILTER test_sources INCLUDE REGEX "_test\\.cpp$")
  if(OMBREL_BUILD_TESTS AND test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    ombrel_warnings(${name}_tests)
    add_test(NAME ${name}_tests COMMAND ${name}_tests --gtest_brief=1)
  endif()
endfunction()
