/*
 * Checks the rules that turn a press on a panel, window-mode or web button into new sizes,
 * captions and flags. After the caption checks, each test starts from a default MainWindowFlags,
 * where the panels are open and the window is full screen, and passes it to a toggle. The toggle
 * returns what to change on screen and updates the flags, so a further call with the same object
 * continues from the state the last one left.
 */
#include <gtest/gtest.h>

#include "book/cp1251.h"
#include "mainwin/PanelToggles.h"

namespace vlx {
namespace {

// The literals are UTF-8 while the captions are Windows-1251 bytes, so they are converted once
// here; compared directly, the Cyrillic text would never match.
const std::string kHide = Utf8ToCp1251("скрыть панель");
const std::string kShow = Utf8ToCp1251("развернуть панель");
const std::string kHideAll = Utf8ToCp1251("скрыть все панели");
const std::string kShowAll = Utf8ToCp1251("развернуть все панели");

// The first caption is spelled out in bytes so that one check does not depend on Utf8ToCp1251,
// which produces the other expected values.
TEST(PanelCaptions, AreWindows1251Bytes) {
  EXPECT_EQ(HidePanelCaption(), "\xF1\xEA\xF0\xFB\xF2\xFC \xEF\xE0\xED\xE5\xEB\xFC");
  EXPECT_EQ(ShowPanelCaption(), kShow);
  EXPECT_EQ(HideAllPanelsCaption(), kHideAll);
  EXPECT_EQ(ShowAllPanelsCaption(), kShowAll);
  EXPECT_EQ(HideBrowserHint(), Utf8ToCp1251("скрыть браузер"));
}

// The caption names what the next press does, so a hidden panel reads kShow. Without a second
// argument the collapsed height is 15.
TEST(PanelToggles, BottomPanel) {
  MainWindowFlags f;
  auto c = ToggleBottomPanel(f);
  EXPECT_EQ(c.nizpanelHeight, 15);
  EXPECT_EQ(c.nizbutCaption, kShow);
  EXPECT_TRUE(f.BottomPanelHidden);
  EXPECT_TRUE(f.LastToggleHid);
  c = ToggleBottomPanel(f);
  EXPECT_EQ(c.nizpanelHeight, 99);
  EXPECT_EQ(c.nizbutCaption, kHide);
  EXPECT_FALSE(f.BottomPanelHidden);
  EXPECT_FALSE(f.LastToggleHid);
  // Collapsed to the button's real height.
  EXPECT_EQ(ToggleBottomPanel(f, 17).nizpanelHeight, 17);
}

// The strip moves to 0 with the collapse: at 40 it would lie outside a panel only 15 high.
TEST(PanelToggles, TopPanelComesBackWithTheStripAt40) {
  MainWindowFlags f;
  auto c = ToggleTopPanel(f);
  EXPECT_EQ(c.toppanelHeight, 15);
  EXPECT_EQ(c.topbutTop, 0);
  EXPECT_EQ(c.topbutCaption, kShow);
  EXPECT_FALSE(c.titleVisible);
  EXPECT_TRUE(f.TopPanelHidden);
  EXPECT_TRUE(f.LastToggleHid);
  c = ToggleTopPanel(f);
  EXPECT_EQ(c.toppanelHeight, 47);
  EXPECT_EQ(c.topbutTop, 40);
  EXPECT_EQ(c.topbutCaption, kHide);
  EXPECT_TRUE(c.titleVisible);
  EXPECT_FALSE(f.TopPanelHidden);
  EXPECT_FALSE(f.LastToggleHid);
}

// The handle stays reachable in both states: open, its left 79 plus its width 18 make the panel's
// 97; collapsed, it fills the 18 from 0. Its caption is an arrow, and the words go into
// leftpanel2Name.
TEST(PanelToggles, LeftPanel) {
  MainWindowFlags f;
  auto c = ToggleLeftPanel(f);
  EXPECT_EQ(c.leftpanelWidth, 18);
  EXPECT_EQ(c.leftpanel2Left, 0);
  EXPECT_EQ(c.leftpanel2Caption, "->");
  EXPECT_EQ(c.leftpanel2Name, kShow);
  EXPECT_FALSE(c.toolsVisible);
  EXPECT_TRUE(f.LeftPanelCollapsed);
  EXPECT_TRUE(f.LastToggleHid);
  c = ToggleLeftPanel(f);
  EXPECT_EQ(c.leftpanelWidth, 97);
  EXPECT_EQ(c.leftpanel2Left, 79);
  EXPECT_EQ(c.leftpanel2Caption, "<-");
  EXPECT_EQ(c.leftpanel2Name, kHide);
  EXPECT_TRUE(c.toolsVisible);
  EXPECT_FALSE(f.LeftPanelCollapsed);
  EXPECT_FALSE(f.LastToggleHid);
}

// One flag serves all three panels, so false does not mean that everything is open: here the
// bottom panel is still hidden.
TEST(PanelToggles, LastToggleHidFollowsTheLastToggle) {
  MainWindowFlags f;
  ToggleBottomPanel(f);
  ToggleLeftPanel(f);
  EXPECT_TRUE(f.LastToggleHid);
  ToggleLeftPanel(f);
  EXPECT_FALSE(f.LastToggleHid);
  EXPECT_TRUE(f.BottomPanelHidden);
}

TEST(AllPanels, HideThenShow) {
  MainWindowFlags f;
  auto c = ToggleAllPanels(f);
  EXPECT_EQ(c.bottom.nizpanelHeight, 15);
  EXPECT_EQ(c.left.leftpanelWidth, 18);
  EXPECT_EQ(c.top.toppanelHeight, 15);
  EXPECT_EQ(c.N1Caption, kShowAll);
  EXPECT_TRUE(f.BottomPanelHidden && f.LeftPanelCollapsed && f.TopPanelHidden);
  c = ToggleAllPanels(f);
  EXPECT_EQ(c.bottom.nizpanelHeight, 99);
  EXPECT_EQ(c.left.leftpanelWidth, 97);
  EXPECT_EQ(c.top.toppanelHeight, 47);
  EXPECT_EQ(c.top.topbutTop, 40);
  EXPECT_EQ(c.N1Caption, kHideAll);
  EXPECT_FALSE(f.BottomPanelHidden || f.LeftPanelCollapsed || f.TopPanelHidden);
}

// Each panel is inverted, not forced into a common state: the bottom one goes from 15 back to 99
// while the left goes from 97 to 18 and the top from 47 to 15.
TEST(AllPanels, MixedStatesToggleEachPanel) {
  MainWindowFlags f;
  ToggleBottomPanel(f);
  auto c = ToggleAllPanels(f);
  EXPECT_EQ(c.bottom.nizpanelHeight, 99);  // restored
  EXPECT_EQ(c.bottom.nizbutCaption, kHide);
  EXPECT_EQ(c.left.leftpanelWidth, 18);
  EXPECT_EQ(c.top.toppanelHeight, 15);
  EXPECT_EQ(c.N1Caption, kShowAll);
  EXPECT_FALSE(f.BottomPanelHidden);
  EXPECT_TRUE(f.LeftPanelCollapsed);
  EXPECT_TRUE(f.TopPanelHidden);
}

// The caption follows the top panel, which is toggled last.
TEST(AllPanels, CaptionFollowsTheTopPanel) {
  // The reverse mix: the top panel comes back while the other two hide, so N1 offers to hide all
  // although only one panel is open.
  MainWindowFlags f;
  ToggleTopPanel(f);
  auto c = ToggleAllPanels(f);
  EXPECT_TRUE(f.BottomPanelHidden);
  EXPECT_TRUE(f.LeftPanelCollapsed);
  EXPECT_FALSE(f.TopPanelHidden);
  EXPECT_EQ(c.top.toppanelHeight, 47);
  EXPECT_EQ(c.N1Caption, kHideAll);
}

// The window is 50 smaller than the screen each way: 1920 - 50 = 1870 and 1080 - 50 = 1030.
TEST(WindowMode, TwiceReturnsToFullScreen) {
  MainWindowFlags f;
  auto c = SwitchWindowMode(f, 1920, 1080);
  EXPECT_EQ(c.state, WindowState::Normal);
  EXPECT_TRUE(c.sizeableBorder);
  EXPECT_EQ(c.width, 1870);
  EXPECT_EQ(c.height, 1030);
  EXPECT_TRUE(f.WindowedMode);
  c = SwitchWindowMode(f, 1920, 1080);
  EXPECT_EQ(c.state, WindowState::FullScreen);
  EXPECT_FALSE(c.sizeableBorder);
  EXPECT_EQ(c.width, 1920);
  EXPECT_EQ(c.height, 1080);
  EXPECT_FALSE(f.WindowedMode);
  // The panels' flags are not touched.
  EXPECT_FALSE(f.BottomPanelHidden || f.TopPanelHidden || f.LeftPanelCollapsed || f.LastToggleHid);
}

TEST(WebButton, FirstShowsTheSiteThenRestarts) {
  MainWindowFlags f;
  auto a = PressWebButton(f);
  EXPECT_TRUE(a.navigateToBrowserLink);
  EXPECT_FALSE(a.restart);
  EXPECT_EQ(a.webbutHint, Utf8ToCp1251("скрыть браузер"));
  EXPECT_TRUE(f.WebViewShown);
  // Two more presses show that the restart repeats: WebViewShown stays set and no press leads back
  // to the first action.
  for (int i = 0; i < 2; ++i) {
    a = PressWebButton(f);
    EXPECT_FALSE(a.navigateToBrowserLink);
    EXPECT_TRUE(a.restart);
    EXPECT_TRUE(f.WebViewShown);
  }
}

}  // namespace
}  // namespace vlx
