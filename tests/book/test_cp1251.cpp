/*
 * Checks the windows-1251 conversions to and from UTF-8 and UTF-16, the test for whether a text
 * fits the code page, and case folding. Where possible the expected values come from outside the
 * code under test: iconv for the characters and the C library for upper and lower case. Byte 0x98
 * has no character, so it reads as U+FFFD and does not survive a round trip. One case type serves
 * two tables, one for the conversion that writes '?' and one for the conversion that keeps unknown
 * bytes as escapes.
 */
#include "book/cp1251.h"

#include <gtest/gtest.h>

#include <ostream>
#include <iconv.h>

#include <clocale>
#include <cwctype>
#include <string>

namespace vlx {
namespace {

// glibc's own CP1251 converter as an independent oracle for the table.
std::string IconvToUtf8(unsigned char byte, bool* ok) {
  // iconv_open takes the target encoding first and the source second.
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *ok = false;
    return {};
  }
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inp = in;
  char* outp = out;
  size_t inLeft = 1, outLeft = sizeof out;
  *ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  // iconv lowers outLeft by what it writes, so the difference is the length of the result.
  return std::string(out, sizeof out - outLeft);
}

TEST(Cp1251, EveryByteMatchesTheSystemConverter) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    bool ok = false;
    const std::string expected = IconvToUtf8(static_cast<unsigned char>(b), &ok);
    if (b == 0x98) {
      EXPECT_FALSE(ok) << "0x98 has no character";
      EXPECT_EQ(Cp1251ToUtf8(byte), "\xEF\xBF\xBD");
      continue;
    }
    // An unavailable converter also ends here, at byte 0, and not in a pass without any
    // comparison.
    ASSERT_TRUE(ok) << "byte " << b;
    EXPECT_EQ(Cp1251ToUtf8(byte), expected) << "byte " << b;
  }
}

TEST(Cp1251, WholeTableRoundTripsThroughUtf8AndUtf16) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string expected = all;
  // 0x98 becomes U+FFFD on the way out, and that character has no byte to return to.
  expected[0x98] = '?';
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), expected);
  const std::u16string utf16 = Cp1251ToUtf16(all);
  // One code unit for each byte is what lets the checks below use the byte value as index.
  ASSERT_EQ(utf16.size(), 256u);
  EXPECT_EQ(utf16[0x98], u'\uFFFD');
  EXPECT_EQ(utf16[0xC0], u'\u0410');
  EXPECT_EQ(utf16[0xFF], u'\u044F');
  EXPECT_EQ(Utf16ToCp1251(utf16), expected);
}

TEST(Cp1251, RussianTextBothWays) {
  const std::string cp = Utf8ToCp1251("Не задано");
  EXPECT_EQ(cp, "\xCD\xE5\x20\xE7\xE0\xE4\xE0\xED\xEE");
  EXPECT_EQ(Cp1251ToUtf8(cp), "Не задано");
  EXPECT_EQ(Utf8ToCp1251("Ёё №€"), "\xA8\xB8\x20\xB9\x88");
}

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::string cp1251;
};
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8ToCp1251Cases : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToCp1251Cases, Converts) { EXPECT_EQ(Utf8ToCp1251(GetParam().utf8), GetParam().cp1251); }

// A sequence that starts validly but breaks off gives one '?' for all its bytes: E2 82 before 'a'
// gives "?a". Bytes that cannot begin or continue a valid sequence give one each, so ED A0 80
// gives three. Literals are split before "b" because a hex escape would otherwise take that letter
// as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cp1251, Utf8ToCp1251Cases,
    ::testing::Values(
        Utf8Case{"Empty", "", ""},
        Utf8Case{"Nul", std::string("a\0b", 3), std::string("a\0b", 3)},
        Utf8Case{"NoWindows1251Form", "a\xE4\xB8\xAD" "b", "a?b"},           // CJK
        Utf8Case{"SupplementaryCharacter", "\xF0\x9F\x98\x80", "?"},         // emoji
        Utf8Case{"ReplacementCharacter", "\xEF\xBF\xBD", "?"},
        Utf8Case{"StrayContinuation", "a\x80" "b", "a?b"},
        Utf8Case{"InvalidLead", "a\xFF" "b", "a?b"},
        Utf8Case{"TruncatedAtEnd", "a\xD0", "a?"},
        Utf8Case{"TruncatedThreeByte", "\xE2\x82" "a", "?a"},
        Utf8Case{"Overlong", "\xC0\xAF", "??"},
        Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", "???"},
        Utf8Case{"AboveUnicode", "\xF4\x90\x80\x80", "????"}),
    [](const auto& info) { return std::string(info.param.name); });

class SystemTextCases : public ::testing::TestWithParam<Utf8Case> {};

// A backslash in the input is doubled, which keeps the result unambiguous: the byte 0xFF becomes
// \xFF, while those four characters typed as text become \\xFF.
TEST_P(SystemTextCases, StaysExact) { EXPECT_EQ(SystemTextToCp1251(GetParam().utf8), GetParam().cp1251); }

// File names and error texts in a message: what windows-1251 cannot hold is
// written as the bytes it is, never as a '?' that hides it.
INSTANTIATE_TEST_SUITE_P(
    Cp1251, SystemTextCases,
    ::testing::Values(
        Utf8Case{"Ascii", "/home/u/book", "/home/u/book"},
        Utf8Case{"Cyrillic", "/home/\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "/home/\xC8\xE2\xE0\xED"},  // Иван
        Utf8Case{"NoWindows1251Form", "a\xE4\xB8\xAD" "b", "a\\xE4\\xB8\\xAD" "b"},
        Utf8Case{"NotUtf8", "a\xFF\xFE" "b", "a\\xFF\\xFE" "b"},
        Utf8Case{"TruncatedAtEnd", "a\xD0", "a\\xD0"},
        Utf8Case{"ReplacementCharacter", "\xEF\xBF\xBD", "\\xEF\\xBF\\xBD"},
        Utf8Case{"QuestionMarkStays", "a?b", "a?b"},
        Utf8Case{"ControlCharacters", std::string("a\nb\0c\x7F", 6), "a\\x0Ab\\x00c\\x7F"},
        Utf8Case{"Backslash", "a\\xFF", "a\\\\xFF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cp1251, Utf16SurrogatesBecomeQuestionMarks) {
  EXPECT_EQ(Utf16ToCp1251(u"a\xD83D\xDE00" "b"), "a?b");  // pair: one '?'
  // A high surrogate without its partner must not swallow the 'b' that follows.
  EXPECT_EQ(Utf16ToCp1251(std::u16string(u"a\xD800" "b")), "a?b");
  EXPECT_EQ(Utf16ToCp1251(std::u16string(u"\xDC00")), "?");
}

// Whether glibc's converter finds a windows-1251 byte for the character.
bool IconvHolds(char16_t u) {
  iconv_t cd = iconv_open("CP1251", "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // The named byte order needs no byte order mark, and the low byte goes first: U+0416 is sent as
  // 16 04.
  char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  char out[8] = {};
  char* inp = in;
  char* outp = out;
  size_t inLeft = sizeof in, outLeft = sizeof out;
  const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  return ok;
}

TEST(Cp1251, HoldsExactlyTheCharactersOfTheTable) {
  // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the loop
  // would not end.
  for (char32_t u = 0; u <= 0xFFFF; ++u) {
    // Surrogates are not characters by themselves, so there is nothing to compare with the
    // converter.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const char16_t c = static_cast<char16_t>(u);
    ASSERT_EQ(Cp1251Holds(std::u16string_view(&c, 1)), IconvHolds(c)) << "U+" << std::hex << u;
  }
  EXPECT_TRUE(Cp1251Holds(u""));
  // The explicit length of 12 takes in the zero character and the 'x' after it.
  EXPECT_TRUE(Cp1251Holds(std::u16string(u"Ёж №5 €\r\n\t\0x", 12)));
  EXPECT_FALSE(Cp1251Holds(u"Ёж 中"));
  EXPECT_FALSE(Cp1251Holds(u"caf\u00E9"));
  EXPECT_FALSE(Cp1251Holds(u"\uFFFD")) << "0x98 reads as U+FFFD, which has no byte";
  EXPECT_FALSE(Cp1251Holds(u"a\xD83D\xDE00"));
  EXPECT_FALSE(Cp1251Holds(std::u16string(u"a\xDC00")));
}

TEST(Cp1251, CaseFoldingMatchesUnicodeForEveryByte) {
  // The C library's Unicode case tables as the oracle.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const wchar_t u = static_cast<wchar_t>(Cp1251ToUnicode(static_cast<unsigned char>(b)));
    // Turns the library's answer into a byte. If the mapped character has none, the original byte
    // is expected unchanged: the micro sign 0xB5 has the Greek capital U+039C as its upper case,
    // so it stays. The check against u'?' keeps a genuine question mark from being taken for a
    // failed conversion.
    auto expect = [&](wchar_t mapped) {
      std::u16string s(1, static_cast<char16_t>(mapped));
      std::string back = Utf16ToCp1251(s);
      return back == "?" && mapped != u'?' ? c : back[0];
    };
    EXPECT_EQ(Cp1251Lower(c), expect(static_cast<wchar_t>(std::towlower(u)))) << "byte " << b;
    EXPECT_EQ(Cp1251Upper(c), expect(static_cast<wchar_t>(std::towupper(u)))) << "byte " << b;
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_CTYPE, "C");
}

TEST(Cp1251, EqualsIgnoreCase) {
  // Ё, Ґ and Ї lie outside the main run of Cyrillic letters from 0xC0 to 0xFF, so a fixed distance
  // of 0x20 between cases would miss them.
  EXPECT_TRUE(EqualsIgnoreCaseCp1251(Utf8ToCp1251("ЁЛКА Ґ Ї"), Utf8ToCp1251("ёлка ґ ї")));
  EXPECT_TRUE(EqualsIgnoreCaseCp1251("EBook", "ebOOK"));
  EXPECT_FALSE(EqualsIgnoreCaseCp1251(Utf8ToCp1251("е"), Utf8ToCp1251("ё")));
  EXPECT_FALSE(EqualsIgnoreCaseCp1251("ab", "abc"));
  EXPECT_FALSE(EqualsIgnoreCaseCp1251("[", "{"));  // not letters, 0x20 apart
  EXPECT_EQ(Cp1251FoldCase(Utf8ToCp1251("ПрИвЕт WORLD")), Utf8ToCp1251("привет world"));
}

}  // namespace
}  // namespace vlx
