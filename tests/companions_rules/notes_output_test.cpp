// The notes' displayed lines for the printer and their RTF document.
#include <gtest/gtest.h>

#include "companions/NotesOutput.h"

namespace vlx {
namespace {

TEST(NotesOutput, DisplayedLinesAreEveryLaidOutLineButTheEmptyLastOne) {
  const struct {
    const char* what;
    std::vector<LaidOutParagraph> paragraphs;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"empty notes", {{u"", {0}}}, {}},
      {"one line", {{u"one", {0}}}, {u"one"}},
      {"a final line break", {{u"a", {0}}, {u"b", {0}}, {u"", {0}}}, {u"a", u"b"}},
      {"two final breaks keep one empty line", {{u"a", {0}}, {u"", {0}}, {u"", {0}}}, {u"a", u""}},
      {"empty lines inside count", {{u"", {0}}, {u"x", {0}}}, {u"", u"x"}},
      {"a wrapped paragraph is its lines",
       {{u"Первая строка длинного абзаца", {0, 7, 14}}, {u"next", {0}}},
       {u"Первая ", u"строка ", u"длинного абзаца", u"next"}},
      {"a paragraph not laid out is one line", {{u"whole", {}}}, {u"whole"}},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayedLines(c.paragraphs), c.lines) << c.what;
}

TEST(NotesOutput, RtfIsWindows1251AndKeepsEveryCharacter) {
  const std::string head =
      "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fswiss\\fcharset204 Tahoma;}}"
      "\\uc1\\pard\\plain\\f0\\fs22 ";
  const struct {
    std::u16string text;
    std::string body;
  } cases[] = {
      {u"", ""},
      {u"plain text", "plain text"},
      {u"Да", "\\'c4\\'e0"},
      {u"a\nb\r\nc\rd", "a\\par\r\nb\\par\r\nc\\par\r\nd"},
      {u"{\\}", "\\{\\\\\\}"},
      {u"a\tb", "a\\tab b"},
      {u"№ ё Ђ \u00A0", "\\'b9 \\'b8 \\'80 \\'a0"},
      // Outside windows-1251: Unicode with a fallback.
      {u"é€", "\\u233?\\'88"},
      {u"\u4E2D", "\\u20013?"},
      {u"\u2603", "\\u9731?"},
      {u"\U0001F600", "\\u-10179?\\u-8704?"},
  };
  for (const auto& c : cases) EXPECT_EQ(NotesRtf(c.text), head + c.body + "}");
}

}  // namespace
}  // namespace vlx
