// UTF-8 <-> UTF-16 of element names: round trips, and bad input replaced.
#include <gtest/gtest.h>

#include <random>
#include <set>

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

// What `ls` prints: one line per element, no raw control characters, and
// `cat` gets the same names back.
TEST(EscapedNames, EscapeWhatCouldForgeALineOrAPath) {
  struct Case {
    std::u16string name;
    std::string escaped;
  } cases[] = {
      {u"plain.txt", "plain.txt"},
      {u"Дополнения", "Дополнения"},
      {u"😀", "\xF0\x9F\x98\x80"},
      {u"x\\y", "x%5Cy"},
      {u"x/y", "x%2Fy"},
      {u"100%", "100%25"},
      {u"a\nb", "a%0Ab"},
      {u"tab\there", "tab%09here"},
      {u"\x1B[31mred", "%1B[31mred"},
      {std::u16string(1, u'\0') + u"nul", "%00nul"},
      {u"del\x7F\u0085\u009F\u00A0", "del%7F%85%9F\xC2\xA0"},
      {std::u16string(1, char16_t(0xD800)) + u"x", "%uD800x"},
      {u"x" + std::u16string(1, char16_t(0xDC01)), "x%uDC01"},
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "%uDC00%uD800"},  // the wrong order
      {u"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeName(c.name), c.escaped);
    std::vector<std::u16string> names;
    std::string error;
    ASSERT_TRUE(ParseEscapedPath(c.escaped, names, error)) << c.escaped << ": " << error;
    EXPECT_EQ(names, std::vector<std::u16string>{c.name}) << c.escaped;
  }
}

TEST(EscapedNames, PathsSplitOnUnescapedSeparatorsOnly) {
  std::vector<std::u16string> names;
  std::string error;
  ASSERT_TRUE(ParseEscapedPath("a\\b/c%5Cd%2Fe", names, error));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"b", u"c\\d/e"}));
  ASSERT_TRUE(ParseEscapedPath("a\\\\b\\", names, error));  // empty names stay names
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"", u"b", u""}));
  ASSERT_TRUE(ParseEscapedPath("%41%e2%uD83D%uDE00", names, error));  // any case of hex digits
  EXPECT_EQ(names, (std::vector<std::u16string>{u"A\u00E2\U0001F600"}));
  for (const char* bad : {"100%", "%4", "%G1", "%u12", "%uD80Z", "a%.b"}) {
    EXPECT_FALSE(ParseEscapedPath(bad, names, error)) << bad;
    EXPECT_NE(error.find("%25"), std::string::npos) << error;
  }
}

TEST(EscapedNames, RandomNamesRoundTripAndStayDistinct) {
  std::mt19937 rng(9);
  // Units from the troublesome ranges more often than not.
  const char16_t pool[] = {u'a', u'Z', u'%', u'\\', u'/', u'\0', u'\n', u'\x7F', u'\u0090', u'ж',
                           char16_t(0xD800), char16_t(0xDBFF), char16_t(0xDC00), char16_t(0xDFFF), u'u', u'5'};
  std::set<std::u16string> names;
  std::set<std::string> escaped;
  for (int i = 0; i < 20000; ++i) {
    std::u16string name;
    for (int n = int(rng() % 8); n > 0; --n) name += pool[rng() % (sizeof pool / sizeof pool[0])];
    const std::string e = EscapeName(name);
    EXPECT_EQ(e.find_first_of(std::string("\\/\0\n\r\t", 6)), std::string::npos) << e;
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(e)), e);  // valid UTF-8
    std::vector<std::u16string> back;
    std::string error;
    ASSERT_TRUE(ParseEscapedPath(e, back, error)) << e;
    ASSERT_EQ(back, std::vector<std::u16string>{name}) << e;
    if (names.insert(name).second) EXPECT_TRUE(escaped.insert(e).second) << e;
  }
}

TEST(EscapedNames, PayloadNamesAsBytes) {
  EXPECT_EQ(EscapeBytes("HTML/P1"), "HTML%2FP1");
  EXPECT_EQ(EscapeBytes("Книга"), "Книга");
  EXPECT_EQ(EscapeBytes("a\nb\xFF\xC3"), "a%0Ab%FF%C3");
  EXPECT_EQ(EscapeBytes("\xEF\xBF\xBD"), "\xEF\xBF\xBD");  // U+FFFD itself is a character
  EXPECT_EQ(EscapeBytes("\xC2\x85"), "%C2%85");                // a C1 control
}

}  // namespace
}  // namespace vlx
