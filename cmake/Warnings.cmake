# Our own code builds warning-free; third-party headers are included as system headers.
function(qor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # When optimising, GCC 12 reports bogus -Wrestrict, -Warray-bounds, -Wstringop-overflow and
  # -Wmaybe-uninitialized inside libstdc++'s string, vector and variant code (GCC bugs 105651, 107852,
  # 106199, ...; fixed in GCC 13). They point into the standard headers, never at our code, so with GCC
  # 12 they stay warnings instead of errors. -Wrestrict, the noisiest and always bogus here, is off, and
  # so is -Wmaybe-uninitialized: every one it printed was a db::Value (a std::variant) moved into a
  # vector, and a build that prints warnings nobody acts on teaches everyone to skip past them.
  # -Wuninitialized, which GCC only gives where it is sure, stays an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-error=array-bounds
      -Wno-error=stringop-overflow -Wno-maybe-uninitialized)
  endif()
endfunction()

# A static library of our own code: warnings, C++20, include root at src/.
function(qor_library target)
  add_library(${target} STATIC ${ARGN})
  qor_warnings(${target})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()

# A GoogleTest executable registered with CTest: each of its tests, or (QOR_TEST_SHARDS) its shards. The
# tests after NOT_DISCOVERED (gtest patterns) are left to a registration of their own, such as one that
# runs them on a real display, instead of being registered a second time where they can only skip.
function(qor_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "NOT_DISCOVERED")
  set(sources ${arg_UNPARSED_ARGUMENTS})
  set(filter "")
  if(arg_NOT_DISCOVERED)
    list(JOIN arg_NOT_DISCOVERED ":" excluded)
    set(filter "-${excluded}")
  endif()
  add_executable(${target} ${sources})
  qor_warnings(${target})
  # A test's own code is not optimised: the libraries under test keep the build's optimisation, and the
  # large bodies the assertion macros expand to take about twice as long to compile at -O1 as at -O0
  # (under the sanitizers too).
  target_compile_options(${target} PRIVATE -O0)
  target_link_libraries(${target} PRIVATE GTest::gtest qor_testmain qor_testsupport)
  if(NOT QOR_TEST_SHARDS)
    # One variable a property: the discovered tests' properties are set pair by pair, so a list would split.
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "QOR_HOLD_TABLE_OWNERS=set:1")
    return()
  endif()
  # The number of shards follows the test macros in the sources (a parameterised test counts once),
  # so a large program spreads over the cores and a small one stays one process.
  set(count 0)
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE)
    if(path MATCHES "\\.cpp$" AND EXISTS ${path})
      file(STRINGS ${path} macros REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
      list(LENGTH macros found)
      math(EXPR count "${count} + ${found}")
    endif()
  endforeach()
  math(EXPR shards "(${count} + ${QOR_TESTS_PER_SHARD} - 1) / ${QOR_TESTS_PER_SHARD}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(name ${target}/${index})
    set(args --gtest_brief=1)
    if(filter)
      list(APPEND args --gtest_filter=${filter})
    endif()
    add_test(NAME ${name} COMMAND ${target} ${args} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;QOR_HOLD_TABLE_OWNERS=1;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
