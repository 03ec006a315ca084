/*
 * Checks the reading of colour texts, either names or numbers, into a 32-bit value and the
 * splitting of that value into red, green and blue. The table sends each text through both steps,
 * StringToColor first and ColorToRgb on its result. Separate tests look up the full list of names
 * and make sure that other text is refused with a fixed message.
 */
#include "book/Colors.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "book/IntRules.h"

namespace vlx {
namespace {

struct ColorCase {
  const char* name;
  const char* text;
  // Red is the lowest byte and blue the third: 0x0000C491 gives red 0x91 = 145, green 0xC4 = 196
  // and blue 0.
  uint32_t tcolor;
  Rgb rgb;
};
void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.name; }

class Colors : public ::testing::TestWithParam<ColorCase> {};

TEST_P(Colors, Converts) {
  const auto& c = GetParam();
  const uint32_t value = StringToColor(c.text);
  EXPECT_EQ(value, c.tcolor);
  // The converted value is passed on, not the expected one, so this checks the chain a caller
  // would use.
  const Rgb rgb = ColorToRgb(value);
  EXPECT_EQ(rgb.r, c.rgb.r);
  EXPECT_EQ(rgb.g, c.rgb.g);
  EXPECT_EQ(rgb.b, c.rgb.b);
}

// A top byte of 0xFF marks a system colour whose index is in the low bits: 0xFF00000F is index 15.
// The decimal -16777201 is the same 32 bits in two's complement, and an unknown index such as that
// of -1 gives black. Other top bytes, as in $02102030, stay in the value but do not affect the RGB
// result.
INSTANTIATE_TEST_SUITE_P(
    ColorStrings, Colors,
    ::testing::Values(
        ColorCase{"DefaultAccent", "$0000C491", 0x0000C491, {145, 196, 0}},
        ColorCase{"White", "clWhite", 0xFFFFFF, {255, 255, 255}},
        ColorCase{"UpperCase", "CLWHITE", 0xFFFFFF, {255, 255, 255}},
        ColorCase{"LowerCase", "clnavy", 0x800000, {0, 0, 128}},
        ColorCase{"Maroon", "clMaroon", 0x000080, {128, 0, 0}},
        ColorCase{"MoneyGreen", "clMoneyGreen", 0xC0DCC0, {192, 220, 192}},
        ColorCase{"SkyBlue", "clSkyBlue", 0xF0CAA6, {166, 202, 240}},
        ColorCase{"Cream", "clCream", 0xF0FBFF, {255, 251, 240}},
        ColorCase{"MedGray", "clMedGray", 0xA4A0A0, {160, 160, 164}},
        ColorCase{"BtnFace", "clBtnFace", 0xFF00000F, {240, 240, 240}},
        ColorCase{"Window", "clwindow", 0xFF000005, {255, 255, 255}},
        ColorCase{"WindowText", "clWindowText", 0xFF000008, {0, 0, 0}},
        ColorCase{"Highlight", "clHighlight", 0xFF00000D, {0, 120, 215}},
        ColorCase{"ScrollBar", "clScrollBar", 0xFF000000, {200, 200, 200}},
        ColorCase{"MenuBar", "clMenuBar", 0xFF00001E, {240, 240, 240}},
        ColorCase{"InfoBk", "clInfoBk", 0xFF000018, {255, 255, 225}},
        ColorCase{"None", "clNone", 0x1FFFFFFF, {255, 255, 255}},
        ColorCase{"Default", "clDefault", 0x20000000, {255, 255, 255}},
        ColorCase{"Decimal", "255", 0x0000FF, {255, 0, 0}},
        ColorCase{"ZeroX", "0xFF0000", 0xFF0000, {0, 0, 255}},
        ColorCase{"LeadingSpaces", "  $00FF00", 0x00FF00, {0, 255, 0}},
        ColorCase{"NegativeIsSystemIndex", "-16777201", 0xFF00000F, {240, 240, 240}},
        ColorCase{"MinusOneUnknownSystemIndex", "-1", 0xFFFFFFFF, {0, 0, 0}},
        ColorCase{"HighByteIgnored", "$02102030", 0x02102030, {0x30, 0x20, 0x10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorStrings, EveryPlatformNameIsKnown) {
  for (const char* name :
       {"clBlack", "clMaroon", "clGreen", "clOlive", "clNavy", "clPurple", "clTeal", "clGray", "clSilver",
        "clRed", "clLime", "clYellow", "clBlue", "clFuchsia", "clAqua", "clWhite", "clMoneyGreen",
        "clSkyBlue", "clCream", "clMedGray", "clScrollBar", "clBackground", "clActiveCaption",
        "clInactiveCaption", "clMenu", "clWindow", "clWindowFrame", "clMenuText", "clWindowText",
        "clCaptionText", "clActiveBorder", "clInactiveBorder", "clAppWorkSpace", "clHighlight",
        "clHighlightText", "clBtnFace", "clBtnShadow", "clGrayText", "clBtnText", "clInactiveCaptionText",
        "clBtnHighlight", "cl3DDkShadow", "cl3DLight", "clInfoText", "clInfoBk", "clHotLight",
        "clGradientActiveCaption", "clGradientInactiveCaption", "clMenuHighlight", "clMenuBar", "clNone",
        "clDefault"})
    EXPECT_TRUE(ColorFromName(name).has_value()) << name;
}

TEST(ColorStrings, AnythingElseIsAConversionError) {
  // Spaces are accepted before a number but not around a name, hence " clWhite". "$1000000000"
  // needs 37 bits and does not fit the value.
  for (const char* text : {"", "clWhit", " clWhite", "clWhite ", "white", "#FFFFFF", "$1000000000", "12px"}) {
    try {
      StringToColor(text);
      // This records the failure without leaving the loop, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid integer value");
    }
  }
}

}  // namespace
}  // namespace vlx
