/*
 * Converts text to a 32-bit integer in a single pass: spaces, sign, hexadecimal prefix, then
 * digits gathered in a 64-bit value. ParseInt reports failure as nullopt, and StrToInt turns that
 * into a ConvertError quoting the whole text.
 */
#include "book/IntRules.h"

namespace vlx {

ConvertError::ConvertError(const std::string& message) : std::runtime_error(message) {}

ConvertError ConvertError::InvalidInteger(std::string_view value) {
  std::string message = "'";
  message.append(value);
  message += "' is not a valid integer value";
  return ConvertError(message);
}

std::optional<int32_t> ParseInt(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < n && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Catches "", "-", "$" and "0x"; a lone "0" has no prefix and goes on as decimal.
  if (i >= n) return std::nullopt;  // no digits

  uint64_t value = 0;
  for (; i < n; ++i) {
    const char c = s[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
    // Checked on every digit, so leading zeros are fine and the value never
    // grows past 2^36.
    if (value > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return std::nullopt;
  }

  if (hex) {
    // The bit pattern, then the sign (wrapping, as the 32-bit negation does).
    uint32_t bits = static_cast<uint32_t>(value);
    // "-$10" gives -16, and "-$FFFFFFFF" wraps to 1.
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
  }
  // Negated as unsigned because 2147483648, allowed by the loop for this case, has no positive
  // int32_t.
  if (negative) return static_cast<int32_t>(0u - static_cast<uint32_t>(value));
  // The loop lets 2147483648 through for the negative case, so without a minus it is refused here.
  if (value > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t StrToInt(std::string_view text) {
  if (auto v = ParseInt(text)) return *v;
  throw ConvertError::InvalidInteger(text);
}

}  // namespace vlx
