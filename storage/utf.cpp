#include "storage/utf.h"

namespace vlx {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The character at text[i] (i < size) and the bytes it takes; a malformed
// sequence is U+FFFD taking its lead byte and the continuation bytes seen.
char32_t DecodeUtf8(std::string_view text, size_t i, size_t& used) {
  const size_t n = text.size();
  const unsigned char b = static_cast<unsigned char>(text[i]);
  char32_t c;
  size_t len;
  used = 1;
  if (b < 0x80) return b;
  if (b >= 0xC2 && b <= 0xDF) {
    c = b & 0x1F;
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    c = b & 0x0F;
    len = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    c = b & 0x07;
    len = 4;
  } else {
    return kReplacement;
  }
  size_t k = 1;
  for (; k < len && i + k < n; ++k) {
    const unsigned char cb = static_cast<unsigned char>(text[i + k]);
    if ((cb & 0xC0) != 0x80) break;
    c = (c << 6) | (cb & 0x3F);
  }
  used = k;
  const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
  if (k < len || overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  return c;
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t used;
    char32_t c = DecodeUtf8(text, i, used);
    i += used;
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
    size_t used;
    const char32_t c = DecodeUtf8(bytes, i, used);
    const bool valid = c != kReplacement || bytes.substr(i, used) == "\xEF\xBF\xBD";
    if (!valid) used = 1;  // each malformed byte shows as itself
    if (valid && !NeedsEscape(c)) {
      out.append(bytes.substr(i, used));
    } else {
      for (size_t k = 0; k < used; ++k) AppendHexByte(out, static_cast<unsigned char>(bytes[i + k]));
    }
    i += used;
  }
  return out;
}

bool ParseEscapedPath(std::string_view path, std::vector<std::u16string>& names, std::string& error) {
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
        i += 5;
      } else if ((v = HexAt(path, i + 1, 2)) >= 0) {
        i += 2;
      } else {
        error = "a % that begins no escape (%XX or %uXXXX; % itself is %25) at byte " + std::to_string(i + 1);
        return false;
      }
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
