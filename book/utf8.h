#pragma once
// The one UTF-8 decoder and encoder. Callers differ only in how much of a
// malformed sequence one replacement takes, so that is a parameter.
#include <cstddef>
#include <string>
#include <string_view>

namespace vlx {

enum class MalformedUtf8 {
  // The longest prefix that could still have begun a valid sequence (the
  // Unicode "maximal subpart"): "\xE0\x80\x80" is three malformed bytes.
  kMaximalPrefix,
  // The lead byte and every continuation byte after it, up to the length it
  // announces, judged as a whole: "\xE0\x80\x80" is one malformed sequence.
  kWholeSequence,
};

struct Utf8Char {
  char32_t u;           // the character; 0 when !ok
  std::size_t length;   // bytes taken, at least 1
  bool ok;
};

// The sequence at text[i] (i < text.size()).
Utf8Char DecodeUtf8(std::string_view text, std::size_t i, MalformedUtf8 policy);

// Any Unicode scalar value, in 1 to 4 bytes.
void AppendUtf8(std::string& out, char32_t u);

}  // namespace vlx
