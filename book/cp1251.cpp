/*
 * Converts between windows-1251, UTF-8 and UTF-16 and folds letter case. ToUnicode and kHigh
 * define the byte to character mapping; GetTables derives the reverse and case tables from them on
 * first use, and later calls share these unchanging tables. UTF-8 input goes through DecodeUtf8,
 * whose callers choose between '?' and an escaped form for what does not fit. Case folding maps
 * one byte to one byte, so it keeps the length of a text.
 */
#include "book/cp1251.h"

#include <array>
#include <cstdint>

namespace vlx {
namespace {

// Bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F, 0x00..0x7F are ASCII.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

constexpr char32_t kReplacement = 0xFFFD;
// Sizes the reverse table, so a character must be compared with it before it is used as an index.
constexpr char32_t kLastMapped = 0x2122;  // the highest character of the table

struct Tables {
  // Indexed by character, so a reverse lookup is one array read. U+0000 shares the value 0 with
  // "no form", so callers handle ASCII before looking here.
  std::array<uint8_t, kLastMapped + 1> fromUnicode{};  // 0 = no form (except U+0000)
  std::array<char, 256> lower{};
  std::array<char, 256> upper{};
};

char16_t ToUnicode(unsigned char b) {
  if (b < 0x80) return b;
  // The Cyrillic letters run in step with the bytes: 0xC0 is U+0410 and 0xFF is U+044F.
  if (b >= 0xC0) return static_cast<char16_t>(0x0410 + (b - 0xC0));
  return kHigh[b - 0x80];
}

// Simple case mapping of the Cyrillic block and ASCII; enough for every
// letter windows-1251 holds.
char32_t UnicodeLower(char32_t u) {
  if (u >= 'A' && u <= 'Z') return u + 0x20;
  // This row lies 0x50 below its lower case, unlike the main alphabet's 0x20: U+0401 becomes
  // U+0451, so byte 0xA8 folds to 0xB8.
  if (u >= 0x0400 && u <= 0x040F) return u + 0x50;
  if (u >= 0x0410 && u <= 0x042F) return u + 0x20;
  // This pair differs by 1 and fits neither range above.
  if (u == 0x0490) return 0x0491;
  return u;
}

char32_t UnicodeUpper(char32_t u) {
  if (u >= 'a' && u <= 'z') return u - 0x20;
  if (u >= 0x0450 && u <= 0x045F) return u - 0x50;
  if (u >= 0x0430 && u <= 0x044F) return u - 0x20;
  if (u == 0x0491) return 0x0490;
  return u;
}

const Tables& GetTables() {
  // A function-local static is initialised once, even when several threads call first.
  static const Tables tables = [] {
    Tables t;
    for (int b = 0xFF; b >= 1; --b) {
      char16_t u = ToUnicode(static_cast<unsigned char>(b));
      // Byte 0x98 reads as U+FFFD, far beyond the end of fromUnicode, so it must be skipped.
      if (u != kReplacement) t.fromUnicode[u] = static_cast<uint8_t>(b);
    }
    // Runs after the first loop because back() needs the complete reverse table.
    for (int b = 0; b < 256; ++b) {
      char16_t u = ToUnicode(static_cast<unsigned char>(b));
      auto back = [&](char32_t v) {
        // The range test stands before the table read to keep the index in bounds. A byte whose
        // other case has no windows-1251 form stays itself.
        if (v == u || v > kLastMapped || t.fromUnicode[v] == 0) return static_cast<char>(b);
        return static_cast<char>(t.fromUnicode[v]);
      };
      t.lower[b] = back(UnicodeLower(u));
      t.upper[b] = back(UnicodeUpper(u));
    }
    return t;
  }();
  return tables;
}

char FromUnicode(char32_t u) {
  if (u < 0x80) return static_cast<char>(u);
  if (u > kLastMapped) return '?';
  uint8_t b = GetTables().fromUnicode[u];
  return b ? static_cast<char>(b) : '?';
}

// Three bytes are enough, since ToUnicode gives nothing above U+FFFD. U+0410 becomes D0 90 and
// U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace

char16_t Cp1251ToUnicode(unsigned char byte) { return ToUnicode(byte); }

std::string Cp1251ToUtf8(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size());
  for (char c : cp1251) AppendUtf8(out, ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

namespace {

// One UTF-8 sequence at utf8[i]: its character, and how many bytes it takes
// (a malformed one: its maximal valid prefix, at least one byte).
struct Decoded {
  char32_t u;
  // At least 1 even on failure, so loops that advance by it always end.
  std::size_t length;
  bool ok;
};

// Needs i < utf8.size(). On failure u is 0 and carries no meaning; callers test ok first.
Decoded DecodeUtf8(std::string_view utf8, std::size_t i) {
  const std::size_t n = utf8.size();
  const unsigned char c = static_cast<unsigned char>(utf8[i]);
  if (c < 0x80) return {c, 1, true};
  // Length and the bounds of the second byte (rejects overlong forms,
  // surrogates and values above U+10FFFF).
  int length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t u = 0;
  // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    u = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    u = c & 0x0F;
    // E0 A0 80 is U+0800, the first character that needs three bytes.
    if (c == 0xE0) lo = 0xA0;
    // ED 9F BF is U+D7FF, the last character before the surrogates.
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    u = c & 0x07;
    // F0 90 80 80 is U+10000, the first character that needs four bytes.
    if (c == 0xF0) lo = 0x90;
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  std::size_t j = i + 1;
  for (int k = 1; k < length; ++k, ++j) {
    if (j >= n) return {0, j - i, false};
    const unsigned char t = static_cast<unsigned char>(utf8[j]);
    const unsigned char tlo = k == 1 ? lo : 0x80, thi = k == 1 ? hi : 0xBF;
    // The offending byte is not counted, so decoding resumes at it: E2 82 41 fails with length 2,
    // and the 41 is then read as 'A'.
    if (t < tlo || t > thi) return {0, j - i, false};
    u = (u << 6) | (t & 0x3F);
  }
  return {u, j - i, true};
}

}  // namespace

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = DecodeUtf8(utf8, i);
    // A malformed sequence gives one '?'.
    out += d.ok ? FromUnicode(d.u) : '?';
    i += d.length;
  }
  return out;
}

std::string SystemTextToCp1251(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = DecodeUtf8(bytes, i);
    const char b = d.ok ? FromUnicode(d.u) : '?';
    // FromUnicode returns '?' both for a real question mark and for a character with no form;
    // comparing d.u tells them apart.
    const bool exact = d.ok && (b != '?' || d.u == '?') && d.u >= 0x20 && d.u != 0x7F;
    // Doubled so that a backslash in the text cannot be read as the start of an escape.
    if (exact && d.u == '\\') {
      out += "\\\\";
    } else if (exact) {
      out += b;
    } else {
      // Writes the source bytes, not the character: a line feed becomes \x0A, and U+4E2D becomes
      // \xE4\xB8\xAD.
      for (std::size_t k = 0; k < d.length; ++k) {
        const auto c = static_cast<unsigned char>(bytes[i + k]);
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
      }
    }
    i += d.length;
  }
  return out;
}

std::u16string Cp1251ToUtf16(std::string_view cp1251) {
  // Written in place: texts of many megabytes (notes) come through here.
  std::u16string out(cp1251.size(), u'\0');
  // One unit per byte suffices, as every character of the table fits in a char16_t.
  char16_t* o = out.data();
  for (const char c : cp1251) *o++ = ToUnicode(static_cast<unsigned char>(c));
  return out;
}

std::string Utf16ToCp1251(std::u16string_view utf16) {
  const Tables& t = GetTables();
  // An upper bound: each unit gives at most one byte, and a surrogate pair gives one for two. The
  // final resize drops the excess.
  std::string out(utf16.size(), '\0');
  char* o = out.data();
  const std::size_t n = utf16.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = utf16[i];
    if (u < 0x80) {
      *o++ = static_cast<char>(u);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A supplementary character (a pair) is never in windows-1251; an
      // unpaired surrogate is no character at all.
      if (u <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) ++i;
      *o++ = '?';
    } else {
      // Compared first because fromUnicode ends at kLastMapped.
      const uint8_t b = u > kLastMapped ? 0 : t.fromUnicode[u];
      *o++ = b ? static_cast<char>(b) : '?';
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// Surrogates lie above kLastMapped and are refused. So is U+FFFD, which means that text decoded
// from a byte 0x98 does not pass.
bool Cp1251Holds(std::u16string_view utf16) {
  const Tables& t = GetTables();
  for (const char16_t u : utf16)
    if (u >= 0x80 && (u > kLastMapped || t.fromUnicode[u] == 0)) return false;
  return true;
}

// The cast matters where char is signed: bytes from 0x80 up would otherwise be negative indexes.
char Cp1251Lower(char c) { return GetTables().lower[static_cast<unsigned char>(c)]; }
char Cp1251Upper(char c) { return GetTables().upper[static_cast<unsigned char>(c)]; }

std::string Cp1251FoldCase(std::string_view text) {
  const auto& lower = GetTables().lower;
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = lower[static_cast<unsigned char>(text[i])];
  return out;
}

bool EqualsIgnoreCaseCp1251(std::string_view a, std::string_view b) {
  // Folding keeps the length, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  const auto& lower = GetTables().lower;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower[static_cast<unsigned char>(a[i])] != lower[static_cast<unsigned char>(b[i])]) return false;
  }
  return true;
}

}  // namespace vlx
