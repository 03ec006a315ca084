/*
 * Works out what the main window's toggles do, without touching a widget. Each function reads its
 * flag, takes the opposite as the new state, fills a change record for that state and stores the
 * flag. TForm1 then applies the record to its widgets, so a call whose result is dropped leaves
 * flags and window out of step. The captions are converted to windows-1251 once, on first use, and
 * returned by reference.
 */
#include "mainwin/PanelToggles.h"

#include "book/cp1251.h"

namespace vlx {
namespace {

constexpr int kTopbutRestoredTop = 40;
// The panel's width less the collapsed width, 97 - 18: the strip fills the right edge of the open
// panel.
constexpr int kLeftpanel2Left = 79;
// Taken once from each dimension, so a 1920 by 1080 screen gives a window of 1870 by 1030.
constexpr int kWindowedMargin = 50;

}  // namespace

const std::string& HidePanelCaption() {
  static const std::string text = Utf8ToCp1251("скрыть панель");
  return text;
}
const std::string& ShowPanelCaption() {
  static const std::string text = Utf8ToCp1251("развернуть панель");
  return text;
}
const std::string& HideAllPanelsCaption() {
  static const std::string text = Utf8ToCp1251("скрыть все панели");
  return text;
}
const std::string& ShowAllPanelsCaption() {
  static const std::string text = Utf8ToCp1251("развернуть все панели");
  return text;
}
const std::string& HideBrowserHint() {
  static const std::string text = Utf8ToCp1251("скрыть браузер");
  return text;
}

BottomPanelChange ToggleBottomPanel(MainWindowFlags& flags, int nizbutHeight) {
  BottomPanelChange c;
  // This is the new state, not the old one. The caption names the next press, so a panel being
  // hidden gets the caption for showing it.
  const bool hide = !flags.BottomPanelHidden;
  // Hidden, the panel is just as high as its button, which stays in reach to bring it back.
  c.nizpanelHeight = hide ? nizbutHeight : kBottomPanelHeight;
  c.nizbutCaption = hide ? ShowPanelCaption() : HidePanelCaption();
  flags.BottomPanelHidden = hide;
  flags.LastToggleHid = hide;
  return c;
}

TopPanelChange ToggleTopPanel(MainWindowFlags& flags, int topbutHeight) {
  TopPanelChange c;
  const bool hide = !flags.TopPanelHidden;
  c.toppanelHeight = hide ? topbutHeight : kTopPanelHeight;
  // Restored, the strip sits lower than its design place (32): only its
  // upper 7 pixels stay inside the panel.
  c.topbutTop = hide ? 0 : kTopbutRestoredTop;
  c.topbutCaption = hide ? ShowPanelCaption() : HidePanelCaption();
  c.titleVisible = !hide;
  flags.TopPanelHidden = hide;
  flags.LastToggleHid = hide;
  return c;
}

LeftPanelChange ToggleLeftPanel(MainWindowFlags& flags) {
  LeftPanelChange c;
  const bool collapse = !flags.LeftPanelCollapsed;
  c.leftpanelWidth = collapse ? kLeftPanelCollapsedWidth : kLeftPanelWidth;
  // Collapsed, the strip moves to the left edge, as at 79 it would lie outside a panel 18 wide.
  c.leftpanel2Left = collapse ? 0 : kLeftpanel2Left;
  c.leftpanel2Caption = collapse ? "->" : "<-";
  c.leftpanel2Name = collapse ? ShowPanelCaption() : HidePanelCaption();
  c.toolsVisible = !collapse;
  flags.LeftPanelCollapsed = collapse;
  flags.LastToggleHid = collapse;
  return c;
}

// The panels are flipped, not brought to one state. If only the bottom one is hidden, it comes
// back while the left and top ones go. The top toggle runs last and so decides LastToggleHid: here
// it is true, and N1 offers to show all panels.
AllPanelsChange ToggleAllPanels(MainWindowFlags& flags, int nizbutHeight, int topbutHeight) {
  AllPanelsChange c;
  c.bottom = ToggleBottomPanel(flags, nizbutHeight);
  c.left = ToggleLeftPanel(flags);
  c.top = ToggleTopPanel(flags, topbutHeight);
  c.N1Caption = flags.LastToggleHid ? ShowAllPanelsCaption() : HideAllPanelsCaption();
  return c;
}

WindowModeChange SwitchWindowMode(MainWindowFlags& flags, int screenWidth, int screenHeight) {
  WindowModeChange c;
  if (!flags.WindowedMode) {
    c.state = WindowState::Normal;
    c.sizeableBorder = true;
    c.width = screenWidth - kWindowedMargin;
    c.height = screenHeight - kWindowedMargin;
  } else {
    c.state = WindowState::FullScreen;
    c.sizeableBorder = false;
    c.width = screenWidth;
    c.height = screenHeight;
  }
  flags.WindowedMode = !flags.WindowedMode;
  return c;
}

// Nothing here clears WebViewShown, so after the first press each further one asks for a restart.
WebButtonAction PressWebButton(MainWindowFlags& flags) {
  WebButtonAction a;
  if (!flags.WebViewShown) {
    a.navigateToBrowserLink = true;
    a.webbutHint = HideBrowserHint();
    flags.WebViewShown = true;
  } else {
    a.restart = true;
  }
  return a;
}

}  // namespace vlx
