# orvo_add_library(<name> [INTERFACE] [DIR <folder>] [SOURCES ...] [PUBLIC_DEPS ...] [DEPS ...])
# Makes target orvo_<name> with alias orvo::<name>, every product library
# alike. Its folder, DIR (relative to the calling CMakeLists.txt, that folder
# itself by default), holds the library's public headers in include/, spelled
# orvo/<area>/<lib>/... so that the path names the library to link, and its
# sources with their private headers, beside include/ or (shared/) in src/.
# Only include/ is published: a target sees another library's headers through
# a link to it alone. The sources' folder is the library's private include
# folder (a generated source reads the private headers from there).
# SOURCES are relative to the library's folder (absolute ones, generated in
# the build folder, as given). PUBLIC_DEPS are the libraries a public header
# includes a header of: their include folders reach every user. DEPS are the
# rest, what only the sources and private headers include (still linked into
# every program that links the library; scripts/check-layers reports an edge
# on the wrong side). INTERFACE makes a library of headers only, which has no
# SOURCES and whose every edge is a PUBLIC_DEPS one.
function(orvo_add_library name)
  cmake_parse_arguments(ARG "INTERFACE" "DIR" "SOURCES;PUBLIC_DEPS;DEPS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orvo_add_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIR)
    cmake_path(ABSOLUTE_PATH ARG_DIR BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE dir)
  endif()
  if(ARG_INTERFACE)
    if(ARG_SOURCES OR ARG_DEPS)
      message(FATAL_ERROR "orvo_add_library(${name} INTERFACE): a library of headers only has no SOURCES, and its "
                          "headers are all public: name its edges PUBLIC_DEPS")
    endif()
    add_library(orvo_${name} INTERFACE)
    add_library(orvo::${name} ALIAS orvo_${name})
    # scripts/check-layers finds a product library declared any other way.
    set_property(TARGET orvo_${name} PROPERTY ORVO_DECLARED_BY orvo_add_library)
    target_include_directories(orvo_${name} INTERFACE ${dir}/include)
    target_link_libraries(orvo_${name} INTERFACE ${ARG_PUBLIC_DEPS})
    return()
  endif()
  set(sources "")
  foreach(source IN LISTS ARG_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE)
    list(APPEND sources ${source})
  endforeach()
  set(private_dir ${dir})
  if(IS_DIRECTORY ${dir}/src)
    set(private_dir ${dir}/src)
  endif()
  add_library(orvo_${name} STATIC ${sources})
  add_library(orvo::${name} ALIAS orvo_${name})
  set_property(TARGET orvo_${name} PROPERTY ORVO_DECLARED_BY orvo_add_library)
  target_include_directories(orvo_${name} PUBLIC ${dir}/include PRIVATE ${private_dir})
  target_link_libraries(orvo_${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

# The environment of every test: a sanitizer report ends a program with a
# status of its own, the test program and every program it starts (they
# inherit the options), so a crash never passes for the status 1 a fatal-path
# test expects. A test registered with add_test sets it too.
set(ORVO_SANITIZER_ENV "ASAN_OPTIONS=detect_leaks=1:exitcode=86"
                       "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=86")

# orvo_test_label(<out>)
# The CTest label of the library whose folder is being read: shared/<lib> is
# <lib>, bin/ is app, tools/<tool> is <tool>, anything else its top folder
# (launcher, window, scripts). `ctest -L window` runs every window test.
function(orvo_test_label out)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^(shared|tools)/([^/]+)")
    set(label ${CMAKE_MATCH_2})
  elseif(folder MATCHES "^bin(/|$)")
    set(label app)
  else()
    string(REGEX REPLACE "/.*" "" label "${folder}")
  endif()
  set(${out} ${label} PARENT_SCOPE)
endfunction()

# orvo_add_test(<name> SOURCES ... [DEPS ...] [NO_MAIN] [SHARDS <n>] [COST <seconds>]
#               [ALONE <case> <seconds> [<case> <seconds> ...]] [LABELS ...])
# A GoogleTest executable, registered with CTest in a few whole pieces rather
# than one test per case: starting a sanitizer-built program costs about half
# a second, more than most cases take, and listing the cases at each ctest run
# costs as much again. The cases run in <n> shards of one process each
# (GoogleTest's GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX), tests <name>/<k>
# (just <name> when <n> is 1, the default), with <seconds>, the whole run's
# expected time, shared out as their COST. Each ALONE <case> (a
# --gtest_filter pattern) is left out of the shards and is a test of its own,
# <name>/<case>, with COST <seconds>: ctest starts the costliest first, so
# the long cases never line up at the end of a run. A piece in which no case
# ran fails, so a renamed ALONE case cannot pass unseen. Every piece carries
# the library's label (orvo_test_label) and LABELS.
# One case by hand: bin/<name> --gtest_filter=Suite.Case
function(orvo_add_test name)
  cmake_parse_arguments(ARG "NO_MAIN" "SHARDS;COST" "SOURCES;DEPS;ALONE;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE orvo_test_main)
  endif()
  # ORVO_SOURCE_DIR and ORVO_TESTDATA_DIR come from orvo/test/build_paths.h.
  target_link_libraries(${name} PRIVATE orvo_test_paths)

  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  orvo_test_label(label)
  set(sanitizer_env ${ORVO_SANITIZER_ENV})
  set(pieces "")

  set(alone_filter "")
  list(LENGTH ARG_ALONE alone_length)
  if(alone_length GREATER 0)
    math(EXPR last "${alone_length} - 1")
    foreach(index RANGE 0 ${last} 2)
      math(EXPR cost_index "${index} + 1")
      list(GET ARG_ALONE ${index} case)
      list(GET ARG_ALONE ${cost_index} cost)
      add_test(NAME ${name}/${case} COMMAND ${name} --gtest_filter=${case})
      set_tests_properties(${name}/${case} PROPERTIES COST ${cost} ENVIRONMENT "${sanitizer_env}")
      list(APPEND pieces ${name}/${case})
      string(APPEND alone_filter ":${case}")
    endforeach()
    string(REGEX REPLACE "^:" "--gtest_filter=-" alone_filter "${alone_filter}")
  endif()

  math(EXPR shard_cost "${ARG_COST} / ${ARG_SHARDS}")
  if(ARG_SHARDS EQUAL 1)
    add_test(NAME ${name} COMMAND ${name} ${alone_filter})
    set_tests_properties(${name} PROPERTIES COST ${shard_cost} ENVIRONMENT "${sanitizer_env}")
    list(APPEND pieces ${name})
  else()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(index RANGE 0 ${last})
      math(EXPR number "${index} + 1")
      add_test(NAME ${name}/${number} COMMAND ${name} ${alone_filter})
      set_tests_properties(${name}/${number} PROPERTIES COST ${shard_cost}
        ENVIRONMENT "${sanitizer_env};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
      list(APPEND pieces ${name}/${number})
    endforeach()
  endif()
  set_property(TEST ${pieces} PROPERTY LABELS ${label} ${ARG_LABELS})
  # "0 tests from 0 test suites ran": the filter or the shard matched nothing.
  set_property(TEST ${pieces} PROPERTY FAIL_REGULAR_EXPRESSION "\\] 0 tests from 0 test suites ran")
endfunction()

# orvo_test_build_path(<target> <macro> <path in the build folder>)
# Defines <macro> in <target> as that path. The definition holds the path
# relative to the build folder, so the compile command is the same in every
# clone and the compiler cache serves them all (orvo/test/build_paths.h).
function(orvo_test_build_path target macro path)
  target_compile_definitions(${target} PRIVATE
    "${macro}=ORVO_IN_BUILD_DIR(\"$<PATH:RELATIVE_PATH,${path},${PROJECT_BINARY_DIR}>\")")
endfunction()
