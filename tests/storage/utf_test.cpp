// UTF-8 <-> UTF-16 of element names: round trips, and bad input replaced.
#include <gtest/gtest.h>

#include "storage/utf.h"

namespace vlx {
namespace {

TEST(Utf, ConvertsAndReplacesBadInput) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } roundTrips[] = {
      {"", u""}, {"abc", u"abc"}, {"Книга", u"Книга"}, {"€", u"€"}, {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : roundTrips) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
  struct Bad {
    std::string utf8;
    std::u16string utf16;
  } bad[] = {
      {"a\xFF" "b", u"a\uFFFDb"},         // never a lead byte
      {"\xC3", u"\uFFFD"},                // cut short at the end
      {"\xD0" "a", u"\uFFFDa"},           // continuation missing
      {"\xC0\xAF", u"\uFFFD\uFFFD"},      // overlong '/'
      {"\xE0\x80\xAF", u"\uFFFD"},        // overlong in three bytes
      {"\xED\xA0\x80", u"\uFFFD"},        // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},    // past U+10FFFF
  };
  for (const Bad& c : bad) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");  // lone surrogate
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vlx
