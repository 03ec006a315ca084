# The main window: its form, widgets and pictures.
add_library(vlx_mainwin STATIC
  ${CMAKE_SOURCE_DIR}/forms/TForm1.ui
  TForm1.h TForm1.cpp
  TForm1PageMenu.cpp
  KeysWindow.h KeysWindow.cpp
  AlignLayout.h AlignLayout.cpp
  icons.qrc)
vlx_folder_headers(vlx_mainwin mainwin)
vlx_form_headers(vlx_mainwin)
target_link_libraries(vlx_mainwin PUBLIC vlx_mainwin_rules vlx_viewer vlx_companions vlx_greeting vlx_run
  vlx_desktop vlx_book ${VLX_QT_LIBS})
