# The layers and what each may see. A library's headers are reached as "layer/file.h"; each
# layer's folder is linked into a folder of its own in the build tree, and a library gets only
# that folder for its own layer and, through what it links, those of the layers below it. So
# an include of a layer above it does not build (the tests plant one to prove it):
#   game -> platform        host -> platform        replay -> game, host, platform
# and the programs (the window, the page, tools/, tests/) use what they link.
function(quastrell_layer target layer)
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  if(NOT IS_SYMLINK ${root}/${layer})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${QUASTRELL_ROOT}/src/${layer} ${root}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
