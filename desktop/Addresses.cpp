/*
 * Sorts and rewrites address text by its prefix alone, without parsing or checking the rest. A
 * scheme with nothing after it counts as no address.
 */
#include "desktop/Addresses.h"

#include "book/AsciiCase.h"

namespace vlx {

bool IsWebOrMailAddress(std::string_view address) {
  for (std::string_view prefix : {"http://", "https://", "mailto:"}) {
    if (StartsWithIgnoreAsciiCase(address, prefix)) return address.size() > prefix.size();
  }
  return false;
}

namespace {

// A site written without its scheme: "www." and something after it.
bool IsBareWebSite(std::string_view site) {
  constexpr std::string_view kWww = "www.";
  return StartsWithIgnoreAsciiCase(site, kWww) && site.size() > kWww.size();
}

}  // namespace

std::string WebSiteAddress(std::string_view site) {
  for (std::string_view prefix : {"http://", "https://"}) {
    if (StartsWithIgnoreAsciiCase(site, prefix))
      return site.size() > prefix.size() ? std::string(site) : std::string();
  }
  if (IsBareWebSite(site)) return "http://" + std::string(site);
  return {};
}

std::string BrowserLinkAddress(std::string_view link) {
  return IsBareWebSite(link) ? "http://" + std::string(link) : std::string(link);
}

std::string MailAddress(std::string_view email) {
  std::string out = "mailto:";
  for (char c : email) {
    // "a?b#c" becomes "mailto:a%3Fb%23c".
    if (c == '?') out += "%3F";
    else if (c == '#') out += "%23";
    else out += c;
  }
  return out;
}

}  // namespace vlx
