# The page viewer's Qt side: the res: scheme, the web page adapter and its
# profile.
add_library(vlx_viewer STATIC
  ResScheme.h ResScheme.cpp
  BookPage.h BookPage.cpp
  BookProfile.h BookProfile.cpp
  ResMime.h ResMime.cpp
  PageViewFilter.h PageViewFilter.cpp
  ViewerState.h)
vlx_folder_headers(vlx_viewer viewer)
target_link_libraries(vlx_viewer PUBLIC vlx_viewer_rules vlx_run vlx_desktop vlx_storage vlx_book ${VLX_QT_LIBS})
