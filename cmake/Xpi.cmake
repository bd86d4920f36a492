# Packs the browser extension as Firefox installs it: an .xpi, a zip with
# manifest.json at its root, holding the extension's files and nothing of its
# tests or of the repository (test/, dot files, a packing key).
#
#   cmake -DEXTENSION_DIR=extension -DOUTPUT=dist/kestrova-connector-1.0.0.xpi -P cmake/Xpi.cmake
#
# Run by the Linux build (the xpi target) and by scripts/build-windows. The
# entries are in name order and dated 2000-01-01, whenever the files were
# checked out. tests/extension/xpi_check.js checks the result against the
# manifest.
foreach(var EXTENSION_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "Xpi.cmake: pass -D${var}=...")
  endif()
endforeach()
get_filename_component(EXTENSION_DIR "${EXTENSION_DIR}" ABSOLUTE)
get_filename_component(OUTPUT "${OUTPUT}" ABSOLUTE)
if(NOT EXISTS "${EXTENSION_DIR}/manifest.json")
  message(FATAL_ERROR "Xpi.cmake: ${EXTENSION_DIR} has no manifest.json")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${EXTENSION_DIR}" "${EXTENSION_DIR}/*")
set(packed "")
foreach(f IN LISTS files)
  # The extension's own tests, the repository's dot files, and the key or
  # packages a Chromium packing leaves beside the files.
  if(f MATCHES "^test/" OR f MATCHES "(^|/)\\." OR f MATCHES "\\.(pem|crx|xpi)$")
    continue()
  endif()
  list(APPEND packed "${f}")
endforeach()
list(SORT packed)

get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
# Written beside the target and moved over it: a failed run leaves no half file.
file(REMOVE "${OUTPUT}.part")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUTPUT}.part" --format=zip "--mtime=2000-01-01 00:00:00 UTC" -- ${packed}
  WORKING_DIRECTORY "${EXTENSION_DIR}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUTPUT}.part")
  message(FATAL_ERROR "Xpi.cmake: could not pack ${EXTENSION_DIR}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
