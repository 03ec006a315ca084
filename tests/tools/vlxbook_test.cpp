// The authors' tool, driven as authors drive it: from the command line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>

#include "book/BookId.h"
#include "book/cp1251.h"
#include "storage/payload.h"
#include "../greeting_rules/GreetingFiles.h"
#include "tool_test_util.h"

namespace vlx {
namespace {

using tooltest::kTool;
using tooltest::ReadFile;
using tooltest::Result;
using tooltest::Sh;
using tooltest::WriteFile;

// 10000 bytes of MPEG audio, its last frame cut short.
const std::string kRecording = greetingfiles::MpegFrames(24).substr(0, 10000);

// Gives each test a temporary folder of its own, holding a complete source tree for the tool under
// src and a path for the built book. SetUp only lays out the files; a test calls Build when it
// needs a book, so it can first add, replace or remove a source file. The tests check what the
// tool prints and its exit status, and some open the book through the library as well.
class VlxbookTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/vlxbook-test-XXXXXX";
    root = ::mkdtemp(tmpl);
    src = root + "/src";
    // mkdir makes one level at a time, so a parent stands before its children; the empty string
    // makes src itself.
    for (const char* d : {"", "/pages", "/package", "/package/Дополнения", "/package/Дополнения/Глубже"})
      ::mkdir((src + d).c_str(), 0755);
    // P1 is stored as windows-1251 bytes with Cyrillic text. Later tests compare the page byte for
    // byte, so a change of encoding on the way through the book would show.
    WriteFile(src + "/pages/P1.htm", vlx::Utf8ToCp1251("<html><body>Страница <VlxUser> <a href=\"p2\">дальше</a></body></html>\r\n"));
    WriteFile(src + "/pages/P2.htm", "<html><body>two</body></html>\r\n");
    // The explicit length 14 takes in the literal's closing NUL: 4 escaped bytes, a space and the
    // 8 characters of "jpeg-ish" make 13. The picture therefore ends in a zero byte, which has to
    // survive packing and extraction. The space also ends the last hex escape.
    WriteFile(src + "/pages/IM000.jpg", std::string("\xFF\xD8\xFF\xE0 jpeg-ish", 14));
    WriteFile(src + "/pages/MAINPIC.jpg", std::string(5000, 'm'));
    // 22 bytes: 8 for the section line with its CR LF and 14 for the value line. The listing test
    // expects exactly this size, so a change here must be made there too.
    WriteFile(src + "/package/settings.ini", "[Info]\r\nProektName=T\r\n");
    WriteFile(src + "/package/Audiopr.mp3", kRecording);
    // A stream of no bytes must still be listed, with size 0.
    WriteFile(src + "/package/Empty.bin", "");
    WriteFile(src + "/package/Дополнения/Глубже/файл.txt", "inner");
    WriteFile(src + "/bookid.txt", "tool-test-id\r\nsecond line ignored\r\n");
    WriteFile(src + "/advblock.ini", "[Rebrand]\r\nZagolovok=Z\r\n");
    book = root + "/Book";
  }
  void TearDown() override { Sh("rm -rf '" + root + "'"); }

  // The reader is /bin/true, which exits with 0 at once, so a finished book can be run in a test.
  // The extra text is added unquoted, and the shell splits it into separate options.
  Result Build(const std::string& extra = "") {
    return Sh(kTool + " build '" + src + "' -o '" + book + "' --reader /bin/true " + extra);
  }

  // Both src and book are paths below root, so removing root in TearDown clears everything. The
  // book lies beside the source folder, not in it, and is never picked up as input.
  std::string root, src, book;
};

TEST_F(VlxbookTest, BuiltBookRunsAndCarriesItsPayload) {
  ASSERT_EQ(Build().status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(book.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_EQ(Sh("'" + book + "'").status, 0);  // the reader part still runs

  // unzip sees the payload, named TYPE/NAME.
  const Result list = Sh("unzip -Z1 '" + book + "'");
  // The newline added to each entry makes the match run to the end of the name, so HTML/P1 is not
  // satisfied by a longer name such as HTML/P10. The status of unzip is left unchecked because it
  // warns about the program in front of the archive.
  for (const char* entry : {"HTML/P1", "HTML/P2", "HTML/IM000", "HTML/MAINPIC", "DATA/storage", "DATA/ADVBLOCK"})
    EXPECT_NE(list.out.find(std::string(entry) + "\n"), std::string::npos) << entry;

  vlx::Payload payload(book);
  ASSERT_TRUE(payload.IsOpen()) << payload.Error();
  EXPECT_EQ(payload.Read("html", "p1"), ReadFile(src + "/pages/P1.htm"));  // case-insensitive lookup
  EXPECT_EQ(payload.Read("HTML", "mainpic"), ReadFile(src + "/pages/MAINPIC.jpg"));
  // EXPECT_THROW checks the type alone. The inner handler checks the message, then rethrows the
  // same exception so that the outer macro still sees it.
  EXPECT_THROW(
      {
        try {
          payload.Read("HTML", "P9");
        } catch (const vlx::ResourceNotFound& e) {
          EXPECT_STREQ(e.what(), "Resource P9 not found");
          throw;
        }
      },
      vlx::ResourceNotFound);
}

TEST_F(VlxbookTest, LsListsDepthFirstAndCatPrintsStreams) {
  ASSERT_EQ(Build().status, 0);
  const Result ls = Sh(kTool + " ls '" + book + "'");
  ASSERT_EQ(ls.status, 0) << ls.err;
  // Each line is the kind, the size in bytes and the path, parted by tabs; a storage shows a dash
  // for its size. Paths use backslashes. The leading kind and the final newline pin down the whole
  // line, so a partial path cannot match.
  for (const std::string line :
       {"stream\t10000\tAudiopr.mp3\n", "stream\t0\tEmpty.bin\n", "storage\t-\tДополнения\n",
        "storage\t-\tДополнения\\Глубже\n", "stream\t5\tДополнения\\Глубже\\файл.txt\n",
        "stream\t22\tsettings.ini\n"})
    EXPECT_NE(ls.out.find(line), std::string::npos) << line << " in\n" << ls.out;
  // A storage comes before what it holds.
  EXPECT_LT(ls.out.find("storage\t-\tДополнения\n"), ls.out.find("Дополнения\\Глубже\\файл.txt"));

  // Lookup ignores letter case for Cyrillic too. The quotes keep the shell from eating the
  // backslashes; the next call needs none, since forward slashes are accepted as well.
  EXPECT_EQ(Sh(kTool + " cat '" + book + "' 'Дополнения\\ГЛУБЖЕ\\файл.txt'").out, "inner");
  EXPECT_EQ(Sh(kTool + " cat '" + book + "' Дополнения/Глубже/файл.txt").out, "inner");
  EXPECT_EQ(Sh(kTool + " cat '" + book + "' Audiopr.mp3").out, kRecording);

  // The identifier line is scrambled with the book key.
  const std::string key = Sh(kTool + " cat '" + book + "' key1.txt").out;
  EXPECT_EQ(vlx::BookIdFromKeyFile(key, vlx::BookKey()), "tool-test-id");
}

// The round trip is judged by the extracted files, the listing and the key stream, not by
// comparing the two books byte for byte.
TEST_F(VlxbookTest, ExtractThenBuildGivesTheSameBook) {
  ASSERT_EQ(Build().status, 0);
  const std::string out = root + "/out";
  ASSERT_EQ(Sh(kTool + " extract '" + book + "' '" + out + "'").status, 0);
  EXPECT_EQ(ReadFile(out + "/pages/P1.htm"), ReadFile(src + "/pages/P1.htm"));
  EXPECT_EQ(ReadFile(out + "/pages/IM000.jpg"), ReadFile(src + "/pages/IM000.jpg"));
  EXPECT_EQ(ReadFile(out + "/package/Дополнения/Глубже/файл.txt"), "inner");
  EXPECT_EQ(ReadFile(out + "/advblock.ini"), ReadFile(src + "/advblock.ini"));
  // Only the identifier comes back, with a bare LF: the second line of the source file never
  // entered the book.
  EXPECT_EQ(ReadFile(out + "/bookid.txt"), "tool-test-id\n");

  const std::string again = root + "/Again";
  ASSERT_EQ(Sh(kTool + " build '" + out + "' -o '" + again + "' --reader /bin/true").status, 0);
  EXPECT_EQ(Sh(kTool + " ls '" + again + "'").out, Sh(kTool + " ls '" + book + "'").out);
  // The extracted bookid.txt differs from the original in its line ending and its missing second
  // line, yet the key stream is the same, so it depends on the identifier alone.
  EXPECT_EQ(Sh(kTool + " cat '" + again + "' key1.txt").out, Sh(kTool + " cat '" + book + "' key1.txt").out);
  // An existing folder with something in it is not overwritten.
  EXPECT_EQ(Sh(kTool + " extract '" + book + "' '" + out + "'").status, 2);
}

TEST_F(VlxbookTest, PackageReadsTheSameInOlefile) {
  ASSERT_EQ(Build().status, 0);
  const std::string pkg = root + "/package.vlx";
  // unzip warns (status 1) of the reader in front of the archive.
  ASSERT_LE(Sh("unzip -p '" + book + "' DATA/storage > '" + pkg + "'").status, 1);
  // An independent reader of the compound file opens the package: it counts the bytes of one
  // stream and reads another two storages down, which gives "10000 inner".
  const Result py = Sh("/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                       "print(len(o.openstream('Audiopr.mp3').read()), "
                       "o.openstream(['Дополнения','Глубже','файл.txt']).read().decode())\" '" +
                       pkg + "'");
  // A missing module shows only in Python's error text, so that is looked at before the output is
  // compared.
  if (py.err.find("No module named") != std::string::npos) GTEST_SKIP() << "python3-olefile missing";
  EXPECT_EQ(py.out, "10000 inner\n") << py.err;
}

struct ErrorCase {
  const char* name;
  const char* args;  // after the tool; $B is the book, $S the source
  int status;
  const char* messagePart;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only GetParam. TestWithParam would bring in a second ::testing::Test
// base beside the one from VlxbookTest.
class VlxbookErrors : public VlxbookTest, public ::testing::WithParamInterface<ErrorCase> {};

// The real book is built first because several cases pass it to the tool, and the garbage file is
// 4096 bytes that are neither a book nor a package.
TEST_P(VlxbookErrors, ExitStatusAndOneLineMessage) {
  ASSERT_EQ(Build().status, 0);
  WriteFile(root + "/garbage", std::string(4096, 'x'));
  std::string args = GetParam().args;
  // $R stands for the temporary root. Each placeholder is two characters long, hence the 2 in
  // replace, and the loop ends because the paths put in contain no placeholder themselves.
  for (auto [from, to] : {std::pair<std::string, std::string>{"$B", book}, {"$S", src}, {"$R", root}})
    for (size_t at; (at = args.find(from)) != std::string::npos;) args.replace(at, 2, to);
  const Result r = Sh(kTool + " " + args);
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  EXPECT_NE(r.err.find(GetParam().messagePart), std::string::npos) << r.err;
  // Status 64, the usual code for wrong usage, is exempt from the one-line rule; every other
  // failure must print exactly one line.
  if (GetParam().status != 64) EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// The statuses fall into three groups: 1 when a good book lacks the stream asked for, 2 when an
// input file or folder is unusable, 64 for an unknown command. The case names become part of the
// test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, VlxbookErrors,
    ::testing::Values(
        ErrorCase{"CatMissingStream", "cat $B nothing.txt", 1, "no stream nothing.txt"},
        ErrorCase{"CatStorageIsNoStream", "cat $B Дополнения", 1, "no stream"},
        ErrorCase{"LsNotAPackage", "ls $R/garbage", 2, "garbage: not a package"},
        ErrorCase{"LsMissingFile", "ls $R/none", 2, "none: cannot read"},
        ErrorCase{"ExtractNotABook", "extract $R/garbage $R/x", 2, "not a book"},
        ErrorCase{"BuildReaderThatIsABook", "build $S -o $R/b2 --reader $B", 2, "already carries a book"},
        ErrorCase{"BuildWithoutSource", "build $R/nosuch -o $R/b2 --reader /bin/true", 2, "no such folder"},
        ErrorCase{"UnknownCommand", "frobnicate", 64, "unknown command"}),
    [](const auto& info) { return std::string(info.param.name); });

// One fault is planted at a time and removed after its build, so the next message cannot come from
// an earlier case. The p1.htm case needs a file system that tells letter case apart, as it must
// lie beside P1.htm. The long name has 38 characters against a limit of 31.
TEST_F(VlxbookTest, SourceFaultsAreNamed) {
  struct Case {
    const char* file;
    const char* content;
    const char* messagePart;
  } cases[] = {
      {"/pages/Intro.htm", "x", "a page must be named P<number>.htm"},
      {"/pages/notes.txt", "x", "not a page (.htm) or a picture (.jpg)"},
      {"/pages/p1.htm", "x", "a second resource named P1"},
      {"/package/ThisNameIsLongerThanThirtyOneChars.bin", "x", "1 to 31 characters"},
  };
  for (const Case& c : cases) {
    WriteFile(src + c.file, c.content);
    const Result r = Build();
    EXPECT_EQ(r.status, 2) << c.file;
    EXPECT_NE(r.err.find(c.messagePart), std::string::npos) << c.file << ": " << r.err;
    ::unlink((src + c.file).c_str());
  }
  ::unlink((src + "/advblock.ini").c_str());
  // Without advblock.ini the source is incomplete: the build fails unless --allow-incomplete is
  // given.
  EXPECT_EQ(Build().status, 2);
  EXPECT_EQ(Build("--allow-incomplete").status, 0);
}

// Settings the reader would reject or misread: build names the file, the line
// and what the reader does; --strict refuses to build.
struct SettingsCase {
  const char* name;
  std::string file;      // under the source folder
  // A std::string and not a C string, because one case holds a NUL byte in the middle.
  std::string content;
  std::string warning;   // "" for none at all
  const char* remove;    // a file of the fixture taken away first
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsWarnings : public VlxbookTest, public ::testing::WithParamInterface<SettingsCase> {};

// Builds twice: a plain build must succeed and only warn, while --strict must fail on the same
// source and leave no book behind.
TEST_P(SettingsWarnings, NameTheLineAndWhatTheReaderDoes) {
  const SettingsCase& c = GetParam();
  if (c.remove) ::unlink((src + c.remove).c_str());
  WriteFile(src + c.file, c.content);
  const Result r = Build();
  ASSERT_EQ(r.status, 0) << r.err;
  if (c.warning.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    // A search and not an equality test, because one settings file can give more than one warning:
    // replacing it may also leave the fixture's recording unannounced.
    EXPECT_NE(r.err.find("vlxbook: warning: " + src + c.warning), std::string::npos) << r.err;
  }
  ::unlink(book.c_str());
  // The book of the first build was deleted just above, so a file found by stat below can only
  // come from this strict build.
  const Result strict = Build("--strict");
  struct stat st {};
  if (c.warning.empty()) {
    EXPECT_EQ(strict.status, 0) << strict.err;
  } else {
    EXPECT_EQ(strict.status, 2);
    EXPECT_NE(strict.err.find("--strict makes them errors: no book written"), std::string::npos) << strict.err;
    EXPECT_NE(::stat(book.c_str(), &st), 0) << "a book was written";
  }
}

// Serves both as the file to write and as the start of the expected warning, which continues with
// the line number.
const std::string kSettings = "/package/settings.ini";

INSTANTIATE_TEST_SUITE_P(
    Build, SettingsWarnings,
    ::testing::Values(
        SettingsCase{"Clean", kSettings, "[Ebook]\r\nMedia=1\r\nKindMedia=Audio\r\n[Info]\r\nProektName=T\r\n", "", nullptr},
        SettingsCase{"EmptyStyle", kSettings, "[Ebook]\r\nStyle=\r\n",
                     kSettings + ":2: [Ebook] Style=: not an integer; the reader stops at start-up with "
                                 "\"'' is not a valid integer value\"", nullptr},
        SettingsCase{"ByteOrderMark", kSettings, "\xEF\xBB\xBF[Info]\r\nProektName=T\r\n",
                     kSettings + ":1: a UTF-8 byte-order mark before [Info]: the reader does not see that section", nullptr},
        SettingsCase{"Nul", kSettings, std::string("[Info]\r\nProektName=Ti\0tle\r\n", 27),
                     kSettings + ":2: [Info] ProektName=Ti%00tle: a NUL byte; the reader ends the value there (\"Ti\")", nullptr},
        SettingsCase{"PhotoWithoutTheFile", kSettings, "[Info]\r\nPhoto=1\r\n",
                     kSettings + ":2: [Info] Photo=1, but the package has no author.jpg", nullptr},
        SettingsCase{"WordFileWithoutTheFile", kSettings, "[Addons]\r\n\r\nWordFile=$1\r\n",
                     kSettings + ":3: [Addons] WordFile=$1, but the package has no Word.doc: the reader goes on without it, "
                                 "and its button says \"Word-файл не найден\"", nullptr},
        SettingsCase{"VideoWithoutTheFile", kSettings, "[Ebook]\r\nMedia=1\r\nKindMedia=Video\r\n",
                     kSettings + ":2: [Ebook] Media=1 with KindMedia=Video, but the package has no Videopr.swf", nullptr},
        SettingsCase{"FlagNotAnInteger", kSettings, "[Info]\r\nPhoto=yes\r\n",
                     kSettings + ":2: [Info] Photo=yes: not an integer; the reader takes Photo as not set", nullptr},
        SettingsCase{"KindInOtherLetterCase", kSettings, "[Ebook]\r\nMedia=1\r\nKindMedia=audio\r\n",
                     kSettings + ":3: [Ebook] KindMedia=audio: the greeting is neither Video nor Audio", nullptr},
        SettingsCase{"NotAColour", kSettings, "[Colors]\r\ncol1=purple\r\n",
                     kSettings + ":2: [Colors] col1=purple: not a colour; the reader shows the error "
                                 "\"'purple' is not a valid integer value\" as its window opens", nullptr},
        SettingsCase{"AFileNothingAnnounces", kSettings, "[Info]\r\nProektName=T\r\n",
                     "/package/Audiopr.mp3: [Ebook] Media is not set, so the reader never uses it", nullptr},
        SettingsCase{"AdvertBlockWithAByteOrderMark", "/advblock.ini", "\xEF\xBB\xBF[Rebrand]\r\nZagolovok=Z\r\n",
                     "/advblock.ini:1: a UTF-8 byte-order mark before [Rebrand]", nullptr},
        SettingsCase{"Utf8Text", "/advblock.ini", "[Rebrand]\r\nZagolovok=Заголовок\r\n",
                     "/advblock.ini: UTF-8 text: the reader reads it as windows-1251", nullptr},
        SettingsCase{"OwnKeyFileWithAnOverlongIdentifier", "/package/key1.txt", "x\r\n" + std::string(70000, 'i') + "\r\n",
                     "/package/key1.txt: The book identifier (line 2 of key1.txt) is longer than 65536 bytes: "
                     "the reader stops at start-up", "/bookid.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// The greeting file is checked as the reader checks it before it plays.
struct GreetingCase {
  const char* name;
  // Written as the KindMedia value, so it decides which greeting file the settings announce,
  // whatever the bytes in that file are.
  const char* kind;
  const char* file;
  std::string bytes;
  std::string warning;  // "" for none
};
void PrintTo(const GreetingCase& c, std::ostream* os) { *os << c.name; }

class GreetingWarnings : public VlxbookTest, public ::testing::WithParamInterface<GreetingCase> {};

// The fixture's recording is deleted first. In the Video cases it would otherwise be a file that
// nothing announces and could add a warning of its own.
TEST_P(GreetingWarnings, NameTheFileWhatIsWrongAndWhatTheReaderSays) {
  const GreetingCase& c = GetParam();
  ::unlink((src + "/package/Audiopr.mp3").c_str());
  WriteFile(src + "/package/settings.ini", std::string("[Ebook]\r\nMedia=1\r\nKindMedia=") + c.kind + "\r\n");
  WriteFile(src + "/package/" + c.file, c.bytes);
  const Result r = Build();
  ASSERT_EQ(r.status, 0) << r.err;
  if (c.warning.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    // Compares the whole error output, so a second warning or a missing newline fails the test.
    EXPECT_EQ(r.err, "vlxbook: warning: " + src + "/package/" + c.file + ": " + c.warning + "\n");
    EXPECT_EQ(Build("--strict").status, 2);
  }
}

// kRecording ends in the middle of a frame and still gives no warning, whereas a movie cut to 20
// bytes does, because its header declares 24. Swapping the two kinds of file shows that the
// content is examined and not the file name.
INSTANTIATE_TEST_SUITE_P(
    Build, GreetingWarnings,
    ::testing::Values(
        GreetingCase{"Recording", "Audio", "Audiopr.mp3", kRecording, ""},
        GreetingCase{"CompressedMovie", "Video", "Videopr.swf", greetingfiles::Cws(), ""},
        GreetingCase{"EmptyRecording", "Audio", "Audiopr.mp3", "",
                     "empty; the greeting window says \"Файл приветствия Audiopr.mp3 пуст.\" and plays nothing"},
        GreetingCase{"MovieAsRecording", "Audio", "Audiopr.mp3", greetingfiles::Fws(),
                     "a Flash movie, not MPEG audio; the greeting window says \"Файл приветствия Audiopr.mp3 — "
                     "Flash-ролик, а не MP3-запись.\" and plays nothing"},
        GreetingCase{"RecordingAsMovie", "Video", "Videopr.swf", kRecording,
                     "MPEG audio, not a Flash movie; the greeting window says \"Файл приветствия Videopr.swf — "
                     "MP3-запись, а не Flash-ролик.\" and plays nothing"},
        GreetingCase{"TruncatedMovie", "Video", "Videopr.swf", greetingfiles::Fws().substr(0, 20),
                     "truncated: its header declares 24 bytes, the file has 20 bytes; the greeting window says "
                     "\"Файл приветствия Videopr.swf обрезан.\" and plays nothing"}),
    [](const auto& info) { return std::string(info.param.name); });

// The identifier is the first line of bookid.txt, however long the rest.
TEST_F(VlxbookTest, BookIdIsTheFirstLineWhateverFollows) {
  // The second line alone is longer than 65536 bytes, which shows that the limit applies to the
  // first line and not to the file.
  WriteFile(src + "/bookid.txt", "short-id\r\n" + std::string(100000, 'x') + "\r\n");
  const Result r = Build();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vlx::BookIdFromKeyFile(Sh(kTool + " cat '" + book + "' key1.txt").out, vlx::BookKey()), "short-id");
  // Now the first line itself is 70000 bytes, over the limit, and the build must fail instead of
  // cutting the identifier short.
  WriteFile(src + "/bookid.txt", std::string(70000, 'i') + "\r\n");
  const Result tooLong = Build();
  EXPECT_EQ(tooLong.status, 2);
  EXPECT_NE(tooLong.err.find("bookid.txt: the first line is longer than 65536 bytes"), std::string::npos)
      << tooLong.err;
}

TEST(Vlxbook, HelpAndVersion) {
  const Result help = Sh(kTool + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("vlxbook build SRC -o BOOK"), std::string::npos);
  const Result version = Sh(kTool + " --version");
  EXPECT_EQ(version.status, 0);
  // rfind with start position 0 can match only at the very beginning, so this asks whether the
  // output starts with the program name.
  EXPECT_EQ(version.out.rfind("vlxbook ", 0), 0u);
}

}  // namespace
}  // namespace vlx
