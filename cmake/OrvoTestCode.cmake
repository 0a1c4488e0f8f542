# Compile options for the test code alone: the programs and libraries whose
# every source lies in a tests folder (the test programs, tests/support, the
# window's harness and view fixtures). The product's own libraries and
# programs, the window module and the benchmarks keep the preset's flags.
#
# CI's release build (the ci-release preset) sets -O0 -g0 here: what its
# tests are for is the product's code optimised as a player gets it; the
# test code only has to run, and its assertions' expansion at -O2 would cost
# most of that build (see CONTRIBUTING.md).
set(ORVO_TEST_CODE_OPTIONS "" CACHE STRING "Compile options added to the targets whose sources all lie in a tests folder")

# True when every compiled source of the target lies in a folder named tests
# (or below one), in the source tree or, for a generated one, the build tree.
function(_orvo_is_test_code target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(found FALSE)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE generated)
    if(generated)
      file(RELATIVE_PATH relative "${PROJECT_BINARY_DIR}" "${path}")
    else()
      file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
    endif()
    if(NOT "/${relative}" MATCHES "/tests/")
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
    set(found TRUE)
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Call once, after every target is defined and before orvo_unity_batches
# (which adds the batch files to the targets' sources).
function(orvo_test_code_options)
  if(ORVO_TEST_CODE_OPTIONS STREQUAL "")
    return()
  endif()
  orvo_targets_below("${PROJECT_SOURCE_DIR}" all_targets)
  foreach(target IN LISTS all_targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    _orvo_is_test_code(${target} test_code)
    if(test_code)
      target_compile_options(${target} PRIVATE ${ORVO_TEST_CODE_OPTIONS})
    endif()
  endforeach()
endfunction()
