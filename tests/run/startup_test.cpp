// Start-up and clean-up of a run on real books built by vlxbook.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <set>
#include <ostream>
#include <string>

#include "book/BookId.h"
#include "book/Registry.h"
#include "book/cp1251.h"
#include "hostile_books.h"
#include "run/RunFolder.h"
#include "run/StartUp.h"
#include "storage/payload.h"
#include "test_util.h"

namespace {

using BookRun = vlx::run::Run;
using vlx::run::RunFolder;
using vlx::run::StartUpOutcome;

// mkdtemp fills in the X's of tmpl in place and returns a pointer into it, so the name is copied
// into the returned string before the array goes. Each test that calls this removes the folder
// itself in TearDown.
std::string MakeTempDir() {
  char tmpl[] = "/tmp/vlx-startup-XXXXXX";
  const char* d = ::mkdtemp(tmpl);
  if (!d) throw std::runtime_error("mkdtemp");
  return d;
}

using vlx::test::Entries;
using vlx::test::Exists;
using vlx::test::WriteFileBytes;

// A book source with every optional stream present; settings.ini decides
// which ones the book uses.
struct BookSource {
  std::string dir;
  // Writes a whole source tree under root/src. The two flags leave out advblock.ini or
  // settings.ini, so that a failure case can build a book that lacks just that stream.
  explicit BookSource(const std::string& root, const std::string& settings, bool withAdvert = true,
                      bool withSettings = true) {
    dir = root + "/src";
    // The empty name comes first because mkdir makes one level only, and the other two lie inside
    // it. The results are ignored, so a second source on the same root finds its folders already
    // there and goes on.
    for (const char* sub : {"", "/pages", "/package"}) ::mkdir((dir + sub).c_str(), 0755);
    WriteFileBytes(dir + "/pages/P1.htm", "<html><body>p1</body></html>\r\n");
    WriteFileBytes(dir + "/bookid.txt", "startup-test-book\n");
    if (withSettings) WriteFileBytes(dir + "/package/settings.ini", settings);
    // The contents are placeholders, as the tests look at names alone. The documents are stored
    // with capitals here but are expected in the unpack folder in lower case: Word.doc comes out
    // as word.doc.
    for (const char* f : {"author.jpg", "Word.doc", "Excel.xls", "Pdf.pdf", "Audiopr.mp3", "Videopr.swf"})
      WriteFileBytes(dir + "/package/" + f, std::string("bytes of ") + f);
    if (withAdvert)
      WriteFileBytes(dir + "/advblock.ini",
                vlx::Utf8ToCp1251("[Rebrand]\r\nZagolovok=Для <VLXUSER>\r\nBrandLink=http://b.example/<VlxUser>\r\n"));
  }
};

// Runs the real vlxbook tool over the source, with /bin/true in the reader's place because no test
// here runs the finished book. The result goes to root/book each time, so a test that builds twice
// on one root must be done with the first book. A failed build throws, which ends the test there
// instead of letting it run on an old book.
std::string BuildBook(const std::string& root, const BookSource& src) {
  const std::string book = root + "/book";
  const std::string cmd = std::string(VLX_BINARY_DIR) + "/tools/vlxbook/vlxbook build '" + src.dir + "' -o '" +
                          book + "' --reader /bin/true --allow-incomplete 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("vlxbook build failed: " + cmd);
  return book;
}

// Holds what outlives a run: the settings that start-up fills, the registry it reads and the
// result it gives. Tests hold the run in a local, so it is gone before these members are.
class StartUpTest : public ::testing::Test {
protected:
  void SetUp() override {
    root = MakeTempDir();
    // Only the name is set. Neither data nor vellumex exists yet, so start-up has to make both
    // levels itself; a test that needs them beforehand makes them one by one.
    dataDir = root + "/data/vellumex";
  }
  void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

  // Builds the book, makes it the program's own payload and starts it. UseForSelf must come before
  // StartUp, since the run is given no path to a book. The outcome goes into result; the run is
  // returned, whether it started or failed, so that the test can look into it and call CleanUp.
  // Changes to dataDir or registry have to be made before this call.
  std::unique_ptr<BookRun> Start(const std::string& settings, bool withAdvert = true, bool withSettings = true) {
    BookSource src(root, settings, withAdvert, withSettings);
    vlx::Payload::UseForSelf(BuildBook(root, src));
    auto run = std::make_unique<BookRun>(book, registry, dataDir);
    result = run->StartUp();
    return run;
  }

  std::string root, dataDir;
  vlx::BookSettings book;
  vlx::MemoryRegistry registry;
  vlx::run::StartUpResult result;
};

struct FeatureCase {
  const char* name;
  const char* settings;
  std::set<std::string> files;  // in the unpack folder after start-up
};
// googletest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const FeatureCase& c, std::ostream* os) { *os << c.name; }

class FeatureCombinations : public StartUpTest, public ::testing::WithParamInterface<FeatureCase> {};

// The sets are compared whole, so a file too many fails the test just as a missing one does. Every
// source has all the streams; only settings.ini differs between the cases.
TEST_P(FeatureCombinations, UnpackFolderHoldsExactlyTheFilesOfTheBooksFeatures) {
  auto run = Start(GetParam().settings);
  ASSERT_EQ(result.outcome, StartUpOutcome::Completed) << result.message;
  // A copy, so that the check after CleanUp does not depend on what clean-up does to the settings.
  const std::string folder = book.UnpackDir;
  EXPECT_EQ(Entries(folder), GetParam().files);
  EXPECT_EQ(book.BookId, "startup-test-book");

  run->CleanUp();
  EXPECT_FALSE(Exists(folder));
}

// EveryFeatureOn also turns on audio, yet its set has no audio file: media adds nothing to the
// unpack folder, whatever its kind. The names become test names and may therefore hold only
// letters and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(
    Books, FeatureCombinations,
    ::testing::Values(
        FeatureCase{"EveryFeatureOff", "[Info]\r\nProektName=Off\r\n", {"storage.vlx", ".lock"}},
        FeatureCase{"EveryFeatureOn",
                    "[Ebook]\r\nMedia=1\r\nKindMedia=Audio\r\n[Info]\r\nPhoto=1\r\n"
                    "[Addons]\r\nPdfFile=1\r\nWordFile=1\r\nExcelFile=1\r\n",
                    {"storage.vlx", ".lock", "author.jpg", "word.doc", "excel.xls", "pdf.pdf"}},
        FeatureCase{"MediaOfUnknownKind", "[Ebook]\r\nMedia=1\r\nKindMedia=Slides\r\n", {"storage.vlx", ".lock"}},
        FeatureCase{"MediaOffWithKindVideo", "[Ebook]\r\nMedia=0\r\nKindMedia=Video\r\n", {"storage.vlx", ".lock"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The registry is empty here, so the no-name text stands in for the reader's name wherever
// start-up fills the tag in.
TEST_F(StartUpTest, FillsTheSettingsAdvertBlockAndAttachmentPaths) {
  auto run = Start(vlx::Utf8ToCp1251(
      "[Info]\r\nProektName=Книга <VlxUser>\r\nSait=http://a.example\r\nEmail=a@example.org\r\n"
      "[Addons]\r\nWordFile=1\r\n[Browser]\r\nText=Сайт для <vlxuser>\r\n"));
  ASSERT_EQ(result.outcome, StartUpOutcome::Completed) << result.message;
  EXPECT_TRUE(book.NameNotSet);
  EXPECT_EQ(book.ReaderName, vlx::NoNameText());
  EXPECT_EQ(book.WindowsDir, dataDir);
  EXPECT_EQ(book.ProektName, vlx::Utf8ToCp1251("Книга <VlxUser>"));  // filled in when the window shows
  // The tag is found whatever its case: <vlxuser> here and <VLXUSER> in the advert block's heading
  // both turn into the no-name text. ProektName and BrandLink keep their tags as written.
  EXPECT_EQ(book.BrowserText, vlx::Utf8ToCp1251("Сайт для Не задано"));
  EXPECT_EQ(book.Zagolovok, vlx::Utf8ToCp1251("Для Не задано"));
  EXPECT_EQ(book.BrandLink, "http://b.example/<VlxUser>");
  EXPECT_EQ(book.WordPath, book.UnpackDir + "/word.doc");
  // The Excel file is in the book, but its setting is absent, so no path may be offered for it.
  EXPECT_TRUE(book.ExcelPath.empty());
  EXPECT_EQ(run->Card().CardSait, "http://a.example");
  EXPECT_EQ(run->Card().CardEmail, "a@example.org");
  // The folder is .<n>temp in the data folder, n from 0 to 3998, mode 0700.
  const std::string name = book.UnpackDir.substr(dataDir.size() + 1);
  // The + 1 above skips the slash after the data folder: with number 12 the rest of the path is
  // ".12temp".
  ASSERT_EQ(name, "." + std::to_string(run->Folder()->Number()) + "temp");
  EXPECT_GE(run->Folder()->Number(), 0);
  EXPECT_LE(run->Folder()->Number(), 3998);
  struct stat st {};
  ASSERT_EQ(::stat(book.UnpackDir.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must shut out group and
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  run->CleanUp();
}

// The name is put into the registry before Start, because start-up is what reads it. It is stored
// in CP1251 and must come out with the same bytes.
TEST_F(StartUpTest, StoredNameIsUsed) {
  registry.WriteString("Name", "Value", vlx::Utf8ToCp1251("Аня"));
  auto run = Start("[Info]\r\n");
  EXPECT_FALSE(book.NameNotSet);
  EXPECT_EQ(book.ReaderName, vlx::Utf8ToCp1251("Аня"));
  run->CleanUp();
}

struct FailureCase {
  const char* name;
  const char* settings;
  bool withAdvert;
  bool withSettings;
  StartUpOutcome outcome;
  // The whole message, compared exactly; not used for NoSettings, whose text comes from
  // NoSettingsMessage().
  const char* message;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailurePaths : public StartUpTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailurePaths, EndTheRunAndLeaveNothingUnpacked) {
  const FailureCase& c = GetParam();
  auto run = Start(c.settings, c.withAdvert, c.withSettings);
  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(result.message, c.outcome == StartUpOutcome::NoSettings ? vlx::run::NoSettingsMessage()
                                                                    : std::string(c.message));
  run->CleanUp();  // what the shell does after a failure; a no-op after "no settings"
  // The streamed part is evaluated only when the check fails, and then the set has at least one
  // entry, so begin() can be dereferenced.
  EXPECT_TRUE(Entries(dataDir).empty()) << *Entries(dataDir).begin();
}

// CountKeyPresentButEmpty has the key with nothing after the equals sign: that is an error, while
// a missing key, as in the other books here, is not. NoAdvertBlock fails although its settings are
// fine, so the advert block is required of every book.
INSTANTIATE_TEST_SUITE_P(
    Books, FailurePaths,
    ::testing::Values(
        FailureCase{"NoSettingsStream", "", true, false, StartUpOutcome::NoSettings, ""},
        FailureCase{"CountKeyPresentButEmpty", "[Ebook]\r\nStyle=\r\n[Addons]\r\nPdfFile=1\r\n", true, true,
                    StartUpOutcome::Failed, "'' is not a valid integer value"},
        FailureCase{"NoAdvertBlock", "[Info]\r\nPhoto=1\r\n", false, true, StartUpOutcome::Failed,
                    "Resource ADVBLOCK not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// key1.txt is read up to the end of its second line, however long its first.
TEST_F(StartUpTest, KeyFileIsReadToItsSecondLine) {
  // The first two cases have first lines of 70000 and 3145728 bytes, both beyond the identifier's
  // limit of 65536, and must still start: the limit is on the identifier alone. The third has a
  // short first line and an identifier one byte over the limit.
  const struct {
    size_t firstLine, idLength;
    bool starts;
  } cases[] = {{70000, 20, true}, {3 << 20, 20, true}, {10, vlx::kMaxBookIdBytes + 1, false}};
  for (const auto& c : cases) {
    BookSource src(root, "[Info]\r\n");
    const std::string id(c.idLength, 'i');
    std::string scrambled = id;  // 'i' plus an ASCII key byte is never CR or LF
    // Add scrambles the identifier as the key file holds it; start-up has to undo it, since the
    // check below expects the plain one.
    vlx::ShiftByKey(scrambled, vlx::BookKey(), vlx::ShiftDirection::Add);
    WriteFileBytes(src.dir + "/package/key1.txt", std::string(c.firstLine, 'h') + "\r\n" + scrambled + "\r\n");
    vlx::Payload::UseForSelf(BuildBook(root, src));
    // Cleared so that an identifier left from the turn before cannot satisfy the check.
    book = {};
    BookRun run(book, registry, dataDir);
    result = run.StartUp();
    if (c.starts) {
      EXPECT_EQ(result.outcome, StartUpOutcome::Completed) << result.message;
      EXPECT_EQ(book.BookId, id) << c.firstLine;
    } else {
      EXPECT_EQ(result.outcome, StartUpOutcome::Failed);
      EXPECT_NE(result.message.find("longer than 65536 bytes"), std::string::npos) << result.message;
    }
    run.CleanUp();
    EXPECT_TRUE(Entries(dataDir).empty());
    // The next turn writes its source into the same folder, so it begins without the old key file.
    std::system(("rm -rf '" + src.dir + "'").c_str());
  }
}

TEST_F(StartUpTest, BookWithoutPackageFailsWithTheResourceMessage) {
  vlx::Payload::UseForSelf("/bin/true");  // a program that carries no book
  BookRun run(book, registry, dataDir);
  result = run.StartUp();
  EXPECT_EQ(result.outcome, StartUpOutcome::Failed);
  EXPECT_EQ(result.message, "Resource storage not found");
  run.CleanUp();
  EXPECT_TRUE(Entries(dataDir).empty());
}

// --- errors name the file and the cause --------------------------------------

TEST_F(StartUpTest, DataFolderThatCannotBeMadeReportsItsOwnError) {
  // A file where a folder on the way should be; the path is Cyrillic and
  // not even UTF-8 in places, and the message keeps it exact.
  const std::string odd = root + "/\xD0\x98\xFF";
  ::mkdir(odd.c_str(), 0700);
  WriteFileBytes(odd + "/file", "x");
  // Set before Start, which hands it to the run. The path goes through a regular file, so making
  // the folder has to fail with ENOTDIR.
  dataDir = odd + "/file/vellumex";
  auto run = Start("[Info]\r\n");
  EXPECT_EQ(result.outcome, StartUpOutcome::Failed);
  // The message is in CP1251: the two UTF-8 bytes D0 98 become the one byte C8, while the stray
  // byte FF, which is not UTF-8, is spelled out as the four characters \xFF.
  EXPECT_EQ(result.message, "Cannot create folder \"" + root + "/\xC8\\xFF/file/vellumex\". " +
                                std::strerror(ENOTDIR));
}

// A disk that fills up while start-up writes its files: the file size limit
// stands in for it (writes past it fail with EFBIG, as with ENOSPC).
struct FullDiskCase {
  const char* name;
  const char* file;      // the file whose write fails
  bool bigAdvertBlock;   // larger than the package
};
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDisk : public StartUpTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, NamesTheFileAndTheCauseAndLeavesNothing) {
  const FullDiskCase& c = GetParam();
  BookSource src(root, "[Info]\r\nPhoto=1\r\n");
  if (c.bigAdvertBlock) {
    // Grown to at least 262144 bytes with lines that begin with a semicolon, so that only the
    // block's size changes and not its settings.
    std::string block = "[Rebrand]\r\nZagolovok=z\r\n";
    while (block.size() < 256 * 1024) block += "; a long advert block\r\n";
    WriteFileBytes(src.dir + "/advblock.ini", block);
  }
  vlx::Payload::UseForSelf(BuildBook(root, src));
  uint64_t packageSize = 0;
  for (const auto& e : vlx::Payload::Self().List())
    if (e.type == "DATA" && e.name == "storage") packageSize = e.size;
  // With a size of 0, a limit of half the package would say nothing about a write that stops
  // midway.
  ASSERT_GT(packageSize, 0u);

  auto run = std::make_unique<BookRun>(book, registry, dataDir);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Half the package's size stops the package midway. For the advert block the limit lets the
  // package through and stops the block after it: with a package of 10000 bytes it is 14096, far
  // below the block's 262144. Only the soft limit is lowered, so that it can be raised again
  // afterwards.
  small.rlim_cur = c.bigAdvertBlock ? packageSize + 4096 : packageSize / 2;
  // SIGXFSZ ends the process by default. It has to be ignored before the limit drops, so that the
  // write returns EFBIG instead.
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  // Nothing but start-up runs under the limit; it is lifted before the checks, so that the test
  // program's own output is not cut.
  result = run->StartUp();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(result.outcome, StartUpOutcome::Failed);
  // UnpackDir must stay set after the failure, as the expected message is made from it.
  EXPECT_EQ(result.message,
            "Cannot write file \"" + book.UnpackDir + "/" + c.file + "\". " + std::strerror(EFBIG));
  run->CleanUp();
  EXPECT_TRUE(Entries(dataDir).empty());
}

INSTANTIATE_TEST_SUITE_P(Books, FullDisk,
                         ::testing::Values(FullDiskCase{"Package", "storage.vlx", false},
                                           FullDiskCase{"AdvertBlock", "AdvBlock.ini", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- hostile books ------------------------------------------------------------

// A registry that counts what is written to it.
class WatchedRegistry : public vlx::MemoryRegistry {
public:
  // Counts calls, not changes: writing the same value again counts too. The base class still
  // stores the value, so it can be read back.
  void WriteString(const std::string& group, const std::string& key, const std::string& value) override {
    ++writes;
    MemoryRegistry::WriteString(group, key, value);
  }
  int writes = 0;
};

// What a start-up run in a child process tells.
struct ChildStart {
  int outcome = -1;  // a StartUpOutcome; -1 when the child died without a word
  bool packageAsBuilt = false;  // storage.vlx held the book's package, byte for byte
  int registryWrites = -1;
  std::string registryName;
  std::string message;
};

// Start-up and clean-up of the book in a child process whose files cannot
// grow past fileLimit: a write beyond it fails (EFBIG), so no larger file can
// ever appear, and a start-up that writes one shows by that error.
ChildStart StartInChild(const std::string& book, const std::string& dataDir, rlim_t fileLimit,
                        const std::string& package) {
  // The limit, the ignored signal and the choice of book stay in the child, so nothing has to be
  // put back in the parent. A crash there costs only the report. The report has one field to a
  // line, with the message last because it may itself hold line breaks.
  const std::string report = vlx::test::ReportFromChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both set; the child ends afterwards and has no need to raise them
    // again.
    const rlimit limit{fileLimit, fileLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    vlx::Payload::UseForSelf(book);
    WatchedRegistry registry;
    registry.WriteString(vlx::kNameGroup, vlx::kNameKey, "Reader");
    registry.WriteString("hostile", "Start", "p7");
    // Cleared after the two values above are put in, so that only writes made by the run itself
    // count.
    registry.writes = 0;
    vlx::BookSettings settings;
    BookRun run(settings, registry, dataDir);
    const vlx::run::StartUpResult result = run.StartUp();
    // The package is read only after a completed start, and before CleanUp, which removes it.
    const bool asBuilt = result.outcome == StartUpOutcome::Completed &&
                         vlx::test::ReadFileBytes(run.PackagePath()) == package;
    run.CleanUp();
    return std::to_string(int(result.outcome)) + "\n" + (asBuilt ? "1" : "0") + "\n" +
           std::to_string(registry.writes) + "\n" + registry.ReadString(vlx::kNameGroup, vlx::kNameKey) + "\n" +
           result.message;
  });
  ChildStart out;
  std::istringstream in(report);
  std::string line;
  // An empty report means the child died before it could answer; out then keeps its outcome of -1.
  if (!std::getline(in, line)) return out;
  out.outcome = std::stoi(line);
  std::getline(in, line);
  out.packageAsBuilt = line == "1";
  std::getline(in, line);
  out.registryWrites = std::stoi(line);
  std::getline(in, out.registryName);
  // Takes everything that is left, line breaks included, where getline would stop at the first.
  out.message.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return out;
}

class HostileBookStartUp : public StartUpTest, public ::testing::WithParamInterface<vlx::test::HostileBook> {};

// The start-up refuses a hostile book with the guard's own message, under a
// file size limit of 8 MiB that every bomb here is far beyond: it fails
// before it writes, not at the limit. Nothing of the reader's is touched,
// and the unpack folder goes.
TEST_P(HostileBookStartUp, FailsCleanlyBeforeWritingWhatTheBookCannotHold) {
  const vlx::test::HostileBook& c = GetParam();
  const std::string path = root + "/book";
  c.write(path);
  // The data folder exists before the run here, with a file of the reader's in it, so that the
  // test can tell whether a refused book harms what was there.
  ASSERT_EQ(::mkdir((root + "/data").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dataDir.c_str(), 0700), 0);
  const std::string notes = vlx::Utf8ToCp1251("Заметки читателя\r\n");
  WriteFileBytes(dataDir + "/hostile.txt", notes);

  // 8 << 20 is 8388608 bytes. The package passed along is compared only when start-up completes.
  const ChildStart start = StartInChild(path, dataDir, 8 << 20, vlx::test::SoundPackage());
  ASSERT_NE(start.outcome, -1) << "the start-up crashed";
  // An empty startUp marks a book that must start all the same and give the expected package byte
  // for byte. Otherwise it is the part of the message that has to appear.
  if (*c.startUp == '\0') {
    EXPECT_EQ(start.outcome, int(StartUpOutcome::Completed)) << start.message;
    EXPECT_TRUE(start.packageAsBuilt) << "storage.vlx is not the book's package";
  } else {
    EXPECT_EQ(start.outcome, int(StartUpOutcome::Failed));
    EXPECT_NE(start.message.find(c.startUp), std::string::npos) << start.message;
    // The text for EFBIG would show that writing had begun and was stopped by the limit, not by
    // the guard.
    EXPECT_EQ(start.message.find(std::strerror(EFBIG)), std::string::npos) << start.message;
  }
  EXPECT_EQ(start.registryWrites, 0);
  EXPECT_EQ(start.registryName, "Reader");
  // The notes are the only entry left, so the unpack folder is gone in both cases.
  EXPECT_EQ(Entries(dataDir), std::set<std::string>{"hostile.txt"});
  EXPECT_EQ(vlx::test::ReadFileBytes(dataDir + "/hostile.txt"), notes);
}

INSTANTIATE_TEST_SUITE_P(Books, HostileBookStartUp, ::testing::ValuesIn(vlx::test::HostileBooks()),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk with less room than the package: refused before a byte is written,
// for a stored package as for a deflated one.
TEST_F(StartUpTest, APackageLargerThanTheDiskIsRefusedBeforeWriting) {
  // The small disk is mounted where the data folder goes, while the sources and books stay outside
  // it and have room to be built.
  vlx::test::SmallDisk disk(root + "/data", 2 << 20);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (not root?)";
  BookSource src(root, "[Info]\r\n");
  // 3 MiB in one attachment makes the package larger than the disk's 2 MiB.
  WriteFileBytes(src.dir + "/package/Pdf.pdf", vlx::test::Pattern(3 << 20, 9));
  const std::string book = BuildBook(root, src);
  uint64_t packageSize = 0;
  std::string package;
  {
    vlx::Payload payload(book);
    for (const auto& e : payload.List())
      if (e.type == "DATA" && e.name == "storage") packageSize = e.size;
    package = payload.Read("DATA", "storage");
  }
  // Without this the disk might hold the package and the refusal would prove nothing.
  ASSERT_GT(packageSize, uint64_t(2) << 20);
  const std::string deflated = root + "/deflated";
  // The same package, deflated. Its unpacked size is what the message must give, so one expected
  // number serves both books.
  vlx::test::WriteBook(deflated, {vlx::test::DeflatedEntry("DATA/storage", package),
                                  vlx::test::DeflatedEntry("DATA/ADVBLOCK", "[Rebrand]\r\n")});
  for (const std::string& path : {book, deflated}) {
    SCOPED_TRACE(path);
    // There is no file size limit this time, so only the room on the disk can stop the start.
    const ChildStart start = StartInChild(path, dataDir, RLIM_INFINITY, package);
    EXPECT_EQ(start.outcome, int(StartUpOutcome::Failed));
    // The text ends at the comma because what follows depends on the disk.
    EXPECT_NE(start.message.find(std::string(std::strerror(ENOSPC)) + " (the package needs " +
                                 std::to_string(packageSize) + " bytes, "),
              std::string::npos)
        << start.message;
    EXPECT_NE(start.message.find("/storage.vlx\""), std::string::npos) << start.message;
    EXPECT_TRUE(Entries(dataDir).empty());
  }
}

// --- the unpack folder -----------------------------------------------------

class RunFolderTest : public ::testing::Test {
protected:
  void SetUp() override { parent = MakeTempDir(); }
  void TearDown() override { std::system(("rm -rf '" + parent + "'").c_str()); }
  std::string parent;
};

TEST_F(RunFolderTest, NeverUsesAnExistingFolderOrAPlantedLink) {
  // Numbers 7 and 8 are taken: a folder with a file of someone else's, and a
  // link to a folder elsewhere.
  ::mkdir((parent + "/.7temp").c_str(), 0755);
  WriteFileBytes(parent + "/.7temp/theirs", "x");
  const std::string elsewhere = parent + "/elsewhere";
  ::mkdir(elsewhere.c_str(), 0755);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (parent + "/.8temp").c_str()), 0);

  // The draws are fixed in advance: 7 and 8 must be turned down and 9 taken. Create may ask three
  // times and no more, as the array has no fourth number.
  int draws[] = {7, 8, 9};
  int i = 0;
  std::string error;
  auto folder = RunFolder::Create(parent, [&] { return draws[i++]; }, error);
  ASSERT_TRUE(folder) << error;
  EXPECT_EQ(folder->Path(), parent + "/.9temp");
  folder->Remove();
  EXPECT_FALSE(Exists(parent + "/.9temp"));
  // Turning a number down must not touch what is there: the other folder keeps its file, and
  // nothing is written through the link.
  EXPECT_EQ(Entries(parent + "/.7temp"), std::set<std::string>{"theirs"});
  EXPECT_TRUE(Entries(elsewhere).empty());
  EXPECT_TRUE(Exists(parent + "/.8temp"));
}

TEST_F(RunFolderTest, TwoRunsNeverShareAFolder) {
  std::string error;
  auto a = RunFolder::Create(parent, [] { return 5; }, error);
  // The second run draws 5, which the first still holds, and then 6.
  int n = 5;
  auto b = RunFolder::Create(parent, [&] { return n++; }, error);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->Path(), b->Path());
}

TEST_F(RunFolderTest, AbandonedFoldersGoLiveOnesStay) {
  std::string error;
  // The folder object holds the lock as long as it lives. A flock belongs to the open file and not
  // to the process, so the sweep below is refused it although it runs in the same process.
  auto live = RunFolder::Create(parent, [] { return 1; }, error);
  ASSERT_TRUE(live);
  WriteFileBytes(live->File("storage.vlx"), "live");

  // A run that crashed: its lock file is there but nobody holds it.
  const std::string crashed = parent + "/.2temp";
  ::mkdir(crashed.c_str(), 0700);
  WriteFileBytes(crashed + "/" + vlx::run::kRunLockName, "");
  WriteFileBytes(crashed + "/storage.vlx", "old");
  // A folder being made right now has no lock yet and is young.
  const std::string young = parent + "/.3temp";
  ::mkdir(young.c_str(), 0700);
  // Not one of ours at all.
  ::mkdir((parent + "/.4tempx").c_str(), 0700);
  // It has a free lock file like the crashed run's folder; only the x at the end of its name keeps
  // it from being swept.
  WriteFileBytes(parent + "/.4tempx/" + vlx::run::kRunLockName, "");

  // The return value is the number of folders removed, here .2temp alone.
  EXPECT_EQ(vlx::run::RemoveAbandonedRunFolders(parent), 1);
  EXPECT_FALSE(Exists(crashed));
  EXPECT_TRUE(Exists(live->File("storage.vlx")));
  EXPECT_TRUE(Exists(young));
  EXPECT_TRUE(Exists(parent + "/.4tempx"));
}

TEST_F(RunFolderTest, LockIsHeldForTheRunAndFreedWithTheFolder) {
  std::string error;
  auto folder = RunFolder::Create(parent, [] { return 42; }, error);
  ASSERT_TRUE(folder);
  // A second open has a lock of its own, so it conflicts with the folder's even within one
  // process. LOCK_NB makes the call below return at once instead of waiting.
  int fd = ::open(folder->File(vlx::run::kRunLockName).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  folder->Remove();
  EXPECT_TRUE(Entries(parent).empty());
}

// A folder made by a run that could not lock it carries the run's mark; the
// mark alone decides, even where locks work.
TEST_F(RunFolderTest, MarkedFoldersGoOnlyWhenTheirRunIsGone) {
  // A process that has ended, and its mark from while it ran.
  const pid_t child = ::fork();
  // The child only waits to be killed, so that it is surely alive while its mark is taken.
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  // Taken before the kill, since the start time can be had only while the process exists. The
  // waitpid below is needed as well: until then the dead child keeps its id as a zombie.
  const vlx::run::RunMark dead = vlx::run::RunMarkOf(child);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_EQ(dead.pid, child);
  // 0 stands for an unknown start time, which has cases of its own in the table.
  ASSERT_NE(dead.startTime, 0u);

  const vlx::run::RunMark me = vlx::run::RunMarkOf(::getpid());
  ASSERT_EQ(me.pid, ::getpid());
  // Takes the mark by value, so each case changes a copy, and me and dead stay as they were.
  auto with = [](vlx::run::RunMark m, auto change) {
    change(m);
    return m;
  };
  // A folder goes when its mark shows that the run is over: no such process, a start time that
  // differs even by 1, or another boot. It stays when that cannot be told, as with an id from
  // another namespace, even though that id is dead here. With no start time, the id alone decides.
  const struct {
    const char* name;
    vlx::run::RunMark mark;
    bool stays;
  } kCases[] = {
      {"alive", me, true},
      {"gone", dead, false},
      {"id taken by a later process", with(me, [](auto& m) { m.startTime += 1; }), false},
      {"machine booted since", with(me, [](auto& m) { m.bootId = "another-boot"; }), false},
      {"id of another namespace", with(dead, [](auto& m) { m.pidNamespace = "pid:[1]"; }), true},
      {"start time unknown, alive", with(me, [](auto& m) { m.startTime = 0; }), true},
      {"start time unknown, gone", with(dead, [](auto& m) { m.startTime = 0; }), false},
  };
  int n = 100;
  for (const auto& c : kCases) {
    const std::string dir = parent + "/." + std::to_string(n++) + "temp";
    ::mkdir(dir.c_str(), 0700);
    // Nobody holds a lock on any of these files, so a folder that stays does so because of its
    // mark.
    WriteFileBytes(dir + "/" + vlx::run::kRunLockName, vlx::run::FormatRunMark(c.mark));
    WriteFileBytes(dir + "/storage.vlx", "x");
    EXPECT_EQ(vlx::run::ParseRunMark(vlx::run::FormatRunMark(c.mark)).startTime, c.mark.startTime) << c.name;
  }
  vlx::run::RemoveAbandonedRunFolders(parent);
  // Counts from 100 again in the same order, so that each case finds its own folder: the first is
  // .100temp, the last .106temp.
  n = 100;
  for (const auto& c : kCases)
    EXPECT_EQ(Exists(parent + "/." + std::to_string(n++) + "temp/storage.vlx"), c.stays) << c.name;
}

// --- a file system without locks (run with the flock shim) ------------------

class WithoutLocks : public StartUpTest {
protected:
  // Tries a lock on the test's own folder. If it is refused, the test runs; if it is granted, the
  // test is skipped, or fails when VLX_EXPECT_NO_LOCKS says that the shim should be there. Without
  // that failure, a shim that did not load would pass as a skip.
  void SetUp() override {
    StartUpTest::SetUp();
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    const bool locks = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    if (!locks) return;
    if (std::getenv("VLX_EXPECT_NO_LOCKS")) FAIL() << "the flock shim is not loaded";
    GTEST_SKIP() << "locks work here; the shim's run covers this";
  }
  // The shim reads the variable at every call, so one left set would reach the next test's trial
  // lock.
  void TearDown() override {
    ::unsetenv("VLX_FLOCK_ERRNO");
    StartUpTest::TearDown();
  }
};

TEST_F(WithoutLocks, StartUpGoesOnInOneMarkedFolder) {
  // Both errors mean that the file system has no locks. Both turns share one root, so the first
  // must leave the data folder empty for the count below.
  for (const char* error : {"ENOLCK", "EINVAL"}) {
    SCOPED_TRACE(error);
    ::setenv("VLX_FLOCK_ERRNO", error, 1);
    auto run = Start("[Info]\r\nPhoto=1\r\n");
    ASSERT_EQ(result.outcome, StartUpOutcome::Completed) << result.message;
    // The package opened too: the identifier and the photo came out of it.
    EXPECT_EQ(book.BookId, "startup-test-book");
    // The .lock file is there although it could not be locked: it carries the mark.
    EXPECT_EQ(Entries(book.UnpackDir), (std::set<std::string>{".lock", "storage.vlx", "author.jpg"}));
    // One entry means that no folder was made and given up on the way.
    EXPECT_EQ(Entries(dataDir).size(), 1u);
    ASSERT_TRUE(run->Folder()->Marked());
    std::ifstream lock(book.UnpackDir + "/" + vlx::run::kRunLockName);
    const std::string mark((std::istreambuf_iterator<char>(lock)), std::istreambuf_iterator<char>());
    EXPECT_EQ(vlx::run::ParseRunMark(mark).pid, ::getpid()) << mark;
    // A later start's sweep leaves the folder of a live run alone.
    EXPECT_EQ(vlx::run::RemoveAbandonedRunFolders(dataDir), 0);
    EXPECT_TRUE(Exists(book.UnpackDir + "/storage.vlx"));
    run->CleanUp();
    EXPECT_TRUE(Entries(dataDir).empty());
  }
}

TEST_F(WithoutLocks, AFailedDrawLeavesNothingBehind) {
  // Another failure than "no locks here": the start fails, naming it.
  ::setenv("VLX_FLOCK_ERRNO", "EIO", 1);
  const std::string parent = root + "/data";
  ::mkdir(parent.c_str(), 0700);
  // The draws would go on to 8, 9 and so forth; the error has to name .7temp, so Create stops at
  // the first folder instead of trying others.
  int n = 7;
  std::string error;
  auto folder = RunFolder::Create(parent, [&] { return n++; }, error);
  EXPECT_FALSE(folder);
  EXPECT_NE(error.find("/.7temp/.lock"), std::string::npos) << error;
  EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
  EXPECT_TRUE(Entries(parent).empty());
}

TEST_F(WithoutLocks, UnmarkedFoldersGoOnlyWhenOld) {
  ::mkdir((root + "/data").c_str(), 0700);
  const std::string parent = root + "/data";
  for (const char* n : {"/.1temp", "/.2temp"}) {
    ::mkdir((parent + n).c_str(), 0700);
    // Written before the time is set below, because a new file in a folder moves the folder's own
    // modification time to now.
    WriteFileBytes(parent + n + "/" + vlx::run::kRunLockName, "");
  }
  // .2temp was made an hour ago and never marked: its run died.
  const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  // Only the folder is set back by 3600 seconds; the lock file inside keeps its present time, so
  // it is the folder's age that counts.
  ASSERT_EQ(::utimensat(AT_FDCWD, (parent + "/.2temp").c_str(), hourAgo, 0), 0);
  EXPECT_EQ(vlx::run::RemoveAbandonedRunFolders(parent), 1);
  EXPECT_EQ(Entries(parent), std::set<std::string>{".1temp"});
}

// An absolute XDG_DATA_HOME wins; otherwise the path is made from HOME.
TEST(DataDirectory, FollowsXdgDataHomeElseHome) {
  const char* savedXdg = std::getenv("XDG_DATA_HOME");
  // Copied at once, since setenv may do away with the string that getenv pointed to. Afterwards
  // savedXdg only tells whether the variable was set.
  const std::string saved = savedXdg ? savedXdg : "";
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(vlx::run::DataDirectory(), "/x/data/vellumex");
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(vlx::run::DataDirectory(), "/home/u/.local/share/vellumex");
  // A variable that was unset is unset again, not set to an empty string.
  if (savedXdg) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
