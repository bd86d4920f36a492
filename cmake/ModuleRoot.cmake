# Each module exports only its own headers, as "<module>/...": its include
# root in the build tree holds one link, to the module's folder. A target
# that includes another module's header without linking that module does
# not build, so the link graph keeps the layers apart by itself.
function(kestrova_module_root target)
  get_filename_component(module ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
  endif()
  set(root ${CMAKE_BINARY_DIR}/module-roots/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${module} RESULT linked SYMBOLIC)
  if(linked EQUAL 0)
    target_include_directories(${target} ${scope} ${root})
  else()
    # A system that refuses links (Windows without the right to make them):
    # the shared source root, without the check.
    message(STATUS "${target}: no link for its include root (${linked}); the layers are not checked here")
    target_include_directories(${target} ${scope} ${CMAKE_CURRENT_SOURCE_DIR}/..)
  endif()
endfunction()
