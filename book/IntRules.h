#pragma once
// Integer conversion with the rules of the platform's StrToInt, and the
// conversion error it raises.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vlx {

// A text that does not convert (a count key, a colour string). what() is
// windows-1251 text: "'VALUE' is not a valid integer value".
class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const std::string& message);
  // The platform's own wording for a text that is not an integer.
  static ConvertError InvalidInteger(std::string_view value);
};

// Optional leading spaces, an optional sign, then decimal digits, or
// hexadecimal digits after "$", "0x" or "0X" (also after a sign: "-$10").
// Decimal must lie in -2147483648..2147483647; hexadecimal may use all 32
// bits and is read as the bit pattern ("$FFFFFFFF" is -1), then the sign is
// applied. Empty text, no digits, trailing junk or blanks, or overflow give
// nullopt.
std::optional<int32_t> ParseInt(std::string_view text);

// ParseInt or ConvertError::InvalidInteger(text).
int32_t StrToInt(std::string_view text);

}  // namespace vlx
