# Each folder is a library whose headers are reachable as "folder/X.h" only
# by the targets that link it: the library's include root holds a link to
# its own folder and nothing else, and no target gets the source root.
function(vlx_folder_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  set(link ${root}/${folder})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# A window library's generated form headers (ui_*.h) are part of its
# windows' headers.
function(vlx_form_headers target)
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include)
endfunction()
