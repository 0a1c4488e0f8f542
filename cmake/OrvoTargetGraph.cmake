# orvo_write_target_graph(<file>)
# Writes every target of the build with the properties scripts/check-layers
# judges: its type and folders, its sources, its include folders and its link
# items, each as CMake holds it once the folders are read. So the check sees
# what CMake itself made of if(), target_sources(), helper functions and
# set_property(), whatever the spelling; only generator expressions are left
# for it to read (it stops on one it does not know). Link items are given as
# written; `names` maps each word of them that is a target to the real target
# (aliases resolved) and says which are imported, with the imported ones' own
# link items, so the check can follow a closure into them.
#
# Call once, after every folder is read and before the deferred calls that
# derive links from the graph (the window module's), so what it writes is the
# graph as declared.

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
  _orvo_graph_quote(quoted_source "${PROJECT_SOURCE_DIR}")
  _orvo_graph_quote(quoted_binary "${PROJECT_BINARY_DIR}")
  list(JOIN entries ",\n  " entries_text)
  list(JOIN names ",\n  " names_text)
  file(WRITE "${file}.part"
    "{\"source_dir\": ${quoted_source}, \"binary_dir\": ${quoted_binary},\n"
    " \"targets\": {\n  ${entries_text}},\n \"names\": {\n  ${names_text}}}\n")
  file(RENAME "${file}.part" "${file}")
endfunction()
