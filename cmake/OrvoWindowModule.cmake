# The window module: the window's start-up, the window libraries and Qt in
# one loadable file, embedded in the program (see bin/orvo-launcher).
#
# Run as a script (cmake -P, see orvo_embed_window_module) it splits a built
# module: the debug information goes to a file of its own, the rest, with a
# link to that file, is what the program carries.

if(CMAKE_SCRIPT_MODE_FILE)
  # -DOBJCOPY= -DREADELF= -DMODULE= -DEMBEDDED= -DDEBUG_FILE= -DDEBUG_DIR=
  function(orvo_run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      list(JOIN ARGN " " command)
      message(FATAL_ERROR "${command}: ${status}\n${errors}")
    endif()
  endfunction()
  orvo_run(${OBJCOPY} --only-keep-debug ${MODULE} ${DEBUG_FILE})
  # The symbol table goes too (a quarter of what is left): the debug file
  # has it, and the module's exported names stay for a tool that finds no
  # debug file. Written beside, then renamed, so a failed split never leaves
  # a half module to embed.
  orvo_run(${OBJCOPY} --strip-all --add-gnu-debuglink=${DEBUG_FILE} ${MODULE} ${EMBEDDED}.part)
  file(RENAME ${EMBEDDED}.part ${EMBEDDED})
  # The module is loaded from memory, so its debug information is found by
  # its build id: DEBUG_DIR/.build-id/xx/rest.debug names the file, the
  # layout a debugger's debug-file-directory has.
  execute_process(COMMAND ${READELF} --notes --wide ${MODULE} OUTPUT_VARIABLE notes RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${MODULE} has no build id")
  endif()
  set(link ${DEBUG_DIR}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  # Earlier builds' links to the same file go.
  file(GLOB_RECURSE links LIST_DIRECTORIES false ${DEBUG_DIR}/.build-id/*.debug)
  foreach(old IN LISTS links)
    if(IS_SYMLINK ${old})
      file(READ_SYMLINK ${old} target)
      get_filename_component(old_dir ${old} DIRECTORY)
      cmake_path(ABSOLUTE_PATH target BASE_DIRECTORY ${old_dir} NORMALIZE)
      if(target STREQUAL DEBUG_FILE)
        file(REMOVE ${old})
        file(GLOB left ${old_dir}/*)
        if(NOT left)
          file(REMOVE_RECURSE ${old_dir})
        endif()
      endif()
    endif()
  endforeach()
  get_filename_component(link_dir ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${link_dir})
  file(RELATIVE_PATH target ${link_dir} ${DEBUG_FILE})
  file(REMOVE ${link})
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
  return()
endif()

# The bytes go in through the assembler's .incbin. The assembler has no
# compiler launcher, so ccache never hands back an object that holds an
# older module (it cannot see an .incbin's file).
enable_language(ASM)

# A release build embeds the module without its debug information and its
# symbol table (most of its bytes: every one of them would sit in the window's
# memory); the build folder keeps them in <module>.debug, found through the
# module's build id under <build>/debug/.build-id. gdb looks there with
# -iex "set debug-file-directory <build>/debug:/usr/lib/debug"; heaptrack only
# under /usr/lib/debug/.build-id, so link the build's entry in there to have
# its lines. Without that both still name the module's exported functions. A
# debug build embeds the whole module, so a sanitizer's report names its lines.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(orvo_split_default OFF)
else()
  set(orvo_split_default ON)
endif()
option(ORVO_SPLIT_WINDOW_MODULE_DEBUG "Embed the window module without its debug information"
       ${orvo_split_default})

# orvo_window_module(<name> ROOT <library> PROGRAM <executable>)
# The module <name>.so (in this folder): <library> and its link closure,
# split at <executable>'s. A static library the program links (itself or
# through another) is one of the program's layers: the program links it
# whole and exports it, and the module binds to it there, so there is one
# log dispatcher and one of everything. Every other static library of the
# closure is linked whole into the module (its objects only, by path: a
# target would bring its closure along, a second copy of every layer), with
# the object libraries that library names in ORVO_OBJECT_LIBRARIES (its
# embedded files, see window/assets) and the shared libraries and imported
# targets the walk meets before it reaches a layer. The lists are made once
# every target exists, at the end of the top-level folder.
function(orvo_window_module name)
  cmake_parse_arguments(ARG "" "ROOT;PROGRAM" "" ${ARGN})
  add_library(${name} MODULE)
  set_target_properties(${name} PROPERTIES
    LINKER_LANGUAGE CXX
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  orvo_link_like_shared_libraries(${name})
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
                   CALL _orvo_link_window_module [[${name}]] [[${ARG_ROOT}]] [[${ARG_PROGRAM}]])")
endfunction()

# orvo_link_like_shared_libraries(<module target>)
# A module library is linked like every shared library (the sanitizers'
# flags included): CMake gives it the module linker flags, which are empty.
function(orvo_link_like_shared_libraries target)
  separate_arguments(shared_flags UNIX_COMMAND "${CMAKE_SHARED_LINKER_FLAGS}")
  target_link_options(${target} PRIVATE ${shared_flags})
endfunction()

# The link items <target> hands its users (what it links itself, for a
# program or a module), aliases resolved. $<LINK_ONLY:x> is x, and the
# markers of a link made from another folder go; any other expression (Qt's
# way of passing object files along) is left out: the walk follows names.
function(_orvo_link_items target out)
  get_target_property(type ${target} TYPE)
  if(type MATCHES "^(EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)$")
    get_target_property(items ${target} LINK_LIBRARIES)
  else()
    get_target_property(items ${target} INTERFACE_LINK_LIBRARIES)
  endif()
  if(NOT items)
    set(items "")
  endif()
  set(result "")
  foreach(item IN LISTS items)
    if(item MATCHES "^::@")
      continue()
    elseif(item MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
      set(item ${CMAKE_MATCH_1})
    elseif(item MATCHES "\\$<")
      continue()
    endif()
    if(TARGET ${item})
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
    endif()
    list(APPEND result ${item})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# _orvo_link_closure(<prefix> START <item>... [STOP <library>...])
# Walks the link graph from the START items. Sets <prefix>_ARCHIVES (the
# project's static libraries met, not walked past a STOP one),
# <prefix>_STOPS (the STOP libraries met), <prefix>_OBJECTS (object
# libraries met), <prefix>_EXTERNAL (imported targets and plain names:
# what the linker is handed as it is) and <prefix>_UNSEEN (the names of
# imported targets this folder cannot see: found in another, not GLOBAL).
function(_orvo_link_closure prefix)
  cmake_parse_arguments(ARG "" "" "START;STOP" ${ARGN})
  set(archives "")
  set(stops "")
  set(objects "")
  set(external "")
  set(unseen "")
  set(seen "")
  set(pending ${ARG_START})
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(NOT TARGET ${item})
      if(item MATCHES "::")
        list(APPEND unseen ${item})
      endif()
      list(APPEND external ${item})
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      list(APPEND external ${item})
      continue()
    endif()
    if(item IN_LIST ARG_STOP)
      list(APPEND stops ${item})
      continue()
    endif()
    get_target_property(type ${item} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND archives ${item})
    elseif(type STREQUAL "OBJECT_LIBRARY")
      list(APPEND objects ${item})
    elseif(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT item IN_LIST ARG_START)
      list(APPEND external ${item})
      continue()
    endif()
    _orvo_link_items(${item} items)
    list(APPEND pending ${items})
  endwhile()
  foreach(list archives stops objects external unseen)
    set(${prefix}_${list} ${${list}} PARENT_SCOPE)
  endforeach()
endfunction()

function(_orvo_link_window_module name root program)
  _orvo_link_closure(program START ${program})
  _orvo_link_closure(window START ${root} STOP ${program_archives})
  if(window_unseen)
    message(FATAL_ERROR "${name}: the link graph of ${root} reaches ${window_unseen}, not seen from the top "
                        "folder: an imported target the window module links must be found GLOBAL (see the "
                        "top-level CMakeLists.txt)")
  endif()
  # The layers the module binds to: those it reaches, and what they link.
  _orvo_link_closure(layers START ${window_stops})

  set(objects "")
  foreach(lib IN LISTS window_archives)
    get_target_property(own ${lib} ORVO_OBJECT_LIBRARIES)
    if(own)
      list(APPEND objects ${own})
    endif()
  endforeach()
  # An object library the graph shows but no library claims would be
  # left out of the module without a missing symbol to tell (an embedded
  # file registers itself): name it here instead.
  foreach(lib IN LISTS window_objects)
    if(NOT lib IN_LIST objects)
      message(FATAL_ERROR "${name}: the object library ${lib} reaches it through the link graph, but no library "
                          "of the module names it in ORVO_OBJECT_LIBRARIES (qt_add_resources' OUTPUT_TARGETS)")
    endif()
  endforeach()

  set(archive_files "")
  foreach(lib IN LISTS window_archives objects)
    set_property(TARGET ${lib} PROPERTY POSITION_INDEPENDENT_CODE ON)
  endforeach()
  foreach(lib IN LISTS window_archives)
    list(APPEND archive_files $<TARGET_FILE:${lib}>)
  endforeach()
  foreach(lib IN LISTS objects)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${lib}>)
  endforeach()
  add_dependencies(${name} ${window_archives} ${objects})
  target_link_libraries(${name} PRIVATE -Wl,--whole-archive ${archive_files} -Wl,--no-whole-archive
                                        ${window_external})

  if(layers_archives)
    target_link_libraries(${program} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${layers_archives}>")
    list(JOIN layers_archives "," layers_joined)
    set_property(TARGET ${program} PROPERTY LINK_LIBRARY_OVERRIDE "WHOLE_ARCHIVE,${layers_joined}")
  endif()

  # What the symbol check reads (orvo_embed_window_module).
  set(layer_files "")
  foreach(lib IN LISTS layers_archives)
    list(APPEND layer_files $<TARGET_FILE:${lib}>)
  endforeach()
  set_property(TARGET ${name} PROPERTY ORVO_PROGRAM_LAYER_FILES ${layer_files})
  if(TARGET ${name}_checked)
    add_dependencies(${name}_checked ${layers_archives})
  endif()
endfunction()

# The sanitizer runtimes the program links into itself: clang links them
# statically and exports them, where g++ loads them as shared libraries the
# module names. Their archives count as the program's for the symbol check.
function(_orvo_static_sanitizer_runtimes out)
  set(${out} "" PARENT_SCOPE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-fsanitize=")
    return()
  endif()
  separate_arguments(flags UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
  # -### prints the link the driver would run, without running it.
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/sanitizer_runtimes.cpp)
  file(WRITE ${probe} "int main() {}\n")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} "-###" ${probe} -o probe
                  ERROR_VARIABLE driver OUTPUT_QUIET RESULT_VARIABLE status)
  # The driver quotes each argument: the archives are the quoted paths.
  string(REGEX MATCHALL "\"/[^\"]*/libclang_rt\\.[^\"]*\\.a\"" archives "${driver}")
  string(REPLACE "\"" "" archives "${archives}")
  if(NOT status EQUAL 0 OR NOT archives)
    message(FATAL_ERROR "Cannot tell which sanitizer runtimes ${CMAKE_CXX_COMPILER} links:\n${driver}")
  endif()
  list(REMOVE_DUPLICATES archives)
  set(${out} ${archives} PARENT_SCOPE)
endfunction()

# orvo_embed_window_module(<target> <source.S> <module>)
# <source.S> includes the module's bytes (checked and split first, as
# above); it is rebuilt whenever the module is. <target> gets the properties
# ORVO_EMBEDDED_WINDOW_MODULE (the file embedded) and, when split,
# ORVO_WINDOW_MODULE_DEBUG_DIR (the folder a debugger looks in).
function(orvo_embed_window_module target source module)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${module}.so)
  # Before the bytes are embedded, every symbol the module leaves undefined
  # must be one the program's layers or its shared libraries define: a miss
  # fails the build, by name, rather than the window's dlopen. The program
  # is linked after the module is embedded in it, so its exports are read
  # from the layers it links whole.
  set(checked ${CMAKE_CURRENT_BINARY_DIR}/${module}.symbols-checked)
  set(layer_files "$<GENEX_EVAL:$<TARGET_PROPERTY:${module},ORVO_PROGRAM_LAYER_FILES>>")
  _orvo_static_sanitizer_runtimes(runtimes)
  list(APPEND layer_files ${runtimes})
  add_custom_command(
    OUTPUT ${checked}
    COMMAND ${CMAKE_COMMAND} -E env NM=${CMAKE_NM} ${PROJECT_SOURCE_DIR}/scripts/check-module-symbols ${file}
            ${layer_files}
    COMMAND ${CMAKE_COMMAND} -E touch ${checked}
    DEPENDS ${module} ${PROJECT_SOURCE_DIR}/scripts/check-module-symbols ${layer_files}
    COMMENT "Checking that the program and its libraries define what ${module} needs"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(${module}_checked DEPENDS ${checked})
  add_dependencies(${target} ${module}_checked)
  if(ORVO_SPLIT_WINDOW_MODULE_DEBUG)
    set(embedded ${CMAKE_CURRENT_BINARY_DIR}/${module}.embedded.so)
    set(debug_file ${CMAKE_CURRENT_BINARY_DIR}/${module}.debug)
    set(debug_dir ${PROJECT_BINARY_DIR}/debug)
    add_custom_command(
      OUTPUT ${embedded} ${debug_file}
      COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DREADELF=${CMAKE_READELF} -DMODULE=${file}
              -DEMBEDDED=${embedded} -DDEBUG_FILE=${debug_file} -DDEBUG_DIR=${debug_dir}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      DEPENDS ${module} ${checked} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      COMMENT "Splitting the debug information off ${module}"
      VERBATIM)
    add_custom_target(${module}_embedded DEPENDS ${embedded})
    add_dependencies(${module}_embedded ${module}_checked)
    add_dependencies(${target} ${module}_embedded)
    set_property(TARGET ${target} PROPERTY ORVO_WINDOW_MODULE_DEBUG_DIR ${debug_dir})
  else()
    set(embedded ${file})
    add_dependencies(${target} ${module})
  endif()
  set_property(TARGET ${target} PROPERTY ORVO_EMBEDDED_WINDOW_MODULE ${embedded})
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_source_files_properties(${source} PROPERTIES
    COMPILE_DEFINITIONS "ORVO_WINDOW_MODULE_FILE=\"${embedded}\""
    OBJECT_DEPENDS "${embedded};${checked}")
endfunction()
