# The page viewer's Qt side: the res: scheme, the web page adapter and its
# profile.
target_sources(vlx_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ResScheme.h ${CMAKE_CURRENT_LIST_DIR}/ResScheme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BookPage.h ${CMAKE_CURRENT_LIST_DIR}/BookPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BookProfile.h ${CMAKE_CURRENT_LIST_DIR}/BookProfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResMime.h ${CMAKE_CURRENT_LIST_DIR}/ResMime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageViewFilter.h ${CMAKE_CURRENT_LIST_DIR}/PageViewFilter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewerState.h)
target_link_libraries(vlx_gui PUBLIC vlx_viewer_rules vlx_desktop_rules vlx_storage vlx_book)
