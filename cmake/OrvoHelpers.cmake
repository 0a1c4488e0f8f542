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
  target_compile_definitions(${name} PRIVATE ORVO_TESTDATA_DIR="${ORVO_TESTDATA_DIR}"
                                             ORVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endfunction()
