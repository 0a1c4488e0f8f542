# orvo_write_target_graph(<file>)
# Writes every target of the build with the properties scripts/check-layers
# judges: its type and folders, its sources, its include folders and its link
# items, each as CMake holds it once the folders are read. So the check sees
# what CMake itself made of if(), target_sources(), helper functions and
# set_property(), whatever the spelling; only generator expressions are left
# for it to read (it stops on one it does not know). Link items are given as
# written; `names` maps each word of them that is a target to the real target
# (aliases resolved) and says which are imported, with the imported ones' own
# link items, so the check can follow a closure into them. `imported` gives
# the imported targets' include folders and library files, so a link item
# or an include folder given as a path counts as the library it names.
# `declared_by` is the helper that made a target (orvo_add_library marks its
# own), so the check can tell a product library declared some other way.
#
# orvo_write_target_graph_when_final(<file>)
# Writes it once every target is final: deferred to the end of the top
# folder, so an edge declared anywhere, even below this call, is in it. Call
# it before any deferred call that derives links from the graph (the window
# module's) is scheduled, so what it writes is the graph as declared.

include(${CMAKE_CURRENT_LIST_DIR}/OrvoTargets.cmake)

# A text as a JSON string.
function(_orvo_graph_quote out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# A CMake list as a JSON array of strings.
function(_orvo_graph_list out)
  set(items)
  foreach(item IN LISTS ARGN)
    _orvo_graph_quote(quoted "${item}")
    list(APPEND items "${quoted}")
  endforeach()
  list(JOIN items ", " json)
  set(${out} "[${json}]" PARENT_SCOPE)
endfunction()

set(_orvo_graph_word "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*")

function(orvo_write_target_graph file)
  orvo_targets_below("${PROJECT_SOURCE_DIR}" targets)
  set(link_properties LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
  set(words)
  set(entries)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(source_dir ${target} SOURCE_DIR)
    _orvo_graph_quote(quoted_dir "${source_dir}")
    set(entry "\"type\": \"${type}\", \"source_dir\": ${quoted_dir}")
    foreach(property SOURCES INTERFACE_SOURCES INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES ${link_properties})
      get_property(value TARGET ${target} PROPERTY ${property})
      _orvo_graph_list(value_json ${value})
      string(TOLOWER ${property} key)
      string(APPEND entry ", \"${key}\": ${value_json}")
    endforeach()
    get_property(declared_by TARGET ${target} PROPERTY ORVO_DECLARED_BY)
    string(APPEND entry ", \"declared_by\": \"${declared_by}\"")
    list(APPEND entries "\"${target}\": {${entry}}")
    foreach(property IN LISTS link_properties)
      get_property(items TARGET ${target} PROPERTY ${property})
      string(REGEX MATCHALL "${_orvo_graph_word}" found "${items}")
      list(APPEND words ${found})
    endforeach()
  endforeach()

  # The words of the link items that name targets, and through the imported
  # ones the words of theirs, until no new one turns up.
  set(seen)
  set(names)
  while(words)
    list(POP_FRONT words word)
    if(word IN_LIST seen OR NOT TARGET ${word})
      continue()
    endif()
    list(APPEND seen ${word})
    get_target_property(real ${word} ALIASED_TARGET)
    if(NOT real)
      set(real ${word})
    endif()
    get_target_property(imported ${real} IMPORTED)
    if(imported)
      get_property(items TARGET ${real} PROPERTY INTERFACE_LINK_LIBRARIES)
      _orvo_graph_list(items_json ${items})
      list(APPEND names
        "\"${word}\": {\"target\": \"${real}\", \"imported\": true, \"interface_link_libraries\": ${items_json}}")
      string(REGEX MATCHALL "${_orvo_graph_word}" found "${items}")
      list(APPEND words ${found})
    else()
      list(APPEND names "\"${word}\": {\"target\": \"${real}\", \"imported\": false}")
    endif()
  endwhile()
  _orvo_graph_imported(imported_text)
  _orvo_graph_quote(quoted_source "${PROJECT_SOURCE_DIR}")
  _orvo_graph_quote(quoted_binary "${PROJECT_BINARY_DIR}")
  list(JOIN entries ",\n  " entries_text)
  list(JOIN names ",\n  " names_text)
  file(WRITE "${file}.part"
    "{\"source_dir\": ${quoted_source}, \"binary_dir\": ${quoted_binary},\n"
     " \"targets\": {\n  ${entries_text}},\n \"names\": {\n  ${names_text}},\n"
    " \"imported\": {\n  ${imported_text}}}\n")
  file(RENAME "${file}.part" "${file}")
endfunction()

# Every imported target seen from the top folder (found there or GLOBAL, as
# Qt is) with its include folders and the library files it stands for, as
# JSON members.
function(_orvo_graph_imported out)
  set(dirs "${PROJECT_SOURCE_DIR}")
  set(imported)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    get_property(here DIRECTORY "${dir}" PROPERTY IMPORTED_TARGETS)
    list(APPEND dirs ${subdirs})
    list(APPEND imported ${here})
  endwhile()
  list(REMOVE_DUPLICATES imported)
  set(members)
  foreach(target IN LISTS imported)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_property(includes TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES)
    get_property(configurations TARGET ${target} PROPERTY IMPORTED_CONFIGURATIONS)
    set(files)
    foreach(suffix "" ${configurations})
      if(suffix)
        string(TOUPPER "_${suffix}" suffix)
      endif()
      foreach(property IMPORTED_LOCATION IMPORTED_LIBNAME)
        get_property(file TARGET ${target} PROPERTY ${property}${suffix})
        list(APPEND files ${file})
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES files)
    _orvo_graph_list(includes_json ${includes})
    _orvo_graph_list(files_json ${files})
    list(APPEND members "\"${target}\": {\"include_directories\": ${includes_json}, \"files\": ${files_json}}")
  endforeach()
  list(JOIN members ",\n  " text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(orvo_write_target_graph_when_final file)
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL orvo_write_target_graph [[${file}]])")
endfunction()
