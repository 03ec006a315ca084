/*
 * Replaces the reader-name placeholder in short texts and compares the result byte for byte, then
 * repeats it on a text with 200000 placeholders. The name is inserted as plain text and is not
 * searched again.
 */
#include "book/Placeholder.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "book/cp1251.h"

namespace vlx {
namespace {

struct PlaceholderCase {
  const char* name;
  std::string text;
  std::string readerName;
  std::string expected;
};
void PrintTo(const PlaceholderCase& c, std::ostream* os) { *os << c.name; }

class Substitution : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(Substitution, Replaces) {
  const auto& c = GetParam();
  EXPECT_EQ(SubstituteReaderName(c.text, c.readerName), c.expected);
}

// NameCompletesPlaceholder puts "<Vlx" before "User>", which forms a new placeholder that must
// stay, so the search goes on after the inserted name. OpenBracketBefore needs the search to try
// again at the second bracket after the first one fails to match.
INSTANTIATE_TEST_SUITE_P(
    Placeholder, Substitution,
    ::testing::Values(
        PlaceholderCase{"Plain", "Hello, <VlxUser>!", "Ann", "Hello, Ann!"},
        PlaceholderCase{"AnyCase", "<VLXUSER> <vlxuser> <vLxUsEr>", "A", "A A A"},
        PlaceholderCase{"Adjacent", "<VlxUser><VlxUser>", "Bo", "BoBo"},
        PlaceholderCase{"AtBothEnds", "<VlxUser> and <VlxUser>", "X", "X and X"},
        PlaceholderCase{"NoPlaceholder", "Nothing < here > at all", "A", "Nothing < here > at all"},
        PlaceholderCase{"Empty", "", "A", ""},
        PlaceholderCase{"EmptyName", "[<VlxUser>]", "", "[]"},
        PlaceholderCase{"NameHoldsPlaceholder", "1<VlxUser>2", "<VlxUser>", "1<VlxUser>2"},
        PlaceholderCase{"NameCompletesPlaceholder", "<VlxUser>User>", "<Vlx", "<VlxUser>"},
        PlaceholderCase{"OpenBracketBefore", "<<VlxUser>", "A", "<A"},
        PlaceholderCase{"Truncated", "x<VlxUser", "A", "x<VlxUser"},
        PlaceholderCase{"Broken", "<Vlx User>", "A", "<Vlx User>"},
        PlaceholderCase{"CyrillicName", Utf8ToCp1251("Привет, <VlxUser>"), Utf8ToCp1251("Иван"),
                        Utf8ToCp1251("Привет, Иван")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Placeholder, ManyOccurrencesWithALongName) {
  std::string text;
  // Each 10-character piece grows to 101, from 2000000 to 20200000 in total; shifting the rest of
  // the text at every replacement would take quadratic time.
  for (int i = 0; i < 200000; ++i) text += "<vlxuser>.";
  const std::string name(100, 'n');
  const std::string out = SubstituteReaderName(text, name);
  EXPECT_EQ(out.size(), 200000u * 101u);
  EXPECT_EQ(out.substr(0, 101), name + ".");
}

}  // namespace
}  // namespace vlx
