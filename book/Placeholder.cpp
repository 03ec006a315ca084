#include "book/Placeholder.h"

#include "book/cp1251.h"

namespace vlx {

std::string SubstituteReaderName(std::string_view text, std::string_view readerName) {
  const std::size_t m = kReaderNamePlaceholder.size();
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('<', i);
    if (open == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    if (EqualsIgnoreCaseCp1251(text.substr(open, m), kReaderNamePlaceholder)) {
      out.append(readerName);
      i = open + m;
    } else {
      out += '<';
      i = open + 1;
    }
  }
  if (i < text.size()) out.append(text.substr(i));
  return out;
}

}  // namespace vlx
