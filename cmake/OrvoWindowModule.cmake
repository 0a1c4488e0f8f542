# The window module: the window's start-up, the window libraries and Qt in
# one loadable file, embedded in the program (see bin/orvo-launcher).

# The bytes go in through the assembler's .incbin. The assembler has no
# compiler launcher, so ccache never hands back an object that holds an
# older module (it cannot see an .incbin's file).
enable_language(ASM)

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
# <source.S> includes the module's bytes; it is rebuilt whenever the module is.
function(orvo_embed_window_module target source module)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${module}.so)
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_source_files_properties(${source} PROPERTIES
    COMPILE_DEFINITIONS "ORVO_WINDOW_MODULE_FILE=\"${file}\""
    OBJECT_DEPENDS ${file})
  add_dependencies(${target} ${module})
endfunction()
