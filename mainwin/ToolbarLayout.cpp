#include "mainwin/ToolbarLayout.h"

namespace vlx {
namespace {

constexpr int kStackStep = 56;
constexpr int kParkStep = 975;
// Greeting and Excel without Word: webbut sits further down in the stack.
constexpr int kWebbutAfterExcelNoWord = 75;

}  // namespace

ToolbarLayout LayOutToolbar(const ToolbarFeatures& f, int toppanelTop) {
  ToolbarLayout l;
  l.Label1 = toppanelTop + 2;
  l.userlabel = l.Label1 + 16;
  l.pdfbut = 1800;
  l.authorbut = l.userlabel + 27;

  // The stack below authorbut: the greeting, the notes, the attachments that
  // exist, then webbut. The anchor is the last button before webbut.
  int top = l.authorbut;
  int* anchor = nullptr;
  auto stack = [&](int& button) {
    top += kStackStep;
    button = top;
    anchor = &button;
  };
  if (f.Media) stack(l.mult);
  stack(l.memobut);
  if (f.WordFile) stack(l.wordbut);
  if (f.ExcelFile) stack(l.excelbut);
  const bool longStep = f.Media && f.ExcelFile && !f.WordFile;
  l.webbut = top + (longStep ? kWebbutAfterExcelNoWord : kStackStep);
  l.multEnabled = f.Media;
  l.wordbutEnabled = f.WordFile;
  l.excelbutEnabled = f.ExcelFile;

  // Absent features are parked below the place webbut has now.
  int parked = l.webbut;
  auto park = [&](int& button) {
    parked += kParkStep;
    button = parked;
  };
  if (!f.Media) park(l.mult);
  if (!f.WordFile) park(l.wordbut);
  if (!f.ExcelFile) park(l.excelbut);

  if (f.PdfFile) {
    l.pdfbut = *anchor + kStackStep;
    l.pdfbutEnabled = true;
    l.webbut = l.pdfbut + kStackStep;
  } else {
    l.webbut = *anchor + kStackStep;
    l.pdfbut = l.webbut + kParkStep;
  }
  return l;
}

}  // namespace vlx
