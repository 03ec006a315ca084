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

}  // namespace
}  // namespace vlx
