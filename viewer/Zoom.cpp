#include "viewer/Zoom.h"

namespace vlx {

double ZoomValue::Factor() const {
  return kind == Kind::Integer ? static_cast<double>(value) : static_cast<double>(value) / 10000.0;
}

std::string ZoomValue::CssText() const {
  if (kind == Kind::Integer) return std::to_string(value);
  // Exact decimal of the scaled integer, no trailing zeros.
  const bool negative = value < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(10000 + magnitude % 10000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

}  // namespace vlx
