#include "desktop/Addresses.h"

#include "book/AsciiCase.h"

namespace vlx {

bool IsWebOrMailAddress(std::string_view address) {
  for (std::string_view prefix : {"http://", "https://", "mailto:"}) {
    if (StartsWithIgnoreAsciiCase(address, prefix)) return address.size() > prefix.size();
  }
  return false;
}

}  // namespace vlx
