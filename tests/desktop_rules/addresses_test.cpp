/*
 * Checks, table by table, which strings from a book may be opened as addresses and what they
 * become first. IsWebOrMailAddress only answers yes or no, while WebSiteAddress,
 * BrowserLinkAddress and MailAddress return the address to use. The last table also passes
 * MailAddress's results back through IsWebOrMailAddress, so the two must stay in agreement.
 */
#include <gtest/gtest.h>

#include "desktop/Addresses.h"

namespace vlx {
namespace {

TEST(Addresses, OnlyWebAndMailAddresses) {
  const struct {
    const char* address;
    bool opens;
  } cases[] = {
      {"http://vellumex.example/", true},
      {"HTTP://vellumex.example/", true},
      {"https://vellumex.example/a?b#c", true},
      {"HtTpS://x", true},
      {"mailto:author@example.org", true},
      {"MailTo:author@example.org", true},
      {"http://", false},
      {"https://", false},
      {"mailto:", false},
      {"", false},
      {"ftp://example.org/", false},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"C:\\Windows\\notepad.exe", false},
      {"javascript:alert(1)", false},
      {"res:///home/u/book/P1", false},
      {" http://x", false},
      {"httpx://x", false},
      {"http:/x", false},
      {"www.example.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebOrMailAddress(c.address), c.opens) << c.address;
}

TEST(Addresses, WebSiteOpensOnlyAsAWebAddress) {
  const struct {
    const char* site;
    const char* opens;  // "" when dropped
  } cases[] = {
      {"http://vellumex.example/", "http://vellumex.example/"},
      {"HTTPS://vellumex.example/a?b#c", "HTTPS://vellumex.example/a?b#c"},
      {"www.vellumex.example", "http://www.vellumex.example"},
      {"WWW.vellumex.example/page", "http://WWW.vellumex.example/page"},
      {"1", ""},  // what a book without a site gives
      {"", ""},
      {"www.", ""},
      {"http://", ""},
      {"vellumex.example", ""},
      {"mailto:author@example.org", ""},
      {"file:///etc/passwd", ""},
      {"/usr/bin/xterm", ""},
      {"javascript:alert(1)", ""},
      {"ftp://example.org/", ""},
      {"wwwx.example.org", ""},
      {" www.example.org", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WebSiteAddress(c.site), c.opens) << c.site;
}

TEST(Addresses, TheWebSiteButtonOpensALinkWithoutItsSchemeAsAWebAddress) {
  const struct {
    const char* link;
    const char* loads;
  } cases[] = {
      {"www.example.org", "http://www.example.org"},
      {"Www.example.org/a b", "http://Www.example.org/a b"},
      {"https://example.org/", "https://example.org/"},
      // Anything else goes to the view as it is; its navigation rules decide.
      {"www.", "www."},
      {"", ""},
      {"1", "1"},
      {"example.org", "example.org"},
      {"file:///etc/passwd", "file:///etc/passwd"},
  };
  for (const auto& c : cases) EXPECT_EQ(BrowserLinkAddress(c.link), c.loads) << c.link;
}

// "mailto:" is added unconditionally, even before text that already has it. Escaping "?" as %3F
// and "#" as %23 keeps what follows from being read as header fields or a fragment.
TEST(Addresses, MailLineOpensAMessageToTheTextOnly) {
  const struct {
    const char* email;
    const char* opens;
  } cases[] = {
      {"author@example.org", "mailto:author@example.org"},
      {"1", "mailto:1"},
      {"", "mailto:"},  // a new message without an address
      {"a@example.org,b@example.org", "mailto:a@example.org,b@example.org"},
      // Headers and attachments stay part of the address.
      {"a@example.org?attach=/etc/passwd", "mailto:a@example.org%3Fattach=/etc/passwd"},
      {"a@example.org#x", "mailto:a@example.org%23x"},
      {"mailto:a@example.org", "mailto:mailto:a@example.org"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MailAddress(c.email), c.opens) << c.email;
    // Empty text is exempt because it yields a bare "mailto:", which IsWebOrMailAddress refuses.
    EXPECT_TRUE(IsWebOrMailAddress(MailAddress(c.email)) || std::string(c.email).empty());
  }
}

}  // namespace
}  // namespace vlx
