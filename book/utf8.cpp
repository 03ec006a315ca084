/*
 * Converts between UTF-8 bytes and single code points, holding no state. The decoder picks a
 * length from the lead byte, then folds in continuation bytes until the sequence is complete or
 * broken. Its result reports at least one byte taken even on failure, so a caller that advances by
 * that length always moves on.
 */
#include "book/utf8.h"

namespace vlx {

Utf8Char DecodeUtf8(std::string_view text, std::size_t i, MalformedUtf8 policy) {
  const std::size_t n = text.size();
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return {c, 1, true};
  // Length, and the bounds of the second byte that rule out overlong forms,
  // surrogates and values above U+10FFFF.
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t u = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    u = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    u = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    u = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes and the leads C0, C1 and F5 to FF take one byte under either
    // policy.
    return {0, 1, false};
  }
  const bool whole = policy == MalformedUtf8::kWholeSequence;
  bool ok = true;
  std::size_t k = 1;
  for (; k < length && i + k < n; ++k) {
    const unsigned char t = static_cast<unsigned char>(text[i + k]);
    if ((t & 0xC0) != 0x80) break;
    if (k == 1 && (t < lo || t > hi)) {
      if (!whole) return {0, 1, false};
      ok = false;
    }
    // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
    u = (u << 6) | (t & 0x3F);
  }
  // A short k means the text ended or a non-continuation byte came; that byte is not counted, so
  // E2 82 41 yields length 2 and decoding can resume at 41.
  if (k < length || !ok) return {0, k, false};
  return {u, k, true};
}

void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace vlx
