include_guard(GLOBAL)

# orvo_targets_below(<dir> <out>)
# Every target made in <dir> and the folders below it (imported and alias
# targets aside), for the passes that run once the whole tree is read.
function(orvo_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    orvo_targets_below("${sub}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
