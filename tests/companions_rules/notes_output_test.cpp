// The notes' displayed lines for the printer, their margins, and their RTF
// document: what it holds, and where it goes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "companions/NotesFile.h"
#include "companions/NotesOutput.h"
#include "test_util.h"

namespace vlx {
namespace {

// These tests cover what leaves the notes for paper or for a word processor. Tables check the
// lines as displayed, the RTF text and its way back, and the print margins. The WordCopy fixture
// then writes real RTF files into a notes folder and a data folder, to see which name a copy gets
// and when an earlier one may be replaced. The two halves meet in one rule: a file counts as an
// unchanged copy only if reading it and writing it again gives the same bytes.
TEST(NotesOutput, DisplayedLinesAreEveryLaidOutLineButTheEmptyLastOne) {
  const struct {
    const char* what;
    // A paragraph comes with the positions where its displayed lines start. With {0, 7, 14} the
    // first line is characters 0 to 6, the second 7 to 13 and the third runs to the end, so the
    // space at a wrap stays on the line before it. At most one empty line is dropped, and only at
    // the very end.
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
    // Characters that windows-1251 holds beyond ASCII become two hex digits, and the rest become
    // signed 16-bit numbers. U+1F600 is the pair D83D DE00, or 55357 and 56832; minus 65536 each,
    // that gives -10179 and -8704.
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

TEST(NotesOutput, RtfReadsBackOnlyWhenItIsExactlyADocumentOfTheNotes) {
  for (const std::u16string& text :
       {std::u16string(), std::u16string(u"plain"), std::u16string(u"Да\nнет\n\n{x}\\y\tz \u2028 \u00A0"),
        std::u16string(u"é€\u4E2D\U0001F600 \uFFFD"), std::u16string(u"nul\0!", 5)}) {
    const std::optional<std::u16string> back = NotesRtfText(NotesRtf(text));
    ASSERT_TRUE(back.has_value());
    // The documents are compared and not the texts, since what matters is that the text read back
    // produces the same bytes again.
    EXPECT_EQ(NotesRtf(*back), NotesRtf(text));
  }
  const std::string ours = NotesRtf(u"Заметка");
  // Cutting before the first hex escape leaves the bare head, because the head contains none
  // itself and the first letter of the text is Cyrillic. The broken documents below are built on
  // it, so each is wrong only in its tail.
  const std::string head = ours.substr(0, ours.find("\\'"));
  // Each of these must fail to read or come out differently when written again. Among them are a
  // hex escape with one digit, a number too large for 16 bits, a Unicode escape without its
  // fallback and a raw control byte.
  for (const std::string& other : {
           std::string(),
           std::string("{\\rtf1\\ansi\\deff3\\adeflang1025 Заметка\\par }"),  // a word processor's save
           ours.substr(0, ours.size() - 1),                                       // cut short
           ours + "\r\n",                                                         // something added
           head + "\\b bold}",                                                    // a control word of its own
           head + "{\\i x}}", head + "\\'4}", head + "\\u70000?}", head + "\\u12}", head + "\x01}",
       })
    EXPECT_FALSE(NotesRtfText(other).has_value() && NotesRtf(*NotesRtfText(other)) == other) << other;
  // A form NotesRtf never writes reads back, but not as itself.
  const std::string spelled = head + "\\'41}";
  // Hex 41 is the letter A, which is written plainly, so the document reads well but comes back
  // one escape shorter. Reading alone is therefore not enough to call a file our own.
  ASSERT_TRUE(NotesRtfText(spelled).has_value());
  EXPECT_NE(NotesRtf(*NotesRtfText(spelled)), spelled);
}

// Each side is settled by itself as the larger of 20 and what the printer needs: 12.7 gives 20,
// while 25 and 31.5 stay as they are.
TEST(NotesOutput, PrintMarginsAreAWordProcessorsOrWhatThePrinterNeeds) {
  EXPECT_EQ(NotesPrintMargins({0, 0, 0, 0}), (PageMargins{20, 20, 20, 20}));
  EXPECT_EQ(NotesPrintMargins({4.2, 3.7, 4.2, 12.7}), (PageMargins{20, 20, 20, 20}));
  EXPECT_EQ(NotesPrintMargins({25, 0, 0, 31.5}), (PageMargins{25, 20, 20, 31.5}));
}

class WordCopy : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlx-copy-XXXXXX";
    dir = ::mkdtemp(tmpl);
    // Only the folder of this path is created. No notes file is written, as the copy takes nothing
    // but its place from the path.
    notes = dir + "/notes/vlx-book.txt";
    ::mkdir((dir + "/notes").c_str(), 0700);
    ::mkdir((dir + "/data").c_str(), 0700);
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string Copy(const std::u16string& text, bool* replaced = nullptr, const std::string& notesPath = "") {
    // An empty notesPath stands for the fixture's own path here, so the case without a notes file
    // has to call WriteWordCopy directly.
    return WriteWordCopy(notesPath.empty() ? notes : notesPath, dir + "/data", "vlx-book", NotesRtf(text), replaced);
  }
  std::string dir, notes;
};

TEST_F(WordCopy, GoesBesideTheNotesFileNamedAfterTheBook) {
  // Starts as true, so that the false wanted below proves the call sets it.
  bool replaced = true;
  EXPECT_EQ(Copy(u"one", &replaced), dir + "/notes/vlx-book.rtf");
  EXPECT_FALSE(replaced);
  EXPECT_EQ(test::ReadFileBytes(dir + "/notes/vlx-book.rtf"), NotesRtf(u"one"));
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/notes/vlx-book.rtf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the notes are the reader's own";
  // Without a notes file (its step failed), in the data folder.
  EXPECT_EQ(WriteWordCopy("", dir + "/data", "vlx-book", NotesRtf(u"x")), dir + "/data/vlx-book.rtf");
  // The book's name made a file name.
  EXPECT_EQ(WriteWordCopy(notes, dir, "../up", NotesRtf(u"x")), dir + "/notes/" + BookFileStem("../up") + ".rtf");
  // A notes path whose folder is missing is an error. The data folder steps in only when there is
  // no path at all.
  EXPECT_THROW(Copy(u"x", nullptr, dir + "/none/n.txt"), std::runtime_error);
}

TEST_F(WordCopy, ReplacesAnEarlierCopyOnlyWhileItIsUnchangedAndNotOpen) {
  const std::string first = dir + "/notes/vlx-book.rtf", second = dir + "/notes/vlx-book2.rtf";
  // LibreOffice marks an open document with a file beside it, named ".~lock.", the document's name
  // and "#".
  const std::string lock = dir + "/notes/.~lock.vlx-book.rtf#";
  bool replaced = false;
  Copy(u"one");
  // The first file still holds exactly what was written for "one", so it may go although the text
  // differs.
  EXPECT_EQ(Copy(u"two", &replaced), first) << "unchanged and not open: replaced";
  EXPECT_TRUE(replaced);
  EXPECT_EQ(test::ReadFileBytes(first), NotesRtf(u"two"));
  // Open in LibreOffice: the next free name, the open one untouched.
  test::WriteFileBytes(lock, "Reader,host,1,01.01.2024 10:00,file:///home/r/.config/libreoffice/4;");
  EXPECT_EQ(Copy(u"three", &replaced), second);
  // The second name was free, so nothing was replaced even though an earlier copy exists.
  EXPECT_FALSE(replaced);
  EXPECT_EQ(test::ReadFileBytes(first), NotesRtf(u"two"));
  ::unlink(lock.c_str());
  // Saved over by a word processor: kept; the copy of ours after it goes.
  const std::string work = "{\\rtf1\\ansi\\deff3 the reader's work\\par }";
  test::WriteFileBytes(first, work);
  // The first file is now foreign, and the second still holds "three" from the step before, so the
  // second is replaced and replaced turns true.
  EXPECT_EQ(Copy(u"four", &replaced), second);
  EXPECT_TRUE(replaced);
  EXPECT_EQ(test::ReadFileBytes(first), work);
  EXPECT_EQ(test::ReadFileBytes(second), NotesRtf(u"four"));
  // Anything else at the name is never touched: a folder, a link, a file
  // of other bytes.
  ::unlink(second.c_str());
  ::mkdir(second.c_str(), 0700);
  const std::string third = dir + "/notes/vlx-book3.rtf";
  test::WriteFileBytes(dir + "/target.rtf", NotesRtf(u"elsewhere"));
  ASSERT_EQ(::symlink((dir + "/target.rtf").c_str(), third.c_str()), 0);
  // The second name is a folder and the third a link, so the fourth is used. The link's target
  // holds a document of our own form, so the bytes would pass and only its being a link protects
  // the target.
  EXPECT_EQ(Copy(u"five"), dir + "/notes/vlx-book4.rtf");
  EXPECT_EQ(test::ReadFileBytes(dir + "/target.rtf"), NotesRtf(u"elsewhere"));
  EXPECT_EQ(test::ReadFileBytes(first), work);
  // Nothing exists under this name, and the answer has to be a plain false, not an error.
  EXPECT_FALSE(MayReplaceWordCopy(dir + "/notes/none.rtf"));
  EXPECT_FALSE(MayReplaceWordCopy(notes));
}

TEST(NotesFile, WriteNewFileReplacesOnlyWhatItIsToldMayGo) {
  char tmpl[] = "/tmp/vlx-new-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  test::WriteFileBytes(dir + "/a.x", "keep");
  test::WriteFileBytes(dir + "/a2.x", "old");
  std::set<std::string> asked;
  bool replaced = false;
  // The callback is asked about names that are already taken, in the order they are tried. It
  // refuses a.x and allows a2.x, so the search ends there and no third name comes up.
  const std::string got = WriteNewFile(dir, "a", ".x", "new", [&](const std::string& path) {
    asked.insert(path);
    return path == dir + "/a2.x";
  }, &replaced);
  EXPECT_EQ(got, dir + "/a2.x");
  EXPECT_TRUE(replaced);
  EXPECT_EQ(asked, (std::set<std::string>{dir + "/a.x", dir + "/a2.x"}));
  EXPECT_EQ(test::ReadFileBytes(dir + "/a.x"), "keep");
  EXPECT_EQ(test::ReadFileBytes(dir + "/a2.x"), "new");
  EXPECT_EQ(test::Entries(dir), (std::set<std::string>{"a.x", "a2.x"})) << "no temporary file left";
  // This test uses no fixture, so it removes its folder itself.
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace vlx
