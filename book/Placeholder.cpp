#include "book/Placeholder.h"

#include "book/ByteBlocks.h"
#include "book/cp1251.h"

namespace vlx {

std::string SubstituteReaderName(std::string_view text, std::string_view readerName) {
  using namespace bytes;
  const std::size_t m = kReaderNamePlaceholder.size();
  const std::size_t n = text.size();
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  out.reserve(n);
  std::size_t copied = 0;  // the text before this is in out
  auto tryAt = [&](std::size_t open) {
    if (open < copied || !EqualsIgnoreCaseCp1251(text.substr(open, m), kReaderNamePlaceholder)) return;
    out.append(text.data() + copied, open - copied);
    out.append(readerName);
    copied = open + m;
  };
  // Sixteen starts at a time: a placeholder begins where its '<' and its
  // '>' both stand, which few tags have.
  std::size_t s = 0;
  if (n >= kBlock + m) {
    for (; s + kBlock + m - 1 <= n; s += kBlock)
      for (unsigned bits = Lanes(Equal(Load(t + s), '<') & Equal(Load(t + s + m - 1), '>')); bits != 0;
           bits &= bits - 1)
        tryAt(s + static_cast<std::size_t>(__builtin_ctz(bits)));
  }
  for (; s + m <= n; ++s)
    if (t[s] == '<') tryAt(s);
  out.append(text.data() + copied, n - copied);
  return out;
}

}  // namespace vlx
