// The notes file: the step that settles it, its bytes, and saves that never
// leave it half written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "book/BookId.h"
#include "book/Registry.h"
#include "book/cp1251.h"
#include "companions/NotesFile.h"
#include "test_util.h"

namespace vlx {
namespace {

using test::Entries;
using test::Exists;
using test::ReadFileBytes;
using test::WriteFileBytes;

// These tests check how the notes file is found, read and written. Plain tests feed tables to the
// functions that work on strings alone: the default path, the plan of the step, the line breaks
// and the appended lines. NotesFileStep runs the whole step against an in-memory store and a real
// folder, and the remaining tests load and save real files. Each fixture test gets a folder of its
// own from TempDir, which goes with everything in it afterwards, so tests may leave links, pipes
// and folders behind.
class TempDir : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/vlx-notes-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string dir;
};

TEST(NotesFile, DefaultPathIsTheSafeBookIdInTheDataFolder) {
  EXPECT_EQ(DefaultNotesPath("/home/u/.local/share/vellumex", "vlx-sample-0001"),
            "/home/u/.local/share/vellumex/vlx-sample-0001.txt");
  // A windows-1251 identifier becomes a UTF-8 file name; a slash cannot
  // lead out of the folder.
  EXPECT_EQ(DefaultNotesPath("/d", Utf8ToCp1251("Книга")), "/d/Книга.txt");
  // The search starts at 3 because "/d/" takes positions 0 to 2, so a slash found from there on
  // would be in the file name itself. The name is compared through SafeBookIdName, which leaves
  // the exact spelling of the replaced characters out of this test.
  const std::string odd = DefaultNotesPath("/d", "../x");
  EXPECT_EQ(odd, "/d/" + SafeBookIdName("../x") + ".txt");
  EXPECT_EQ(odd.find('/', 3), std::string::npos);
}

// Whether the two files exist is passed in as plain values, so all seven cases run without a disk.
// The rows keep three rules: the default path is stored only when nothing was stored, an empty
// default file is made only when neither file is there, and the notes are emptied only when a
// stored path has lost its file.
TEST(NotesFile, PlanCoversEveryCaseOfTheStep) {
  const std::string def = "/d/book.txt";
  const struct {
    const char* what;
    std::string stored;
    bool storedExists, defaultExists;
    // The four flags stand in the order store, create, load, clear. The first run is {def, true,
    // true, false, false}: it stores and creates, but neither loads nor clears.
    NotesFilePlan plan;
  } cases[] = {
      {"first run", "", false, false, {def, true, true, false, false}},
      {"first run, notes of an earlier run at the default path: kept and shown", "", false, true,
       {def, true, false, true, false}},
      {"stored path with its file", "/else/n.txt", true, false, {"/else/n.txt", false, false, true, false}},
      {"stored default path with its file", def, true, true, {def, false, false, true, false}},
      {"stored path whose file is gone", "/else/n.txt", false, false,
       {"/else/n.txt", false, true, false, true}},
      {"stored path gone, default file there: left as it is", "/else/n.txt", false, true,
       {"/else/n.txt", false, false, false, true}},
      {"stored default path whose file is gone", def, false, false, {def, false, true, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const NotesFilePlan p = PlanNotesFile(c.stored, def, c.storedExists, c.defaultExists);
    EXPECT_EQ(p.notesPath, c.plan.notesPath);
    EXPECT_EQ(p.storeDefaultPath, c.plan.storeDefaultPath);
    EXPECT_EQ(p.createEmptyDefault, c.plan.createEmptyDefault);
    EXPECT_EQ(p.loadNotes, c.plan.loadNotes);
    EXPECT_EQ(p.clearNotes, c.plan.clearNotes);
  }
}

TEST(NotesFile, BytesBecomeTheTextBoxsLinesAndBack) {
  const std::string ru = Utf8ToCp1251("Привет, мир");
  // Each row goes from the file's bytes to the box's text with LF alone, and then to the saved
  // bytes with CR LF. In "a\n\rb" the LF is one break and the CR, which no LF follows, is another,
  // so "b" ends up two lines down. The last row gives its length because it holds raw bytes that
  // must pass through unchanged.
  const struct {
    std::string file, text, saved;
  } cases[] = {
      {"", "", ""},
      {"one line", "one line", "one line"},
      {"a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"},
      {"a\rb", "a\nb", "a\r\nb"},            // a lone CR is a line break
      {"a\nb", "a\nb", "a\r\nb"},            // so is a lone LF
      {"a\n\rb", "a\n\nb", "a\r\n\r\nb"},    // LF CR: two breaks
      {"a\r\r\nb", "a\n\nb", "a\r\n\r\nb"},
      {"\r\n\r\n", "\n\n", "\r\n\r\n"},
      {ru + "\r\n" + ru, ru + "\n" + ru, ru + "\r\n" + ru},
      {std::string("\xA0\x98\xFF", 3), std::string("\xA0\x98\xFF", 3), std::string("\xA0\x98\xFF", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextBoxText(c.file), c.text) << c.file;
    EXPECT_EQ(NotesFileBytes(c.text), c.saved) << c.file;
    // The file's own bytes go in here without TextBoxText first: a CR LF already there must stay
    // one break and not become two.
    EXPECT_EQ(NotesFileBytes(c.file), c.saved) << "breaks of any kind are saved as CR LF";
  }
}

// The result is only the piece to add, not the whole text. After empty text or a final LF the new
// lines get a break behind them; after an unfinished line the break goes in front and none
// follows, so "notes" plus "copied" reads "notes\ncopied".
TEST(NotesFile, LinesAreAddedAsAMemoAddsThem) {
  const struct {
    const char* text;
    const char* lines;
    const char* appended;
  } cases[] = {
      {"", "copied", "copied\n"},
      {"notes", "copied", "\ncopied"},
      {"notes\n", "copied", "copied\n"},
      {"notes\n\n", "two\nlines", "two\nlines\n"},
      {"", "", "\n"},  // nothing selected: an empty line
  };
  for (const auto& c : cases) EXPECT_EQ(LinesToAppend(c.text, c.lines), c.appended) << c.text;
}

class NotesFileStep : public TempDir {
protected:
  // The book is called "book" and the data folder is the test's own, so the default file is the
  // one DefaultPath names. The step hands its path back through notesPath, which starts empty.
  NotesText Run() { return RunNotesFileStep(store, "book", dir, notesPath); }
  std::string DefaultPath() const { return dir + "/book.txt"; }
  // Kept in memory, so the tests can set and read the stored path without the user's real
  // settings.
  MemoryRegistry store;
  std::string notesPath;
};

TEST_F(NotesFileStep, FirstRunStoresTheDefaultPathAndCreatesAnEmptyFile) {
  // Keep means there is nothing to load and nothing to empty, although the step has just created a
  // file.
  EXPECT_EQ(Run(), NotesText::Keep);
  EXPECT_EQ(notesPath, DefaultPath());
  EXPECT_EQ(store.ReadFilePath("book", "Memofile"), DefaultPath());
  // An ASSERT, because the read and the second run below both depend on this file.
  ASSERT_TRUE(RegularFileExists(DefaultPath()));
  EXPECT_EQ(ReadFileBytes(DefaultPath()), "");
  // The next run finds it there.
  std::string again;
  // The same store is used again, so the path written by the first run now counts as a stored path
  // with its file, and the answer turns from Keep to Load.
  EXPECT_EQ(RunNotesFileStep(store, "book", dir, again), NotesText::Load);
  EXPECT_EQ(again, DefaultPath());
  EXPECT_EQ(LoadNotes(again), u"");
}

TEST_F(NotesFileStep, FirstRunKeepsNotesAlreadyAtTheDefaultPath) {
  WriteFileBytes(DefaultPath(), "old\r\nnotes");
  EXPECT_EQ(Run(), NotesText::Load);
  EXPECT_EQ(LoadNotes(notesPath), u"old\nnotes");
  // Neither the step nor the load may touch the file; line breaks change on disk only when the
  // notes are saved.
  EXPECT_EQ(ReadFileBytes(DefaultPath()), "old\r\nnotes");
  EXPECT_EQ(store.ReadFilePath("book", "Memofile"), DefaultPath());
}

TEST_F(NotesFileStep, StoredPathElsewhereIsLoadedAndKept) {
  const std::string elsewhere = dir + "/Мои заметки.txt";
  // The file name is UTF-8 while the contents are windows-1251, and the three lines end in CR LF,
  // CR and LF in turn.
  WriteFileBytes(elsewhere, Utf8ToCp1251("Строка 1\r\nСтрока 2\rСтрока 3\n"));
  store.WriteFilePath("book", "Memofile", elsewhere);
  EXPECT_EQ(Run(), NotesText::Load);
  EXPECT_EQ(notesPath, elsewhere);
  EXPECT_EQ(LoadNotes(notesPath), u"Строка 1\nСтрока 2\nСтрока 3\n");
  EXPECT_FALSE(Exists(DefaultPath()));
  EXPECT_EQ(store.ReadFilePath("book", "Memofile"), elsewhere);
}

TEST_F(NotesFileStep, StoredPathWhoseFileIsGoneEmptiesTheNotesAndKeepsThePath) {
  const std::string gone = dir + "/gone.txt";
  store.WriteFilePath("book", "Memofile", gone);
  EXPECT_EQ(Run(), NotesText::Clear);
  EXPECT_EQ(notesPath, gone) << "the first save makes the file at the stored path";
  // Only the default file is created here. The missing one at the stored path waits for a save, so
  // the step itself leaves no file there.
  EXPECT_FALSE(Exists(gone));
  EXPECT_EQ(ReadFileBytes(DefaultPath()), "");
  EXPECT_EQ(store.ReadFilePath("book", "Memofile"), gone);

  // Notes at the default path are not emptied on the way.
  WriteFileBytes(DefaultPath(), "keep me");
  std::string again;
  EXPECT_EQ(RunNotesFileStep(store, "book", dir, again), NotesText::Clear);
  EXPECT_EQ(ReadFileBytes(DefaultPath()), "keep me");
}

// Something does exist at the stored path, but only a regular file counts, so a folder is treated
// like a file that is gone and its path is still kept.
TEST_F(NotesFileStep, AFolderIsNoNotesFile) {
  const std::string folder = dir + "/folder.txt";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  store.WriteFilePath("book", "Memofile", folder);
  EXPECT_EQ(Run(), NotesText::Clear);
  EXPECT_EQ(notesPath, folder);
}

TEST_F(NotesFileStep, FailuresNameTheFileAndLeaveWhatTheStepHadSet) {
  // No data folder: the empty file cannot be created.
  const std::string missing = dir + "/missing";
  // The order inside the step shows in what a failure leaves behind. Without a stored path it
  // writes the store, then creates the file, then sets the caller's path, so here the first is
  // done and the last is not.
  try {
    RunNotesFileStep(store, "book", missing, notesPath);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + missing + "/book.txt\". No such file or directory");
  }
  EXPECT_EQ(store.ReadFilePath("book", "Memofile"), missing + "/book.txt") << "written before the file";
  EXPECT_EQ(notesPath, "") << "set only once the file is there";

  // A stored path: NotesPath holds it before the default file fails.
  MemoryRegistry other;
  other.WriteFilePath("book", "Memofile", dir + "/gone.txt");
  std::string path;
  EXPECT_THROW(RunNotesFileStep(other, "book", missing, path), std::runtime_error);
  EXPECT_EQ(path, dir + "/gone.txt");
}

TEST_F(TempDir, ReadingWaitsOnNoPipeAndNamesTheFile) {
  const std::string fifo = dir + "/fifo";
  // Opening a pipe for reading normally blocks until someone writes to it, so a careless check
  // would hang this test instead of failing it. /dev/zero is the other trap, since reading it
  // never reaches an end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(RegularFileExists(fifo));
  EXPECT_THROW(LoadNotes(fifo), std::runtime_error);
  EXPECT_FALSE(RegularFileExists("/dev/zero"));
  EXPECT_THROW(LoadNotes("/dev/zero"), std::runtime_error);
  try {
    LoadNotes(dir);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + dir + "\". Is a directory");
  }
  EXPECT_THROW(LoadNotes(dir + "/none"), std::runtime_error);
}

TEST_F(TempDir, SaveAndLoadRoundTrip) {
  const std::string path = dir + "/notes.txt";
  const std::u16string cyr = u"Заметки: ёлка, Ђ, №, «»";
  // The last text has 1,048,576 letters before its break, far more than one small buffer would
  // hold.
  const std::u16string texts[] = {
      u"", u"x", cyr, cyr + u"\n" + cyr + u"\n", u"\n\n\n", std::u16string(1 << 20, u'щ') + u"\nend",
  };
  for (const std::u16string& text : texts) {
    SaveNotes(path, text);
    EXPECT_EQ(LoadNotes(path), text);
  }
  // This short text replaces the file of over a million bytes, so any old bytes left behind it
  // would show in the comparison.
  SaveNotes(path, cyr + u"\n" + cyr);
  EXPECT_EQ(ReadFileBytes(path), Utf8ToCp1251("Заметки: ёлка, Ђ, №, «»\r\nЗаметки: ёлка, Ђ, №, «»"));
  // Empty notes are a file of 0 bytes.
  SaveNotes(path, u"");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // What windows-1251 cannot hold is saved as "?", a pair of surrogates as
  // one, also where the text is written in pieces.
  std::u16string wide = std::u16string((1 << 15) - 1, u'a') + u"\U0001F600é中\n";
  SaveNotes(path, wide);
  EXPECT_EQ(ReadFileBytes(path), std::string((1 << 15) - 1, 'a') + "???\r\n");
  // Files of other programs: lone CR and LF read as breaks, saved as CR LF;
  // a CR LF split between two reads is one break.
  WriteFileBytes(path, "a\rb\nc\r\nd");
  SaveNotes(path, LoadNotes(path));
  EXPECT_EQ(ReadFileBytes(path), "a\r\nb\r\nc\r\nd");
  // The CR is byte 65535 and the LF byte 65536, counted from 0, so a first read of 65536 bytes
  // ends exactly between them.
  WriteFileBytes(path, std::string((1 << 16) - 1, 'x') + "\r\ny");
  EXPECT_EQ(LoadNotes(path), std::u16string((1 << 16) - 1, u'x') + u"\ny");
  EXPECT_EQ(Entries(dir), std::set<std::string>{"notes.txt"}) << "no temporary file left";
}

TEST_F(TempDir, SaveKeepsPermissionsAndLinks) {
  const std::string path = dir + "/notes.txt";
  WriteFileBytes(path, "old");
  // A replacement file would normally start with a mode of its own, so the old mode has to be
  // carried over to it.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  WriteFileAtomically(path, "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFileBytes(path), "new");

  // A link to notes kept elsewhere stays a link; its file gets the text.
  const std::string link = dir + "/link.txt";
  // The link's target is relative, so it has to be resolved from the link's folder and not from
  // the current directory.
  ASSERT_EQ(::symlink("notes.txt", link.c_str()), 0);
  WriteFileAtomically(link, "through the link");
  // lstat looks at the link itself; stat would follow it and report a regular file either way.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes(path), "through the link");
}

TEST_F(TempDir, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  try {
    WriteFileAtomically(dir + "/no/such/folder.txt", "text");
    FAIL();
  } catch (const std::runtime_error& e) {
    // The message names the file the caller asked for, not the temporary one the save works with.
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + dir + "/no/such/folder.txt\". No such file or directory");
  }
  EXPECT_THROW(WriteFileAtomically("", "text"), std::runtime_error);
  // The rename cannot replace a folder: the folder and what is in it stay.
  const std::string folder = dir + "/notes.txt";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  WriteFileBytes(folder + "/inside", "kept");
  EXPECT_THROW(WriteFileAtomically(folder, "text"), std::runtime_error);
  EXPECT_EQ(ReadFileBytes(folder + "/inside"), "kept");
  // The save fails at its last step, when the temporary file may already be written, so the error
  // path has to remove it.
  EXPECT_EQ(Entries(dir), std::set<std::string>{"notes.txt"});
}

TEST_F(TempDir, NewFilesNeverReplaceAnother) {
  const std::string first = WriteNewFile(dir, "notes", ".rtf", "one");
  // The name is taken, so the number 2 goes between stem and extension and the first file keeps
  // its bytes.
  const std::string second = WriteNewFile(dir, "notes", ".rtf", "two");
  EXPECT_EQ(first, dir + "/notes.rtf");
  EXPECT_EQ(second, dir + "/notes2.rtf");
  EXPECT_EQ(ReadFileBytes(first), "one");
  EXPECT_EQ(ReadFileBytes(second), "two");
  // A missing folder has to end in an error and must not be taken for one more name already in
  // use.
  EXPECT_THROW(WriteNewFile(dir + "/none", "notes", ".rtf", "x"), std::runtime_error);
}

}  // namespace
}  // namespace vlx
