# The fuzz targets, declared once and built two ways:
#   - by the "fuzz" preset (clang), as libFuzzer programs that search for new findings;
#   - by every other build, linked with a small replay main and run by CTest over the target's checked-in
#     corpus (fuzz/corpus/<name>/), so an input that once broke something fails the ordinary test run.
# Each target is one fuzz/targets/<name>.cmake calling qor_fuzz_target, one source defining
# LLVMFuzzerTestOneInput, and its corpus directory; nothing else needs to change to add one.
#
# qor_fuzz_target(<name> SOURCE <file in fuzz/> [LINK_SOURCES <files under src/>...] [DEPENDS <targets>...])
# The libFuzzer build compiles LINK_SOURCES into the target itself (not taken from the libraries) so that it
# instruments exactly the code under test; the replay links the libraries that hold them. DEPENDS are outside
# libraries (SQLite, ...).

set(QOR_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QOR_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

# The library a source under src/ is built into: src/platform/<layer>/ and src/servers/<server>/ have one
# library per folder, every other top folder is one subsystem library.
function(qor_fuzz_owning_library source result)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/src ${source})
  string(REPLACE "/" ";" parts ${relative})
  list(GET parts 0 top)
  if(top STREQUAL "platform" OR top STREQUAL "servers")
    list(GET parts 1 layer)
    set(${result} qor_${top}_${layer} PARENT_SCOPE)
  else()
    set(${result} qor_${top} PARENT_SCOPE)
  endif()
endfunction()

function(qor_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE" "LINK_SOURCES;DEPENDS" ${ARGN})
  list(TRANSFORM ARG_LINK_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/)
  if(QOR_FUZZ_REPLAY)
    # The replay runs the code as the program has it, so it links the libraries that already hold the
    # sources instead of compiling them a second time; the replay main is compiled once for all targets.
    if(NOT TARGET qor_fuzz_replay_main)
      add_library(qor_fuzz_replay_main OBJECT ${QOR_FUZZ_DIR}/ReplayMain.cpp)
      qor_warnings(qor_fuzz_replay_main)
    endif()
    set(target qor_fuzz_replay_${name})
    add_executable(${target} ${QOR_FUZZ_DIR}/${ARG_SOURCE} $<TARGET_OBJECTS:qor_fuzz_replay_main>)
    foreach(source ${ARG_LINK_SOURCES})
      qor_fuzz_owning_library(${source} library)
      target_link_libraries(${target} PRIVATE ${library})
    endforeach()
    add_test(NAME FuzzReplay.${name} COMMAND ${target} ${QOR_FUZZ_DIR}/corpus/${name})
  else()
    set(target qor_fuzz_${name})
    add_executable(${target} ${QOR_FUZZ_DIR}/${ARG_SOURCE} ${ARG_LINK_SOURCES})
    target_compile_options(${target} PRIVATE ${QOR_FUZZ_FLAGS})
    target_link_options(${target} PRIVATE ${QOR_FUZZ_FLAGS})
    set_property(GLOBAL APPEND PROPERTY QOR_FUZZ_TARGETS ${target})
    # The target's own few sources are compiled one by one, instrumented; the libraries it links may be
    # built in unity batches.
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  endif()
  qor_warnings(${target})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  if(ARG_DEPENDS)
    target_link_libraries(${target} PRIVATE ${ARG_DEPENDS})
  endif()
endfunction()

file(GLOB qor_fuzz_target_files CONFIGURE_DEPENDS ${QOR_FUZZ_DIR}/targets/*.cmake)
foreach(file ${qor_fuzz_target_files})
  include(${file})
endforeach()
