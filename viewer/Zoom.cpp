/*
 * Turns a zoom value into a factor, a CSS number and a page script, and moves it along the menu's
 * levels. StepZoom compares by Factor, so an integer and a currency of equal worth are the same
 * level.
 */
#include "viewer/Zoom.h"

#include "viewer/ResAddress.h"

namespace vlx {

double ZoomValue::Factor() const {
  return kind == Kind::Integer ? static_cast<double>(value) : static_cast<double>(value) / 10000.0;
}

std::string ZoomValue::CssText() const {
  if (kind == Kind::Integer) return std::to_string(value);
  // Exact decimal of the scaled integer, no trailing zeros.
  const bool negative = value < 0;
  // Negated as unsigned, since the lowest 64-bit value has no positive signed counterpart.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 10000);
  // Adding 10000 keeps the leading zeros: a value of 10050 leaves 50, which gives 0050 here and
  // 1.005 in the end.
  std::string fraction = std::to_string(10000 + magnitude % 10000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

ZoomValue StepZoom(ZoomValue current, int steps) {
  const double f = current.Factor();
  int index = -1;  // the level at or just below current
  for (size_t i = 0; i < kZoomMenu.size(); ++i)
    if (kZoomMenu[i].value.Factor() <= f) index = static_cast<int>(i);
  if (steps == 0) return current;
  const int last = static_cast<int>(kZoomMenu.size()) - 1;
  const bool onLevel = index >= 0 && kZoomMenu[static_cast<size_t>(index)].value.Factor() == f;
  int target;
  // From 1.25 the index is 2 (100%): one step up gives 3 (150%), one down gives 2 - 1 + 1 = 2
  // (100%). Below 50% the index is -1, so one step up lands on 0.
  if (steps > 0) {
    target = index + steps;
  } else {
    // From between two levels, the first step down reaches the lower one.
    target = onLevel ? index + steps : index + steps + 1;
  }
  if (target < 0) target = 0;
  if (target > last) target = last;
  return kZoomMenu[static_cast<size_t>(target)].value;
}

// The observer covers a body that does not exist yet, and disconnects once the zoom is set.
std::string ZoomScript(ZoomValue zoom) {
  return "(function () {\n"
         "  if (location.protocol !== '" + std::string(kResScheme) + ":') return;\n"
         "  var zoom = '" + zoom.CssText() + "';\n"
         "  function apply() {\n"
         "    if (!document.body) return false;\n"
         "    document.body.style.zoom = zoom;\n"
         "    return true;\n"
         "  }\n"
         "  if (apply()) return;\n"
         "  var watch = new MutationObserver(function () { if (apply()) watch.disconnect(); });\n"
         "  watch.observe(document, {childList: true, subtree: true});\n"
         "})();\n";
}

}  // namespace vlx
