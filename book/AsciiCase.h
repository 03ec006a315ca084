#pragma once
// ASCII letter case, as the platform compares names, scheme prefixes and the
// words a page is rewritten by: A-Z and a-z only, every other byte is its
// own case. (Cyrillic case is cp1251.h's.)
#include <string>
#include <string_view>

namespace vlx {

constexpr char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

constexpr unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

constexpr bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

constexpr bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

inline std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

// Every occurrence of word, any letter case, removed left to right; what the
// removal joins together is not scanned again.
inline std::string RemoveAllIgnoreAsciiCase(std::string_view text, std::string_view word) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!word.empty() && text.size() - i >= word.size() &&
        EqualsIgnoreAsciiCase(text.substr(i, word.size()), word)) {
      i += word.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace vlx
