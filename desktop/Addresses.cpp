#include "desktop/Addresses.h"

#include "book/AsciiCase.h"

namespace vlx {

bool IsWebOrMailAddress(std::string_view address) {
  for (std::string_view prefix : {"http://", "https://", "mailto:"}) {
    if (StartsWithIgnoreAsciiCase(address, prefix)) return address.size() > prefix.size();
  }
  return false;
}

std::string WebSiteAddress(std::string_view site) {
  for (std::string_view prefix : {"http://", "https://"}) {
    if (StartsWithIgnoreAsciiCase(site, prefix))
      return site.size() > prefix.size() ? std::string(site) : std::string();
  }
  constexpr std::string_view kWww = "www.";
  if (StartsWithIgnoreAsciiCase(site, kWww) && site.size() > kWww.size())
    return "http://" + std::string(site);
  return {};
}

std::string MailAddress(std::string_view email) {
  std::string out = "mailto:";
  for (char c : email) {
    if (c == '?') out += "%3F";
    else if (c == '#') out += "%23";
    else out += c;
  }
  return out;
}

}  // namespace vlx
