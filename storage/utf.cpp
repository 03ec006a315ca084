/*
 * Converts between UTF-8 and UTF-16, and writes names as printable text with percent escapes that
 * ParseEscapedPath can read back. The plain conversions replace what they cannot represent with
 * U+FFFD and so lose it, while the escaping functions keep such input as codes. EscapeName works
 * on UTF-16 units and EscapeBytes on raw bytes, so the same character can be escaped differently
 * by the two.
 */
#include "storage/utf.h"

#include "book/utf8.h"

namespace vlx {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Char d = DecodeUtf8(text, i, MalformedUtf8::kWholeSequence);
    i += d.length;
    char32_t c = d.ok ? d.u : kReplacement;
    // Characters above U+FFFF become a surrogate pair: for U+1F600 the rest is 0xF600, whose upper
    // bits give D83D and whose low ten bits give DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form.
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace vlx

namespace vlx {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, unsigned v) {
  out += '%';
  out += kHex[(v >> 4) & 0xF];
  out += kHex[v & 0xF];
}

// The percent sign begins an escape and both slashes separate names in ParseEscapedPath, so
// unescaped they would change the meaning when read back.
bool NeedsEscape(char32_t c) {
  return c == u'%' || c == u'\\' || c == u'/' || c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal number of n digits at text[at], or -1.
long HexAt(std::string_view text, size_t at, size_t n) {
  if (at + n > text.size()) return -1;
  long v = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = HexValue(text[at + i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

std::string EscapeName(std::u16string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += "%u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    } else if (NeedsEscape(c)) {
      // What needs an escape is at most 0x9F, so two digits are enough: U+0085 becomes %85.
      AppendHexByte(out, unsigned(c));
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const Utf8Char d = DecodeUtf8(bytes, i, MalformedUtf8::kWholeSequence);
    const bool valid = d.ok;
    const char32_t c = d.u;
    size_t used = valid ? d.length : 1;  // each malformed byte shows as itself
    if (valid && !NeedsEscape(c)) {
      out.append(bytes.substr(i, used));
    } else {
      // Escapes each byte of a valid character too: U+0085 shows as %C2%85 here, not as the %85 of
      // EscapeName.
      for (size_t k = 0; k < used; ++k) AppendHexByte(out, static_cast<unsigned char>(bytes[i + k]));
    }
    i += used;
  }
  return out;
}

bool ParseEscapedPath(std::string_view path, std::vector<std::u16string>& names, std::string& error) {
  // There is always a last name to append to, so an empty path gives one empty name, and "a/"
  // gives "a" and an empty one.
  names.assign(1, std::u16string());
  std::string run;  // raw UTF-8 since the last escape or separator
  auto flush = [&] {
    names.back() += Utf8ToUtf16(run);
    run.clear();
  };
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '\\' || c == '/') {
      flush();
      names.emplace_back();
    } else if (c == '%') {
      long v;
      if (i + 1 < path.size() && path[i + 1] == 'u' && (v = HexAt(path, i + 2, 4)) >= 0) {
        // Together with the loop's own step this passes the six characters of %uXXXX.
        i += 5;
      } else if ((v = HexAt(path, i + 1, 2)) >= 0) {
        i += 2;
      } else {
        error = "a % that begins no escape (%XX or %uXXXX; % itself is %25) at byte " + std::to_string(i + 1);
        return false;
      }
      // The raw text gathered so far has to go in first, or it would land after the escaped unit.
      // The unit is then appended directly, so %uD83D can restore a lone surrogate.
      flush();
      names.back() += char16_t(v);
    } else {
      run += c;
    }
  }
  flush();
  return true;
}

}  // namespace vlx
