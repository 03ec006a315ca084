#pragma once
// PageZoom: the remembered zoom of the page view. It keeps the automation type
// the value was set with: a 32-bit integer or a currency number (an integer
// scaled by 10000).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vlx {

struct ZoomValue {
  enum class Kind { Integer, Currency };
  Kind kind = Kind::Integer;
  std::int64_t value = 1;  // the integer, or the currency scaled by 10000

  static constexpr ZoomValue Integer(std::int32_t v) { return {Kind::Integer, v}; }
  static constexpr ZoomValue Currency(std::int64_t scaled) { return {Kind::Currency, scaled}; }

  // The factor it means: Integer(2) -> 2.0, Currency(15000) -> 1.5.
  double Factor() const;
  // The factor as a CSS number for body.style.zoom: "1", "0.75", "1.5".
  std::string CssText() const;

  friend constexpr bool operator==(ZoomValue a, ZoomValue b) {
    return a.kind == b.kind && a.value == b.value;
  }
  friend constexpr bool operator!=(ZoomValue a, ZoomValue b) { return !(a == b); }
};

// The value at start-up: the integer 1.
inline constexpr ZoomValue kInitialZoom = ZoomValue::Integer(1);

// One zoom command of the page view's context menu.
struct ZoomMenuItem {
  std::string_view item;     // N8, N751, N1001, N1501, N5, N3001
  std::string_view caption;  // "50%" ...
  ZoomValue value;
};

// The six zoom commands, top to bottom.
inline constexpr std::array<ZoomMenuItem, 6> kZoomMenu = {{
    {"N8", "50%", ZoomValue::Currency(5000)},
    {"N751", "75%", ZoomValue::Currency(7500)},
    {"N1001", "100%", ZoomValue::Integer(1)},
    {"N1501", "150%", ZoomValue::Currency(15000)},
    {"N5", "200%", ZoomValue::Integer(2)},
    {"N3001", "300%", ZoomValue::Integer(3)},
}};

// The zoom steps levels up (steps > 0) or down from current through the six
// of the menu, stopping at the ends. A value between levels goes to the next
// level in the direction; steps 0 gives current.
ZoomValue StepZoom(ZoomValue current, int steps);

// A script for the start of every document: gives the body of a book page
// (a res: document) the zoom as soon as the body exists, before the page
// first paints.
std::string ZoomScript(ZoomValue zoom);

}  // namespace vlx
