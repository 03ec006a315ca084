// Real books run as readers run them: a process under X with its own home.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string kSampleBook = std::string(VLX_BINARY_DIR) + "/examples/SampleBook";
const std::string kFlashBook = std::string(VLX_BINARY_DIR) + "/examples/FlashBook";
// What a run leaves in the data folder: the book's notes file.
const std::string kSampleNotes = "vlx-sample-0001.txt";
const std::string kFlashNotes = "vlx-flash-0001.txt";

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

class ReaderProcess {
public:
  ReaderProcess(const std::string& book, const std::string& home) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
      ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
      ::unsetenv("QT_QPA_PLATFORM");
      // A stored name keeps the name window from asking.
      ::mkdir((home + "/config").c_str(), 0700);
      ::mkdir((home + "/config/Vellumex").c_str(), 0700);
      std::ofstream(home + "/config/Vellumex/Vellumex.conf") << "[Name]\nValue=Tester\n";
      ::execl(book.c_str(), book.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~ReaderProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  // The exit status, or -1 when it did not end in time.
  int Wait(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

// The run's folder once start-up has unpacked what the book needs (a
// folder other than `besides`, which may still be there).
std::string WaitForUnpackFolder(const std::string& dataDir, size_t files, std::chrono::seconds limit,
                                const std::string& besides = "") {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    for (const std::string& n : Entries(dataDir)) {
      const std::string dir = dataDir + "/" + n;
      if (dir != besides && n.size() > 5 && n[0] == '.' && n.compare(n.size() - 4, 4, "temp") == 0 &&
          Entries(dir).size() >= files)
        return dir;
    }
    std::this_thread::sleep_for(50ms);
  }
  return {};
}

class LifecycleE2E : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlx-e2e-XXXXXX";
    home = ::mkdtemp(tmpl);
    dataDir = home + "/data/vellumex";
  }
  void TearDown() override { std::system(("rm -rf '" + home + "'").c_str()); }
  std::string home, dataDir;
};

struct SignalCase {
  const char* book;
  int signal;
  std::set<std::string> files;
  std::string notes;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.book << "/" << c.signal; }

class EndedBySignal : public LifecycleE2E, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EndedBySignal, UnpacksTheBooksFilesAndRemovesThemWhenTheRunEnds) {
  const SignalCase& c = GetParam();
  ReaderProcess reader(std::string(VLX_BINARY_DIR) + "/examples/" + c.book, home);
  const std::string folder = WaitForUnpackFolder(dataDir, c.files.size(), 60s);
  ASSERT_FALSE(folder.empty()) << "no unpack folder appeared";
  std::this_thread::sleep_for(500ms);  // start-up has finished deleting its INI files
  EXPECT_EQ(Entries(folder), c.files);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  reader.Signal(c.signal);
  EXPECT_EQ(reader.Wait(60s), 0);
  EXPECT_EQ(Entries(dataDir), std::set<std::string>{c.notes});
}

INSTANTIATE_TEST_SUITE_P(
    Books, EndedBySignal,
    ::testing::Values(
        SignalCase{"SampleBook", SIGTERM, {".lock", "storage.vlx", "author.jpg", "word.doc", "excel.xls", "pdf.pdf"}, kSampleNotes},
        SignalCase{"FlashBook", SIGHUP, {".lock", "storage.vlx"}, kFlashNotes},
        SignalCase{"SampleBook", SIGINT, {".lock", "storage.vlx", "author.jpg", "word.doc", "excel.xls", "pdf.pdf"}, kSampleNotes}),
    [](const auto& info) {
      return std::string(info.param.book) + "_" + std::to_string(info.param.signal);
    });

TEST_F(LifecycleE2E, FolderOfACrashedRunIsRemovedByTheNextStart) {
  std::string crashed;
  {
    ReaderProcess reader(kFlashBook, home);
    crashed = WaitForUnpackFolder(dataDir, 2, 60s);
    ASSERT_FALSE(crashed.empty());
    reader.Signal(SIGKILL);
    reader.Wait(30s);
  }
  ASSERT_FALSE(Entries(crashed).empty());  // a kill leaves it behind
  ReaderProcess next(kFlashBook, home);
  // The new run removes the old folder before it makes its own (which may
  // even get the same number).
  std::string mine = WaitForUnpackFolder(dataDir, 2, 60s, crashed);
  if (mine.empty()) mine = WaitForUnpackFolder(dataDir, 2, 5s);
  ASSERT_FALSE(mine.empty());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Entries(dataDir), (std::set<std::string>{mine.substr(dataDir.size() + 1), kFlashNotes}));
  next.Signal(SIGTERM);
  EXPECT_EQ(next.Wait(60s), 0);
}

TEST_F(LifecycleE2E, TwoRunsOfOneBookKeepApart) {
  ReaderProcess first(kFlashBook, home);
  const std::string a = WaitForUnpackFolder(dataDir, 2, 60s);
  ASSERT_FALSE(a.empty());
  ReaderProcess second(kFlashBook, home);
  const std::string b = WaitForUnpackFolder(dataDir, 2, 60s, a);
  ASSERT_FALSE(b.empty());
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(60s), 0);
  EXPECT_EQ(Entries(b).count("storage.vlx"), 1u);  // the second run's files are untouched
  second.Signal(SIGTERM);
  EXPECT_EQ(second.Wait(60s), 0);
  EXPECT_EQ(Entries(dataDir), std::set<std::string>{kFlashNotes});
}

}  // namespace
