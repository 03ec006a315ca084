#pragma once
// The main window's panel toggles, all-panels command, window mode and
// web-site button as pure rules: each takes the window's flags, updates them
// and returns what the widgets must become. Captions are windows-1251.
#include <array>
#include <string>
#include <string_view>

namespace vlx {

// Program-wide flags of the main window, all false at start.
struct MainWindowFlags {
  bool BottomPanelHidden = false;
  bool TopPanelHidden = false;
  bool LeftPanelCollapsed = false;
  bool LastToggleHid = false;
  bool WindowedMode = false;
  bool WebViewShown = false;
};

// Design sizes.
inline constexpr int kToggleButtonHeight = 15;  // nizbut, topbut
inline constexpr int kBottomPanelHeight = 99;
inline constexpr int kTopPanelHeight = 47;
inline constexpr int kLeftPanelWidth = 97;
inline constexpr int kLeftPanelCollapsedWidth = 18;

// nizbutClick
struct BottomPanelChange {
  int nizpanelHeight = 0;
  std::string nizbutCaption;
};
BottomPanelChange ToggleBottomPanel(MainWindowFlags& flags, int nizbutHeight = kToggleButtonHeight);

// topbutClick. titleVisible is for proektname, minbut and closebut.
struct TopPanelChange {
  int toppanelHeight = 0;
  int topbutTop = 0;
  std::string topbutCaption;
  bool titleVisible = true;
};
TopPanelChange ToggleTopPanel(MainWindowFlags& flags, int topbutHeight = kToggleButtonHeight);

// leftpanel2Click. toolsVisible is for the nine controls of kLeftPanelTools.
struct LeftPanelChange {
  int leftpanelWidth = 0;
  int leftpanel2Left = 0;
  std::string leftpanel2Caption;
  // What the arrow says to a screen reader: the other toggles' captions.
  std::string leftpanel2Name;
  bool toolsVisible = true;
};
LeftPanelChange ToggleLeftPanel(MainWindowFlags& flags);

inline constexpr std::array<std::string_view, 9> kLeftPanelTools = {
    "memobut", "mult", "wordbut", "excelbut", "pdfbut", "authorbut", "webbut", "userlabel", "Label1"};
inline constexpr std::array<std::string_view, 3> kTitleControls = {"proektname", "minbut", "closebut"};

// N1Click: the bottom, left and top toggles in this order, each from its own
// state, then the caption of N1 from LastToggleHid.
struct AllPanelsChange {
  BottomPanelChange bottom;
  LeftPanelChange left;
  TopPanelChange top;
  std::string N1Caption;
};
AllPanelsChange ToggleAllPanels(MainWindowFlags& flags, int nizbutHeight = kToggleButtonHeight,
                                int topbutHeight = kToggleButtonHeight);

// toppanelDblClick
// FullScreen: frameless, the whole screen (over any panel of the desktop).
enum class WindowState { Normal, FullScreen };
struct WindowModeChange {
  WindowState state = WindowState::FullScreen;
  bool sizeableBorder = false;  // false: no border (frameless)
  int width = 0;
  int height = 0;
};
WindowModeChange SwitchWindowMode(MainWindowFlags& flags, int screenWidth, int screenHeight);

// webbutClick: the first press shows the author's site in the view, the next
// one restarts the reader.
struct WebButtonAction {
  bool navigateToBrowserLink = false;
  std::string webbutHint;  // set when navigating
  bool restart = false;    // start a new instance, then close this window
};
WebButtonAction PressWebButton(MainWindowFlags& flags);

// The fixed captions, windows-1251.
const std::string& HidePanelCaption();      // "скрыть панель"
const std::string& ShowPanelCaption();      // "развернуть панель"
const std::string& HideAllPanelsCaption();  // "скрыть все панели"
const std::string& ShowAllPanelsCaption();  // "развернуть все панели"
const std::string& HideBrowserHint();       // "скрыть браузер"

}  // namespace vlx
