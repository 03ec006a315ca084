/*
 * Runs small INI texts, held as cp1251 bytes, through IniFile and compares what a lookup by
 * section and key returns. A table feeds one parameterised test that tells an absent key from an
 * empty value and fixes the order in which a raw value is trimmed, cut and unquoted. The other
 * tests cover fallback reads, line numbers, moves, reading from disk, and inputs of many megabytes
 * or a million entries.
 */
#include "book/IniFile.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "book/cp1251.h"

namespace vlx {
namespace {

using namespace std::string_literals;

// An expected value of nullopt means the key is not found, which differs from an empty string for
// a key that is present. The texts are std::string so that they can carry NUL bytes.
struct IniCase {
  const char* name;
  std::string file;
  std::string section;
  std::string key;
  std::optional<std::string> expected;
};
// GoogleTest finds this by argument-dependent lookup, so a failing case prints its short name
// instead of its contents, which for some cases run to thousands of characters.
void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

class IniRules : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniRules, Value) {
  const IniCase& c = GetParam();
  IniFile ini(c.file);
  EXPECT_EQ(ini.Value(c.section, c.key), c.expected);
}

// One text well over the 2047-character limit and one exactly at it, so the table checks both the
// cut and a value that must come through whole.
const std::string kLong(3000, 'a');
const std::string k2047(2047, 'a');

// The cases together fix the order of steps on a value: trim, end at the first NUL, remove one
// pair of quotes, cut to 2047. For example, "ab \0 " is trimmed to "ab \0" and then ends as "ab "
// with its blank, and a NUL before the closing quote leaves the opening quote unpaired, so it
// stays. With 2047 characters in quotes, cutting first would lose the closing quote. The s suffix
// keeps the bytes after \0, which a plain literal would drop on conversion to std::string.
INSTANTIATE_TEST_SUITE_P(
    IniFile, IniRules,
    ::testing::Values(
        // Names without regard to case, blanks around them ignored.
        IniCase{"SectionAndKeyCase", "[EBOOK]\r\nSTYLE=2\r\n", "Ebook", "style", "2"},
        IniCase{"BlanksAroundNames", "  [ Ebook ]  \r\n \t Style \t = 2\r\n", "Ebook", "Style", "2"},
        IniCase{"CyrillicSection", Utf8ToCp1251("[Настройки]\r\nКлюч=Значение\r\n"),
                Utf8ToCp1251("НАСТРОЙКИ"), Utf8ToCp1251("ключ"), Utf8ToCp1251("Значение")},
        IniCase{"CyrillicYo", Utf8ToCp1251("[Ёлка]\r\nk=1\r\n"), Utf8ToCp1251("ёЛКА"), "k", "1"},
        IniCase{"CyrillicIsNotLatin", Utf8ToCp1251("[Ebook]\r\nk=1\r\n"), Utf8ToCp1251("Еbook"), "k",
                std::nullopt},  // Cyrillic Е
        // The value.
        IniCase{"FirstEquals", "[s]\r\na=b=c\r\n", "s", "a", "b=c"},
        IniCase{"TrimmedSpacesAndTabs", "[s]\r\na = \t value  x \t \r\n", "s", "a", "value  x"},
        IniCase{"DoubleQuotes", "[s]\r\na=\"x y\"\r\n", "s", "a", "x y"},
        IniCase{"SingleQuotes", "[s]\r\na='x y'\r\n", "s", "a", "x y"},
        IniCase{"QuotesAfterTrim", "[s]\r\na=  \"x\"  \r\n", "s", "a", "x"},
        IniCase{"BlanksInsideQuotesKept", "[s]\r\na=\"  x  \"\r\n", "s", "a", "  x  "},
        IniCase{"OnePairOnly", "[s]\r\na=\"\"x\"\"\r\n", "s", "a", "\"x\""},
        IniCase{"MismatchedQuotesKept", "[s]\r\na=\"x'\r\n", "s", "a", "\"x'"},
        IniCase{"OpeningQuoteOnlyKept", "[s]\r\na=\"x\r\n", "s", "a", "\"x"},
        IniCase{"LoneQuoteKept", "[s]\r\na=\"\r\n", "s", "a", "\""},
        IniCase{"EmptyQuotes", "[s]\r\na=\"\"\r\n", "s", "a", ""},
        // A value ends at its first NUL, as a C string does.
        IniCase{"NulEndsTheValue", "[s]\r\na=ab\0cd\r\nb=2\r\n"s, "s", "a", "ab"},
        IniCase{"NulKeepsTheLine", "[s]\r\na=ab\0cd\r\nb=2\r\n"s, "s", "b", "2"},
        IniCase{"NulFirstIsEmpty", "[s]\r\na=\0x\r\n"s, "s", "a", ""},
        IniCase{"BlankBeforeNulKept", "[s]\r\na=ab \0 \r\n"s, "s", "a", "ab "},
        IniCase{"NulBeforeTheClosingQuote", "[s]\r\na=\"ab\0\"\r\n"s, "s", "a", "\"ab"},
        IniCase{"CutTo2047", "[s]\r\na=" + kLong + "\r\n", "s", "a", k2047},
        IniCase{"CutAfterQuotesRemoved", "[s]\r\na=\"" + k2047 + "\"\r\n", "s", "a", k2047},
        IniCase{"Exactly2047Kept", "[s]\r\na=" + k2047 + "\r\n", "s", "a", k2047},
        // Absent versus empty.
        IniCase{"PresentEmpty", "[s]\r\na=\r\n", "s", "a", ""},
        IniCase{"PresentBlanks", "[s]\r\na= \t \r\n", "s", "a", ""},
        IniCase{"KeyAbsent", "[s]\r\nb=1\r\n", "s", "a", std::nullopt},
        IniCase{"SectionAbsent", "[t]\r\na=1\r\n", "s", "a", std::nullopt},
        IniCase{"KeyOfAnotherSection", "[a]\r\nk=1\r\n[b]\r\n", "b", "k", std::nullopt},
        // Line ends.
        IniCase{"LfOnly", "[s]\na=1\nb=2\n", "s", "b", "2"},
        IniCase{"CrOnly", "[s]\ra=1\rb=2\r", "s", "b", "2"},
        IniCase{"CrNotInValue", "[s]\ra=1\rb=2", "s", "a", "1"},
        IniCase{"Mixed", "[s]\r\na=1\nb=2\rc=3", "s", "c", "3"},
        IniCase{"LfCrIsTwoLineEnds", "[s]\n\ra=1\n\r", "s", "a", "1"},
        IniCase{"NoFinalLineEnd", "[s]\r\na=last", "s", "a", "last"},
        // First occurrence wins.
        IniCase{"DuplicateKey", "[s]\r\na=1\r\nA=2\r\n", "s", "a", "1"},
        IniCase{"DuplicateSectionFirstWins", "[s]\r\na=1\r\n[S]\r\na=2\r\n", "s", "a", "1"},
        IniCase{"DuplicateSectionNotSearched", "[s]\r\na=1\r\n[s]\r\nb=2\r\n", "s", "b", std::nullopt},
        // Lines that are not keys.
        IniCase{"LineBeforeAnySection", "a=1\r\n[s]\r\nb=2\r\n", "s", "a", std::nullopt},
        IniCase{"Comment", "[s]\r\n;a=1\r\n", "s", ";a", std::nullopt},
        IniCase{"CommentNotKey", "[s]\r\n ;a=1\r\n", "s", "a", std::nullopt},
        IniCase{"NoEquals", "[s]\r\na\r\n", "s", "a", std::nullopt},
        IniCase{"UnclosedHeaderIsNotSection", "[s]\r\n[t\r\na=1\r\n", "s", "a", "1"},
        IniCase{"TextAfterHeader", "[s] ; note\r\na=1\r\n", "s", "a", "1"},
        IniCase{"SemicolonInValueKept", "[s]\r\na=1 ; no comment\r\n", "s", "a", "1 ; no comment"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, ReadStringFallsBackOnlyWhenAbsent) {
  IniFile ini("[s]\r\nempty=\r\n");
  EXPECT_EQ(ini.ReadString("s", "empty", "1"), "");
  EXPECT_EQ(ini.ReadString("s", "missing", "1"), "1");
  EXPECT_TRUE(ini.HasSection("S"));
  EXPECT_FALSE(ini.HasSection("t"));
  // A default-constructed reader answers like one built from an empty text.
  EXPECT_EQ(IniFile().Value("s", "empty"), std::nullopt);
}

// Line numbers count lines as the reader splits them, so a warning can name
// the line a value came from.
TEST(IniFile, LineOfTheAnsweringKey) {
  static const char kText[] = "; comment\r\n[S]\rA=1\nB=2\r\n\r\nA=second\r\n[s]\r\nC=3\r\n[T]\n\0=4\nD";
  // The explicit length keeps the embedded NUL and what follows it; subtracting 1 drops only the
  // literal's own terminator.
  const IniFile ini(std::string_view(kText, sizeof kText - 1));
  EXPECT_EQ(ini.Line("s", "a"), 3u);  // the first A answers
  EXPECT_EQ(ini.Line("S", "B"), 4u);
  // Lines are counted from 1, which leaves 0 free to mean that no key answers.
  EXPECT_EQ(ini.Line("S", "C"), 0u);  // in a repeated section, never searched
  EXPECT_EQ(ini.Line("T", std::string_view("\0", 1)), 10u);
  EXPECT_EQ(ini.Line("T", "D"), 0u);  // no '='
  EXPECT_EQ(ini.Line("X", "A"), 0u);
  EXPECT_EQ(IniFile().Line("S", "A"), 0u);
  std::size_t pos = 0;
  // The first CR ends "a", and the CR LF after it is one line end that closes an empty line. The
  // position finishes at 6, the size of the text, which is how a caller can tell that the input is
  // used up.
  const std::string_view text("a\r\r\nb\n");
  EXPECT_EQ(NextIniLine(text, pos), "a");
  EXPECT_EQ(NextIniLine(text, pos), "");
  EXPECT_EQ(NextIniLine(text, pos), "b");
  EXPECT_EQ(pos, text.size());
}

TEST(IniFile, MovedFromStaysUsable) {
  IniFile a("[s]\r\nk=v\r\n");
  IniFile b(std::move(a));
  EXPECT_EQ(b.Value("s", "k"), "v");
  // A moved-from reader must find nothing, rather than answer from leftovers of the text it gave
  // away.
  EXPECT_EQ(a.Value("s", "k"), std::nullopt);  // NOLINT(bugprone-use-after-move)
}

TEST(IniFile, FromFile) {
  const std::string path = ::testing::TempDir() + "vlx_ini_test.ini";
  {
    // Binary mode writes CR LF unchanged on every platform, and the block closes the stream so the
    // bytes are on disk before FromFile reads them.
    std::ofstream f(path, std::ios::binary);
    f << "[Info]\r\nProektName=" << Utf8ToCp1251("Книга") << "\r\n";
  }
  IniFile ini = IniFile::FromFile(path);
  EXPECT_EQ(ini.Value("info", "proektname"), Utf8ToCp1251("Книга"));
  std::remove(path.c_str());
}

TEST(IniFile, UnreadableFileNamesThePath) {
  const std::string path = ::testing::TempDir() + "no/such/settings.ini";
  try {
    IniFile::FromFile(path);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  // On Linux a directory can be opened for reading and only the read itself fails, so an error has
  // to come from the read as well as from the open.
  EXPECT_THROW(IniFile::FromFile(::testing::TempDir()), std::runtime_error);  // a directory
}

// Hostile files: sizes that a quadratic reader would not finish.
TEST(IniFile, HugeLineIsCut) {
  std::string file = "[s]\r\nk=";
  // 50 MiB in one value. The cut may shorten only the value, not the place where reading goes on,
  // so the key on the next line must still be found.
  file.append(50u << 20, 'x');
  file += "\r\nafter=1\r\n";
  IniFile ini(file);
  EXPECT_EQ(ini.Value("s", "k")->size(), IniFile::kMaxValueLength);
  EXPECT_EQ(ini.Value("s", "after"), "1");
}

TEST(IniFile, HugeLinesWithoutStructure) {
  // One long key name, one long unclosed header, one long line of equals.
  std::string file = "[s]\n" + std::string(20u << 20, 'k') + "=1\n[" + std::string(20u << 20, 't') +
                     "\n" + std::string(20u << 20, '=') + "\nlast=2\n";
  IniFile ini(file);
  EXPECT_EQ(ini.Value("s", "last"), "2");
  // The line of equals signs splits at its first one, giving an empty key and a value of the
  // remaining signs cut to the limit. The unclosed header opens no section, so this key and "last"
  // still belong to [s].
  EXPECT_EQ(ini.Value("s", ""), std::string(20u << 20, '=').substr(1, IniFile::kMaxValueLength));
}

TEST(IniFile, AMillionKeys) {
  std::string file = "[s]\n";
  constexpr int kKeys = 1000000;
  for (int i = 0; i < kKeys; ++i) file += "key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  file += "[t]\nx=y\n";
  IniFile ini(file);
  EXPECT_EQ(ini.Value("s", "KEY0"), "0");
  EXPECT_EQ(ini.Value("s", "key999999"), "999999");
  // The keys run from 0 to 999999, so this is the first number past the end and shows that a near
  // match is not taken.
  EXPECT_EQ(ini.Value("s", "key1000000"), std::nullopt);
  EXPECT_EQ(ini.Value("t", "x"), "y");
}

TEST(IniFile, AMillionSections) {
  std::string file;
  for (int i = 0; i < 1000000; ++i) file += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  IniFile ini(file);
  // The last section is asked for in the other letter case, so matching without case has to work
  // at this size too.
  EXPECT_EQ(ini.Value("S999999", "k"), "999999");
  EXPECT_EQ(ini.Value("s0", "k"), "0");
}

}  // namespace
}  // namespace vlx
