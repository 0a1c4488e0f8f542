# Unity batches: each target's .cpp files compiled a few at a time as one
# translation unit, so the headers (Qt, GoogleTest, the standard library) are
# parsed and their inline code emitted once per batch instead of once per
# file. That roughly halves the sanitizer build.
#
# CMake's own unity files name every source by its absolute path, so a clone
# in another folder compiles other text and the compiler cache misses (CMake
# 3.25 has no relative form). These batches name their sources relative to
# the batch file, which sits in the build folder: the same commit in any
# folder (with the build folder at the same place inside it) gives the same
# text.
#
# Left out, as CMake's unity build leaves them out: generated sources, files
# with options, definitions or include folders of their own, files marked
# SKIP_UNITY_BUILD_INCLUSION, and a file that two targets of one folder share
# (its HEADER_FILE_ONLY would hide it from both).
option(ORVO_UNITY_BUILD "Compile each target's sources in batches" OFF)
set(ORVO_UNITY_BATCH_SIZE 8 CACHE STRING "Sources in one unity batch")
include(${CMAKE_CURRENT_LIST_DIR}/OrvoTargets.cmake)

# The target's sources that may go into a batch, as absolute paths.
function(_orvo_batchable_sources target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batchable)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
    set(own_settings FALSE)
    foreach(property GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                     SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(value "${path}" TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(own_settings TRUE)
      endif()
    endforeach()
    if(NOT own_settings)
      list(APPEND batchable "${path}")
    endif()
  endforeach()
  set(${out} ${batchable} PARENT_SCOPE)
endfunction()

function(_orvo_write_if_changed file text)
  set(old "")
  if(EXISTS "${file}")
    file(READ "${file}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${file}" "${text}")
  endif()
endfunction()

# Call once, after every target is defined.
function(orvo_unity_batches)
  if(NOT ORVO_UNITY_BUILD)
    return()
  endif()
  orvo_targets_below("${PROJECT_SOURCE_DIR}" all_targets)
  set(kinds STATIC_LIBRARY SHARED_LIBRARY MODULE_LIBRARY OBJECT_LIBRARY EXECUTABLE)

  # Each target's candidates, and the sources two targets of one folder
  # compile: those stay files of their own.
  set(targets)
  set(seen)
  set(shared)
  foreach(target IN LISTS all_targets)
    get_target_property(type ${target} TYPE)
    if(NOT type IN_LIST kinds)
      continue()
    endif()
    list(APPEND targets ${target})
    get_target_property(binary_dir_${target} ${target} BINARY_DIR)
    _orvo_batchable_sources(${target} candidates_${target})
    foreach(path IN LISTS candidates_${target})
      set(key "${binary_dir_${target}}|${path}")
      if(key IN_LIST seen)
        list(APPEND shared "${key}")
      else()
        list(APPEND seen "${key}")
      endif()
    endforeach()
  endforeach()

  foreach(target IN LISTS targets)
    set(binary_dir "${binary_dir_${target}}")
    set(sources)
    foreach(path IN LISTS candidates_${target})
      if(NOT "${binary_dir}|${path}" IN_LIST shared)
        list(APPEND sources "${path}")
      endif()
    endforeach()
    list(LENGTH sources count)
    if(count LESS 2)
      continue()
    endif()

    set(dir "${binary_dir}/unity/${target}")
    file(MAKE_DIRECTORY "${dir}")
    set(batch_files)
    math(EXPR last "(${count} - 1) / ${ORVO_UNITY_BATCH_SIZE}")
    foreach(batch RANGE ${last})
      math(EXPR first "${batch} * ${ORVO_UNITY_BATCH_SIZE}")
      list(SUBLIST sources ${first} ${ORVO_UNITY_BATCH_SIZE} members)
      set(text "")
      foreach(path IN LISTS members)
        file(RELATIVE_PATH relative "${dir}" "${path}")
        string(APPEND text "#include \"${relative}\"\n")
      endforeach()
      _orvo_write_if_changed("${dir}/unity_${batch}.cpp" "${text}")
      list(APPEND batch_files "${dir}/unity_${batch}.cpp")
    endforeach()
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${batch_files})
  endforeach()
endfunction()
