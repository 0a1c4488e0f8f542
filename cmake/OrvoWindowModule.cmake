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

# orvo_window_module(<name> ARCHIVES lib... OBJECTS objlib... LIBRARIES lib...)
# Links the ARCHIVES whole (their objects only: none of their dependencies,
# which the program provides), the object libraries' objects, and the shared
# LIBRARIES. The module lands in this folder as <name>.so.
function(orvo_window_module name)
  cmake_parse_arguments(ARG "" "" "ARCHIVES;OBJECTS;LIBRARIES" ${ARGN})
  set(objects "")
  foreach(lib IN LISTS ARG_OBJECTS)
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "orvo_window_module: no object library ${lib}")
    endif()
    set_property(TARGET ${lib} PROPERTY POSITION_INDEPENDENT_CODE ON)
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()
  add_library(${name} MODULE ${objects})
  set(archives "")
  foreach(lib IN LISTS ARG_ARCHIVES)
    set_property(TARGET ${lib} PROPERTY POSITION_INDEPENDENT_CODE ON)
    list(APPEND archives $<TARGET_FILE:${lib}>)
  endforeach()
  add_dependencies(${name} ${ARG_ARCHIVES} ${ARG_OBJECTS})
  # Paths, not targets: a target would bring its whole closure along,
  # a second copy of every lower layer.
  target_link_libraries(${name} PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive
                                        ${ARG_LIBRARIES})
  set_target_properties(${name} PROPERTIES
    LINKER_LANGUAGE CXX
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # Linked like every shared library (the sanitizers' flags included).
  separate_arguments(shared_flags UNIX_COMMAND "${CMAKE_SHARED_LINKER_FLAGS}")
  target_link_options(${name} PRIVATE ${shared_flags})
endfunction()

# orvo_embed_window_module(<target> <source.S> <module>)
# <source.S> includes the module's bytes (split first, as above); it is
# rebuilt whenever the module is. <target> gets the properties
# ORVO_EMBEDDED_WINDOW_MODULE (the file embedded) and, when split,
# ORVO_WINDOW_MODULE_DEBUG_DIR (the folder a debugger looks in).
function(orvo_embed_window_module target source module)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${module}.so)
  if(ORVO_SPLIT_WINDOW_MODULE_DEBUG)
    set(embedded ${CMAKE_CURRENT_BINARY_DIR}/${module}.embedded.so)
    set(debug_file ${CMAKE_CURRENT_BINARY_DIR}/${module}.debug)
    set(debug_dir ${PROJECT_BINARY_DIR}/debug)
    add_custom_command(
      OUTPUT ${embedded} ${debug_file}
      COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DREADELF=${CMAKE_READELF} -DMODULE=${file}
              -DEMBEDDED=${embedded} -DDEBUG_FILE=${debug_file} -DDEBUG_DIR=${debug_dir}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      DEPENDS ${module} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      COMMENT "Splitting the debug information off ${module}"
      VERBATIM)
    add_custom_target(${module}_embedded DEPENDS ${embedded})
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
    OBJECT_DEPENDS ${embedded})
endfunction()
