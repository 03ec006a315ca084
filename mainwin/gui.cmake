# The main window: its form, widgets and pictures.
target_sources(vlx_gui PRIVATE
  ${CMAKE_SOURCE_DIR}/forms/TForm1.ui
  ${CMAKE_CURRENT_LIST_DIR}/TForm1.h ${CMAKE_CURRENT_LIST_DIR}/TForm1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TForm1PageMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeysWindow.h ${CMAKE_CURRENT_LIST_DIR}/KeysWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlignLayout.h ${CMAKE_CURRENT_LIST_DIR}/AlignLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icons.qrc)
target_link_libraries(vlx_gui PUBLIC vlx_mainwin_rules vlx_viewer_rules vlx_book)
