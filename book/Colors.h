#pragma once
// Colour strings (col1, col2, col3): the platform's colour names or an
// integer, as StringToColor reads them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vlx {

// TColor values: 0x00BBGGRR for plain colours; system colours are
// 0xFF000000 | COLOR_xxx index.
inline constexpr uint32_t kClNone = 0x1FFFFFFF;
inline constexpr uint32_t kClDefault = 0x20000000;
inline constexpr uint32_t kClSystemColor = 0xFF000000;

// The value of a colour name (clBlack ... clMedGray, clScrollBar ...
// clMenuBar, clNone, clDefault), matched without regard to case; nullopt
// for any other text.
std::optional<uint32_t> ColorFromName(std::string_view name);

// A name, else the text as an integer (StrToInt rules); anything else raises
// ConvertError ("'TEXT' is not a valid integer value").
uint32_t StringToColor(std::string_view text);

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// Plain colours by their bytes; system colours by the default Windows
// palette (Colors.cpp lists it; unknown indexes are black, as GetSysColor
// gives); clDefault is the window colour (white), clNone white.
Rgb ColorToRgb(uint32_t tcolor);

}  // namespace vlx
