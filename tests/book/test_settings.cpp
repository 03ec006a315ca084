/*
 * Builds INI texts, reads them into BookSettings and checks each kind of key: texts fall back to a
 * default, flags turn any non-integer into false, and counts must be integers or reading stops
 * with ConvertError. Some texts get the reader's name filled in while being read, so the name has
 * to be in the settings beforehand. The advertising block has its own reader and key table, tested
 * at the end.
 */
#include "book/BookSettings.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "book/IniFile.h"
#include "book/IntRules.h"
#include "book/cp1251.h"

namespace vlx {
namespace {

// Sets the name before reading, because ReadSettings puts it into BrowserText. A ConvertError
// passes through to the caller, and the half-filled settings are then lost.
BookSettings Read(const std::string& ini, const std::string& readerName = "Reader") {
  BookSettings s;
  s.ReaderName = readerName;
  ReadSettings(IniFile(ini), s);
  return s;
}

// The three counts use decimal, "$" and "0x" notation, and one flag is "$1", so a full read also
// exercises the integer forms. The placeholder stands in texts that are filled in and in texts
// that are not.
const char kFullSettings[] =
    "[Ebook]\r\n"
    "Style=2\r\nImages=$10\r\nPages=0x20\r\n"
    "Media=1\r\nKindMedia=Video\r\nMultText=Hi <VlxUser>\r\n"
    "[Colors]\r\ncol1=clNavy\r\ncol2=$00FFFFFF\r\ncol3=255\r\n"
    "[Info]\r\nProektName=Book of <VlxUser>\r\nName=Author <VlxUser>\r\nSait=http://example.org\r\n"
    "Email=a@example.org\r\nTel=+7 000\r\nPhoto=1\r\n"
    "[Addons]\r\nPdfFile=1\r\nWordFile=0\r\nExcelFile=$1\r\n"
    "[AdvertLinks]\r\nPartnerLink=http://partner.example\r\n"
    "[Browser]\r\nLink=http://site.example\r\nText=Visit, <VlxUser>\r\n";

TEST(ReadSettings, FullFile) {
  const BookSettings s = Read(kFullSettings, "Ann");
  EXPECT_TRUE(s.Media);
  EXPECT_EQ(s.KindMedia, "Video");
  EXPECT_EQ(s.MultText, "Hi <VlxUser>");  // substituted later, by the main window
  EXPECT_EQ(s.col1, "clNavy");
  // Colours are kept as written in the file; nothing is converted to a number here.
  EXPECT_EQ(s.col2, "$00FFFFFF");
  EXPECT_EQ(s.col3, "255");
  EXPECT_EQ(s.ProektName, "Book of <VlxUser>");  // likewise
  EXPECT_EQ(s.AuthorName, "Author <VlxUser>");   // never substituted
  EXPECT_EQ(s.Sait, "http://example.org");
  EXPECT_EQ(s.Email, "a@example.org");
  EXPECT_EQ(s.Tel, "+7 000");
  EXPECT_TRUE(s.Photo);
  EXPECT_TRUE(s.PdfFile);
  EXPECT_FALSE(s.WordFile);
  EXPECT_TRUE(s.ExcelFile);
  EXPECT_EQ(s.PartnerLink, "http://partner.example");
  EXPECT_EQ(s.BrowserLink, "http://site.example");
  EXPECT_EQ(s.BrowserText, "Visit, Ann");
  EXPECT_EQ(s.ReaderName, "Ann");
}

TEST(ReadSettings, EmptyFileGivesEveryDefault) {
  const BookSettings s = Read("");
  EXPECT_FALSE(s.Media);
  EXPECT_EQ(s.KindMedia, "");
  EXPECT_EQ(s.MultText, "");
  EXPECT_EQ(s.col1, "$0000C491");
  EXPECT_EQ(s.col2, "clWhite");
  EXPECT_EQ(s.col3, "clWhite");
  // Missing texts read "1", unlike the colours, which have defaults of their own, and unlike the
  // greeting texts, which stay empty while Media is off.
  for (const std::string* text : {&s.ProektName, &s.AuthorName, &s.Sait, &s.Email, &s.Tel, &s.PartnerLink,
                                  &s.BrowserLink, &s.BrowserText})
    EXPECT_EQ(*text, "1");
  EXPECT_FALSE(s.Photo || s.PdfFile || s.WordFile || s.ExcelFile);
}

TEST(ReadSettings, WithoutInfoTheTitleAndCardAreOne) {
  const BookSettings s = Read("[Ebook]\r\nStyle=1\r\n[Colors]\r\ncol1=clRed\r\n");
  EXPECT_EQ(s.col1, "clRed");
  for (const std::string* text : {&s.ProektName, &s.AuthorName, &s.Sait, &s.Email, &s.Tel})
    EXPECT_EQ(*text, "1");
}

TEST(ReadSettings, GreetingKeysOnlyWithMedia) {
  BookSettings s;
  // Planted values show that with Media off the two greeting fields are emptied, not left as they
  // were, even though the file has both keys.
  s.KindMedia = "stale";
  s.MultText = "stale";
  ReadSettings(IniFile("[Ebook]\r\nMedia=0\r\nKindMedia=Video\r\nMultText=Hello\r\n"), s);
  EXPECT_FALSE(s.Media);
  EXPECT_EQ(s.KindMedia, "");
  EXPECT_EQ(s.MultText, "");

  // A flag that is no integer reads as false without an error, whereas a count with the same text
  // would throw.
  const BookSettings notInteger = Read("[Ebook]\r\nMedia=yes\r\nKindMedia=Video\r\n");
  EXPECT_FALSE(notInteger.Media);
  EXPECT_EQ(notInteger.KindMedia, "");

  const BookSettings withMedia = Read("[Ebook]\r\nMedia=1\r\n");
  EXPECT_TRUE(withMedia.Media);
  // With Media on, missing greeting keys take the usual text default "1" instead of the empty
  // string.
  EXPECT_EQ(withMedia.KindMedia, "1");
  EXPECT_EQ(withMedia.MultText, "1");
}

struct FlagCase {
  const char* name;
  const char* value;  // nullptr: key absent
  bool set;
};
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class FlagValues : public ::testing::TestWithParam<FlagCase> {};

// Photo stands for the flag keys. The value goes into the file unaltered, so trimming and quote
// removal by the INI reader come first: "  2  " is read as 2, and a nonzero integer sets the flag.
TEST_P(FlagValues, Photo) {
  const auto& c = GetParam();
  std::string ini = "[Info]\r\n";
  // A null value leaves the key out altogether, while an empty one still writes "Photo=", so
  // absent and present-but-empty are separate cases.
  if (c.value) ini += std::string("Photo=") + c.value + "\r\n";
  EXPECT_EQ(Read(ini).Photo, c.set);
}

INSTANTIATE_TEST_SUITE_P(ReadSettings, FlagValues,
                         ::testing::Values(FlagCase{"Absent", nullptr, false},
                                           FlagCase{"Empty", "", false},
                                           FlagCase{"Zero", "0", false},
                                           FlagCase{"HexZero", "$0", false},
                                           FlagCase{"One", "1", true},
                                           FlagCase{"ZeroXOne", "0x1", true},
                                           FlagCase{"DollarOne", "$1", true},
                                           FlagCase{"MinusOne", "-1", true},
                                           FlagCase{"Quoted", "\"1\"", true},
                                           FlagCase{"Padded", "  2  ", true},
                                           FlagCase{"Yes", "yes", false},
                                           FlagCase{"True", "true", false},
                                           FlagCase{"Junk", "1x", false},
                                           FlagCase{"Overflow", "4294967296", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CountCase {
  const char* name;
  std::string ini;
  const char* error;  // nullptr: passes
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class CountKeys : public ::testing::TestWithParam<CountCase> {};

// Only the conversion is checked, because counts have no field in BookSettings to compare with.
TEST_P(CountKeys, CheckedToBeIntegers) {
  const auto& c = GetParam();
  if (!c.error) {
    EXPECT_NO_THROW(Read(c.ini));
    return;
  }
  try {
    Read(c.ini);
    FAIL() << "no conversion error";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), c.error);
  }
}

// An absent count passes but a present, empty one fails, so the default applies only to absence.
// The message quotes the value as the INI reader returns it: "x" arrives without its double
// quotes, and Cyrillic text arrives as cp1251 bytes. 2147483648 is one above the 32-bit maximum.
INSTANTIATE_TEST_SUITE_P(
    ReadSettings, CountKeys,
    ::testing::Values(
        CountCase{"AllAbsent", "[Ebook]\r\n", nullptr},
        CountCase{"Hex", "[Ebook]\r\nStyle=$2\r\nImages=0x3\r\nPages=-4\r\n", nullptr},
        CountCase{"StylePresentEmpty", "[Ebook]\r\nStyle=\r\n", "'' is not a valid integer value"},
        CountCase{"ImagesJunk", "[Ebook]\r\nImages=many\r\n", "'many' is not a valid integer value"},
        CountCase{"PagesOverflow", "[Ebook]\r\nPages=2147483648\r\n",
                  "'2147483648' is not a valid integer value"},
        CountCase{"QuotesRemovedFirst", "[Ebook]\r\nPages=\"x\"\r\n", "'x' is not a valid integer value"},
        CountCase{"CyrillicValueKept", Utf8ToCp1251("[Ebook]\r\nStyle=два\r\n"),
                  "'\xE4\xE2\xE0' is not a valid integer value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadSettings, ConversionErrorStopsBeforeLaterKeys) {
  // ReadSettings is called directly, because Read would lose the object when the error is thrown.
  // Pages fails before Media and [Info] are reached, so those fields keep their initial values.
  BookSettings s;
  EXPECT_THROW(ReadSettings(IniFile("[Ebook]\r\nPages=x\r\nMedia=1\r\n[Info]\r\nProektName=T\r\n"), s),
               ConvertError);
  EXPECT_FALSE(s.Media);
  EXPECT_EQ(s.ProektName, "");
}

TEST(ReadSettings, LongValueCut) {
  const BookSettings s = Read("[Info]\r\nProektName=" + std::string(5000, 'T') + "\r\n");
  EXPECT_EQ(s.ProektName, std::string(2047, 'T'));
}

TEST(ReadSettings, KeysMatchWithoutCaseAndOtherKeysAreIgnored) {
  const BookSettings s = Read(
      "[info]\r\nPROEKTNAME=Title\r\nUnknown=1\r\n[Other]\r\nSait=x\r\n[browser]\r\ntext=T <vlxuser>\r\n", "Bo");
  EXPECT_EQ(s.ProektName, "Title");
  // The Sait key stands under [Other], so it does not answer for [Info] and the default is used.
  EXPECT_EQ(s.Sait, "1");
  EXPECT_EQ(s.BrowserText, "T Bo");
}

TEST(ReadSettings, TablesHoldEveryFieldOnce) {
  // Each field written by exactly one key, each text key with its default.
  int texts = 0, flags = 0, counts = 0;
  // Each key writes to a text field with a default, or to a flag, or to nothing when it is a
  // count. Adding a key to the table means changing the totals below.
  for (const SettingsKey& k : SettingsKeys()) {
    switch (k.kind) {
      case KeyKind::Text: ++texts; EXPECT_TRUE(k.text && k.fallback && !k.flag) << k.key; break;
      case KeyKind::Flag: ++flags; EXPECT_TRUE(k.flag && !k.text) << k.key; break;
      case KeyKind::Count: ++counts; EXPECT_TRUE(!k.flag && !k.text) << k.key; break;
    }
  }
  EXPECT_EQ(texts, 13);
  EXPECT_EQ(flags, 5);
  EXPECT_EQ(counts, 3);
  // The advertising keys sit in a separate table and are not part of the 21 counted above.
  EXPECT_EQ(AdvertKeys().size, 5u);
}

TEST(ReadAdvertBlock, PlaceholderInCaptionsNotInTheLink) {
  BookSettings s;
  s.ReaderName = Utf8ToCp1251("Иван");
  ReadAdvertBlock(IniFile("[Rebrand]\r\nZagolovok=<VlxUser>!\r\nString1=a <VLXUSER>\r\n"
                          "String2=b\r\nTextLink=<vlxuser>\r\nBrandLink=http://x/?u=<VlxUser>\r\n"),
                  s);
  EXPECT_EQ(s.Zagolovok, Utf8ToCp1251("Иван!"));
  EXPECT_EQ(s.String1, Utf8ToCp1251("a Иван"));
  EXPECT_EQ(s.String2, "b");
  EXPECT_EQ(s.TextLink, Utf8ToCp1251("Иван"));
  // The link keeps its placeholder as written, while the four captions have theirs replaced in
  // either letter case.
  EXPECT_EQ(s.BrandLink, "http://x/?u=<VlxUser>");
}

TEST(ReadAdvertBlock, MissingKeysReadOne) {
  BookSettings s;
  ReadAdvertBlock(IniFile("[Other]\r\nZagolovok=x\r\n[Rebrand]\r\nString2=\r\n"), s);
  EXPECT_EQ(s.Zagolovok, "1");
  EXPECT_EQ(s.String1, "1");
  // String2 is present with nothing after the equals sign, so it stays empty instead of taking the
  // default "1".
  EXPECT_EQ(s.String2, "");
  EXPECT_EQ(s.TextLink, "1");
  EXPECT_EQ(s.BrandLink, "1");
}

}  // namespace
}  // namespace vlx
