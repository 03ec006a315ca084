#include "book/Colors.h"

#include "book/IntRules.h"
#include "book/cp1251.h"

namespace vlx {
namespace {

struct NamedColor {
  const char* name;
  uint32_t value;
};

constexpr uint32_t Sys(uint32_t index) { return kClSystemColor | index; }

// The platform's colour names and values.
constexpr NamedColor kColors[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clScrollBar", Sys(0)},
    {"clBackground", Sys(1)},
    {"clActiveCaption", Sys(2)},
    {"clInactiveCaption", Sys(3)},
    {"clMenu", Sys(4)},
    {"clWindow", Sys(5)},
    {"clWindowFrame", Sys(6)},
    {"clMenuText", Sys(7)},
    {"clWindowText", Sys(8)},
    {"clCaptionText", Sys(9)},
    {"clActiveBorder", Sys(10)},
    {"clInactiveBorder", Sys(11)},
    {"clAppWorkSpace", Sys(12)},
    {"clHighlight", Sys(13)},
    {"clHighlightText", Sys(14)},
    {"clBtnFace", Sys(15)},
    {"clBtnShadow", Sys(16)},
    {"clGrayText", Sys(17)},
    {"clBtnText", Sys(18)},
    {"clInactiveCaptionText", Sys(19)},
    {"clBtnHighlight", Sys(20)},
    {"cl3DDkShadow", Sys(21)},
    {"cl3DLight", Sys(22)},
    {"clInfoText", Sys(23)},
    {"clInfoBk", Sys(24)},
    {"clHotLight", Sys(26)},
    {"clGradientActiveCaption", Sys(27)},
    {"clGradientInactiveCaption", Sys(28)},
    {"clMenuHighlight", Sys(29)},
    {"clMenuBar", Sys(30)},
    {"clNone", kClNone},
    {"clDefault", kClDefault},
};

// The default Windows palette (Windows 7 and later, standard theme), by
// COLOR_xxx index; 25 is unused and reads as black, as GetSysColor gives.
constexpr Rgb kSystemPalette[] = {
    {200, 200, 200},  //  0 scroll bar
    {0, 0, 0},        //  1 background (desktop)
    {153, 180, 209},  //  2 active caption
    {191, 205, 219},  //  3 inactive caption
    {240, 240, 240},  //  4 menu
    {255, 255, 255},  //  5 window
    {100, 100, 100},  //  6 window frame
    {0, 0, 0},        //  7 menu text
    {0, 0, 0},        //  8 window text
    {0, 0, 0},        //  9 caption text
    {180, 180, 180},  // 10 active border
    {244, 247, 252},  // 11 inactive border
    {171, 171, 171},  // 12 application workspace
    {0, 120, 215},    // 13 highlight
    {255, 255, 255},  // 14 highlight text
    {240, 240, 240},  // 15 button face
    {160, 160, 160},  // 16 button shadow
    {109, 109, 109},  // 17 grey text
    {0, 0, 0},        // 18 button text
    {0, 0, 0},        // 19 inactive caption text
    {255, 255, 255},  // 20 button highlight
    {105, 105, 105},  // 21 3D dark shadow
    {227, 227, 227},  // 22 3D light
    {0, 0, 0},        // 23 info text
    {255, 255, 225},  // 24 info background
    {0, 0, 0},        // 25 (unused)
    {0, 102, 204},    // 26 hot light
    {185, 209, 234},  // 27 gradient active caption
    {215, 228, 242},  // 28 gradient inactive caption
    {51, 153, 255},   // 29 menu highlight
    {240, 240, 240},  // 30 menu bar
};

}  // namespace

std::optional<uint32_t> ColorFromName(std::string_view name) {
  for (const NamedColor& c : kColors)
    if (EqualsIgnoreCaseCp1251(name, c.name)) return c.value;
  return std::nullopt;
}

uint32_t StringToColor(std::string_view text) {
  if (auto named = ColorFromName(text)) return *named;
  return static_cast<uint32_t>(StrToInt(text));
}

Rgb ColorToRgb(uint32_t tcolor) {
  if (tcolor == kClDefault) return kSystemPalette[5];
  if (tcolor == kClNone) return {255, 255, 255};
  if ((tcolor & 0xFF000000u) == kClSystemColor) {
    const uint32_t index = tcolor & 0xFFu;
    constexpr uint32_t count = sizeof kSystemPalette / sizeof kSystemPalette[0];
    return index < count ? kSystemPalette[index] : Rgb{};
  }
  return {static_cast<uint8_t>(tcolor & 0xFF), static_cast<uint8_t>((tcolor >> 8) & 0xFF),
          static_cast<uint8_t>((tcolor >> 16) & 0xFF)};
}

}  // namespace vlx
