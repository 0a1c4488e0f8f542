# orvo_add_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Makes target orvo_<name> with alias orvo::<name>; public headers in include/.
function(orvo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(orvo_${name} STATIC ${ARG_SOURCES})
  add_library(orvo::${name} ALIAS orvo_${name})
  target_include_directories(orvo_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                          PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(orvo_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# orvo_add_test(<name> SOURCES ... [DEPS ...] [NO_MAIN])
# A GoogleTest executable; each test is registered with CTest when ctest runs.
function(orvo_add_test name)
  cmake_parse_arguments(ARG "NO_MAIN" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE orvo_test_main)
  endif()
  # ORVO_SOURCE_DIR and ORVO_TESTDATA_DIR come from orvo/test/build_paths.h.
  target_link_libraries(${name} PRIVATE orvo_test_paths)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endfunction()

# orvo_test_build_path(<target> <macro> <path in the build folder>)
# Defines <macro> in <target> as that path. The definition holds the path
# relative to the build folder, so the compile command is the same in every
# clone and the compiler cache serves them all (orvo/test/build_paths.h).
function(orvo_test_build_path target macro path)
  target_compile_definitions(${target} PRIVATE
    "${macro}=ORVO_IN_BUILD_DIR(\"$<PATH:RELATIVE_PATH,${path},${PROJECT_BINARY_DIR}>\")")
endfunction()
