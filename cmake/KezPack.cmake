# kez_pack(<target> DESCRIPTION <file.json> OUTPUT_DIR <dir>)
#
# Builds the bundles and the platform manifest of a kez-pack description into
# OUTPUT_DIR at build time. The target re-runs when the description or any
# source it reads changes (kez-pack writes a depfile).
function(kez_pack target)
  cmake_parse_arguments(A "" "DESCRIPTION;OUTPUT_DIR" "" ${ARGN})
  if(NOT A_DESCRIPTION OR NOT A_OUTPUT_DIR)
    message(FATAL_ERROR "kez_pack(${target}) needs DESCRIPTION and OUTPUT_DIR")
  endif()
  get_filename_component(desc "${A_DESCRIPTION}" ABSOLUTE)
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND kez-pack "${desc}" "${A_OUTPUT_DIR}" --stamp "${stamp}" --depfile "${stamp}.d"
    DEPENDS kez-pack "${desc}"
    DEPFILE "${stamp}.d"
    COMMENT "Packing bundles of ${A_DESCRIPTION}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${stamp}")
endfunction()
