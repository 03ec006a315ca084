#pragma once
// Places the left tool bar's buttons for the features a book has. Buttons of
// features present are enabled and stacked 56 pixels apart; buttons of absent
// features stay disabled and are parked 975 pixels apart below the stack.
// Lefts, sizes and visibility never change.

namespace vlx {

struct ToolbarFeatures {
  bool WordFile = false;
  bool ExcelFile = false;
  bool Media = false;
  bool PdfFile = false;
};

// Tops inside leftpanel, and the enabled state the four feature buttons end
// with (authorbut, memobut and webbut are always enabled).
struct ToolbarLayout {
  int Label1 = 0;
  int userlabel = 0;
  int authorbut = 0;
  int mult = 0;
  int memobut = 0;
  int wordbut = 0;
  int excelbut = 0;
  int pdfbut = 0;
  int webbut = 0;
  bool multEnabled = false;
  bool wordbutEnabled = false;
  bool excelbutEnabled = false;
  bool pdfbutEnabled = false;
};

// toppanelTop is the top of toppanel (0 in the window).
ToolbarLayout LayOutToolbar(const ToolbarFeatures& features, int toppanelTop = 0);

}  // namespace vlx
