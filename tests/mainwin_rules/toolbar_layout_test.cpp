#include <gtest/gtest.h>

#include <ostream>

#include "mainwin/ToolbarLayout.h"

namespace vlx {
namespace {

// Every combination of the four features, with the tops worked out by hand
// from the layout table (the stack 56 apart, parked buttons 975 apart below
// webbut's place in the stack, the PDF step) and its examples.
struct LayoutCase {
  bool word, excel, media, pdf;
  int mult, memobut, wordbut, excelbut, pdfbut, webbut;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << "W" << c.word << " E" << c.excel << " M" << c.media << " P" << c.pdf;
}

const LayoutCase kLayouts[] = {
    //  W  E  M  P   mult memo word excel  pdf  web
    {0, 0, 0, 0, 1132, 101, 2107, 3082, 1132, 157},
    {0, 0, 0, 1, 1132, 101, 2107, 3082, 157, 213},
    {1, 0, 0, 0, 1188, 101, 157, 2163, 1188, 213},
    {1, 0, 0, 1, 1188, 101, 157, 2163, 213, 269},
    {0, 1, 0, 0, 1188, 101, 2163, 157, 1188, 213},
    {0, 1, 0, 1, 1188, 101, 2163, 157, 213, 269},
    {0, 0, 1, 0, 101, 157, 1188, 2163, 1188, 213},
    {0, 0, 1, 1, 101, 157, 1188, 2163, 213, 269},
    {1, 1, 0, 0, 1244, 101, 157, 213, 1244, 269},
    {1, 1, 0, 1, 1244, 101, 157, 213, 269, 325},
    // Excel and greeting without Word: webbut 75 below excelbut in the stack,
    // so wordbut parks at 288 + 975.
    {0, 1, 1, 0, 101, 157, 1263, 213, 1244, 269},
    {0, 1, 1, 1, 101, 157, 1263, 213, 269, 325},
    {1, 0, 1, 0, 101, 157, 213, 1244, 1244, 269},
    {1, 0, 1, 1, 101, 157, 213, 1244, 269, 325},
    {1, 1, 1, 0, 101, 157, 213, 269, 1300, 325},
    {1, 1, 1, 1, 101, 157, 213, 269, 325, 381},
};

class ToolbarLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ToolbarLayoutTable, TopsAndEnabledStates) {
  const LayoutCase& c = GetParam();
  const ToolbarLayout l = LayOutToolbar({c.word, c.excel, c.media, c.pdf});
  EXPECT_EQ(l.Label1, 2);
  EXPECT_EQ(l.userlabel, 18);
  EXPECT_EQ(l.authorbut, 45);
  EXPECT_EQ(l.mult, c.mult);
  EXPECT_EQ(l.memobut, c.memobut);
  EXPECT_EQ(l.wordbut, c.wordbut);
  EXPECT_EQ(l.excelbut, c.excelbut);
  EXPECT_EQ(l.pdfbut, c.pdfbut);
  EXPECT_EQ(l.webbut, c.webbut);
  EXPECT_EQ(l.multEnabled, c.media);
  EXPECT_EQ(l.wordbutEnabled, c.word);
  EXPECT_EQ(l.excelbutEnabled, c.excel);
  EXPECT_EQ(l.pdfbutEnabled, c.pdf);
}

INSTANTIATE_TEST_SUITE_P(AllFeatureSets, ToolbarLayoutTable, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           const auto& c = info.param;
                           return std::string("W") + (c.word ? "1" : "0") + "E" + (c.excel ? "1" : "0") + "M" +
                                  (c.media ? "1" : "0") + "P" + (c.pdf ? "1" : "0");
                         });

TEST(ToolbarLayout, FollowsTheTopPanelsTop) {
  const ToolbarLayout l = LayOutToolbar({true, false, false, false}, 10);
  EXPECT_EQ(l.Label1, 12);
  EXPECT_EQ(l.userlabel, 28);
  EXPECT_EQ(l.authorbut, 55);
  EXPECT_EQ(l.memobut, 111);
  EXPECT_EQ(l.wordbut, 167);
  EXPECT_EQ(l.webbut, 223);
  EXPECT_EQ(l.mult, 1198);
}

}  // namespace
}  // namespace vlx
