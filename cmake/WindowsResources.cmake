# kestrova_windows_resources(target "description"): gives a Windows executable
# its version resource and the program's icon.
function(kestrova_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(RC_DESCRIPTION "${description}")
  set(RC_INTERNAL_NAME "${target}")
  set(RC_ORIGINAL_FILENAME "${target}.exe")
  set(RC_ICON "${PROJECT_SOURCE_DIR}/packaging/windows/kestrova.ico")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
