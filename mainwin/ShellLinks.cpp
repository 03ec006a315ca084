/*
 * Tells web and mail addresses from other text by their prefix alone; the rest of the address is
 * not examined.
 */
#include "mainwin/ShellLinks.h"

namespace vlx {
namespace {

bool HasPrefixIgnoreCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsWebOrMailAddress(std::string_view address) {
  for (std::string_view prefix : {"http://", "https://", "mailto:"}) {
    if (HasPrefixIgnoreCase(address, prefix)) return address.size() > prefix.size();
  }
  return false;
}

}  // namespace vlx
