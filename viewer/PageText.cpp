#include "viewer/PageText.h"

#include <array>
#include <cstring>
#include <vector>

#include "book/AsciiCase.h"
#include "book/Placeholder.h"

namespace vlx {
namespace {

// Starts of every occurrence of a lower-case ASCII word, any letter case, left
// to right and not overlapping. Horspool with a case-folded shift table: the
// design names are 6 to 9 letters, so most bytes are skipped unread.
std::vector<std::size_t> FindWord(std::string_view text, std::string_view word) {
  std::vector<std::size_t> found;
  const std::size_t m = word.size();
  const std::size_t n = text.size();
  if (m == 0 || n < m) return found;
  // shift[c]: how far the window may move when its last byte is c; 0 for
  // the word's own last letter, which is where a match is tried.
  std::array<std::size_t, 256> shift;
  shift.fill(m);
  auto set = [&](unsigned char c, std::size_t v) {
    shift[c] = v;
    if (c >= 'a' && c <= 'z') shift[c - ('a' - 'A')] = v;
  };
  for (std::size_t i = 0; i + 1 < m; ++i) set(static_cast<unsigned char>(word[i]), m - 1 - i);
  std::size_t lastShift = m;  // after a failed try at the last letter
  for (std::size_t i = 0; i + 1 < m; ++i)
    if (word[i] == word[m - 1]) lastShift = m - 1 - i;
  set(static_cast<unsigned char>(word[m - 1]), 0);
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const auto* w = reinterpret_cast<const unsigned char*>(word.data());
  std::size_t pos = 0;
  while (pos + m <= n) {
    std::size_t s;
    while ((s = shift[t[pos + m - 1]]) != 0) {
      pos += s;
      if (pos + m > n) return found;
    }
    std::size_t k = 0;
    while (k + 1 < m && FoldAscii(t[pos + k]) == w[k]) ++k;
    if (k + 1 == m) {
      found.push_back(pos);
      pos += m;
    } else {
      pos += lastShift;
    }
  }
  return found;
}

// A double quote followed by "im" in any letter case.
std::vector<std::size_t> FindQuotedIm(std::string_view text) {
  std::vector<std::size_t> found;
  const char* base = text.data();
  const char* end = base + text.size();
  const char* p = base;
  while (end - p >= 3) {
    p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p - 2)));
    if (p == nullptr) break;
    if (FoldAscii(static_cast<unsigned char>(p[1])) == 'i' &&
        FoldAscii(static_cast<unsigned char>(p[2])) == 'm') {
      found.push_back(static_cast<std::size_t>(p - base));
      p += 3;
    } else {
      ++p;
    }
  }
  return found;
}

void CheckSize(std::size_t base, std::size_t count, std::size_t matchLength, std::size_t insertLength) {
  if (base > kMaxRewrittenPageBytes) throw PageTooLarge();
  if (insertLength <= matchLength) return;
  const std::size_t grow = insertLength - matchLength;
  if (count != 0 && grow > (kMaxRewrittenPageBytes - base) / count) throw PageTooLarge();
}

// One rewrite: every match (at the given starts, matchLength long) becomes
// replacement. The output is sized exactly before it is built.
std::string ReplaceAt(std::string_view text, const std::vector<std::size_t>& starts,
                      std::size_t matchLength, std::string_view replacement) {
  CheckSize(text.size(), starts.size(), matchLength, replacement.size());
  if (starts.empty()) return std::string(text);
  std::string out;
  out.resize(text.size() - starts.size() * matchLength + starts.size() * replacement.size());
  char* o = out.data();
  std::size_t from = 0;
  for (std::size_t s : starts) {
    std::memcpy(o, text.data() + from, s - from);
    o += s - from;
    std::memcpy(o, replacement.data(), replacement.size());
    o += replacement.size();
    from = s + matchLength;
  }
  std::memcpy(o, text.data() + from, text.size() - from);
  return out;
}

std::string ReplaceWord(std::string_view text, std::string_view word, std::string_view replacement) {
  return ReplaceAt(text, FindWord(text, word), word.size(), replacement);
}

}  // namespace

PageTooLarge::PageTooLarge() : std::runtime_error("The page is too large to be shown") {}

std::string JoinPageLines(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16 + 2);
  const std::size_t n = bytes.size();
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < n) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    out.append(bytes.data() + start, i - start);
    out += "\r\n";
    i += (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < n) {
    out.append(bytes.data() + start, n - start);
    out += "\r\n";
  }
  return out;
}

std::string RewritePage(std::string_view text, std::string_view readerName,
                        std::string_view programUrlPath) {
  std::string prefix = "res://";
  prefix += programUrlPath;
  prefix += '/';

  std::string page = ReplaceAt(text, FindQuotedIm(text), 3, "\"" + prefix + "im");
  for (std::string_view word : {"mainpic", "navfonpic", "topfon", "navpic"})
    page = ReplaceWord(page, word, prefix + std::string(word));

  // The name goes in last, so no rewrite ever sees it. The rewrites neither
  // make nor break a placeholder: none of their words holds '<' or '>', and
  // the encoded path holds neither.
  const std::string lowerPlaceholder = ToLowerAscii(kReaderNamePlaceholder);
  CheckSize(page.size(), FindWord(page, lowerPlaceholder).size(), kReaderNamePlaceholder.size(),
            readerName.size());
  return SubstituteReaderName(page, readerName);
}

}  // namespace vlx
