// Real books run as readers run them: a process under X with its own home.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace {

using namespace std::chrono_literals;

const std::string kSampleBook = std::string(VLX_BINARY_DIR) + "/examples/SampleBook";
const std::string kFlashBook = std::string(VLX_BINARY_DIR) + "/examples/FlashBook";
// What a run leaves in the data folder: the book's notes file.
const std::string kSampleNotes = "vlx-sample-0001.txt";
const std::string kFlashNotes = "vlx-flash-0001.txt";

using vlx::test::Entries;
using vlx::test::Output;
using vlx::test::RunFolders;

class ReaderProcess {
public:
  // args: the command line after the program's name; env: NAME=VALUE set,
  // or NAME unset, on top of the test's own.
  ReaderProcess(const std::string& book, const std::string& home, const std::vector<std::string>& args = {},
                const std::vector<std::string>& env = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      vlx::test::TakeReaderEnvironment(home);
      for (const std::string& e : env) {
        if (e.find('=') == std::string::npos) ::unsetenv(e.c_str());
        else ::putenv(const_cast<char*>(e.c_str()));
      }
      // A stored name keeps the name window from asking.
      ::mkdir((home + "/config").c_str(), 0700);
      ::mkdir((home + "/config/Vellumex").c_str(), 0700);
      std::ofstream(home + "/config/Vellumex/Vellumex.conf") << "[Name]\nValue=Tester\n";
      std::vector<char*> argv{const_cast<char*>(book.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(book.c_str(), argv.data());
      ::_exit(127);
    }
  }
  pid_t Pid() const { return pid_; }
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

// Whether a window of the process is on the screen within the limit.
bool WindowShown(pid_t pid, int seconds) {
  // Asked again and again rather than with --sync: xdotool gives up at once
  // when a window it looks at goes away meanwhile, as short-lived windows of
  // a starting web engine do.
  const std::string cmd = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (!Output(cmd).empty()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Whether a window of the process with that title is on the screen within
// the limit.
bool WindowTitled(pid_t pid, const std::string& title, std::chrono::seconds limit) {
  const std::string cmd = "for w in $(xdotool search --onlyvisible --pid " + std::to_string(pid) +
                          " 2>/dev/null); do xdotool getwindowname $w; done";
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (("\n" + Output(cmd)).find("\n" + title + "\n") != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// A local TCP port nobody listens on right now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool Listens(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The live processes running the file at path (named by its bytes).
std::vector<pid_t> ProcessesOf(const std::string& path) {
  std::vector<pid_t> pids;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      const std::string proc = std::string("/proc/") + e->d_name;
      char buf[4096];
      const ssize_t n = ::readlink((proc + "/exe").c_str(), buf, sizeof buf);
      if (n <= 0 || std::string(buf, size_t(n)) != path) continue;
      std::ifstream stat(proc + "/stat");
      const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const size_t close = text.rfind(')');
      if (close != std::string::npos && text.compare(close, 3, ") Z") == 0) continue;  // ended, not reaped
      pids.push_back(pid);
    }
    ::closedir(d);
  }
  return pids;
}

// The colour of one pixel of the screen, as "#RRGGBB".
std::string ScreenPixel(const std::string& dir, int x, int y) {
  const std::string shot = dir + "/screen.png";
  std::system(("import -window root '" + shot + "' 2>/dev/null").c_str());
  const std::string out = Output("convert '" + shot + "' -crop 1x1+" + std::to_string(x) + "+" +
                                 std::to_string(y) + " -depth 8 txt:- 2>/dev/null");
  const size_t hash = out.find('#', out.find('\n'));
  return hash == std::string::npos ? std::string() : out.substr(hash, 7);
}

class LifecycleE2E : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlx-e2e-XXXXXX";
    home = ::mkdtemp(tmpl);
    dataDir = home + "/data/vellumex";
  }
  void TearDown() override { std::system(("rm -rf '" + home + "'").c_str()); }

  // A book of one page with the given settings.ini, built by vlxbook
  // around the reader; its path.
  std::string BuildBook(const std::string& settings) {
    const std::string src = home + "/src";
    for (const char* sub : {"", "/pages", "/package"}) ::mkdir((src + sub).c_str(), 0755);
    std::ofstream(src + "/pages/P1.htm") << "<html><body>P1</body></html>\r\n";
    std::ofstream(src + "/bookid.txt") << "e2e-book\n";
    std::ofstream(src + "/package/settings.ini") << settings;
    std::ofstream(src + "/advblock.ini") << "[Rebrand]\r\nZagolovok=z\r\n";
    const std::string book = home + "/Book";
    const std::string cmd = std::string(VLX_BINARY_DIR) + "/tools/vlxbook/vlxbook build '" + src + "' -o '" +
                            book + "' --reader '" + VLX_BINARY_DIR + "/app/vellumex-book' --allow-incomplete";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    return book;
  }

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
  EXPECT_EQ(RunFolders(dataDir), std::set<std::string>{mine.substr(dataDir.size() + 1)});
  next.Signal(SIGTERM);
  EXPECT_EQ(next.Wait(60s), 0);
}

// On a file system where flock fails, the reader runs all the same: its
// folder carries its mark instead of a held lock, and goes when it ends.
TEST_F(LifecycleE2E, RunsWhereLocksFail) {
  ReaderProcess reader(kSampleBook, home, {}, {std::string("LD_PRELOAD=") + VLX_FLOCK_SHIM});
  const std::string folder = WaitForUnpackFolder(dataDir, 6, 60s);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(RunFolders(dataDir).size(), 1u);
  std::ifstream lock(folder + "/.lock");
  std::string word, pid;
  lock >> word >> pid;
  EXPECT_EQ(word + " " + pid, "pid " + std::to_string(reader.Pid()));
  ASSERT_TRUE(WindowShown(reader.Pid(), 60));
  reader.Signal(SIGTERM);
  EXPECT_EQ(reader.Wait(60s), 0);
  EXPECT_EQ(Entries(dataDir), std::set<std::string>{kSampleNotes});
}

// The greeting window is shown without being modal; closing the main window
// ends the run all the same, and with it the greeting window.
TEST_F(LifecycleE2E, ClosingTheMainWindowEndsTheRunWhileTheGreetingIsOpen) {
  ReaderProcess reader(kFlashBook, home);
  ASSERT_TRUE(WindowShown(reader.Pid(), 60));
  ASSERT_FALSE(WaitForUnpackFolder(dataDir, 2, 60s).empty());
  const std::string windows = "xdotool search --onlyvisible --pid " + std::to_string(reader.Pid()) + " | wc -l";
  const int before = std::atoi(Output(windows).c_str());
  // The greeting's button heads the flash book's tool bar: 101 pixels down
  // the left panel (below the 2-pixel frame and the 47-pixel top panel).
  std::system("xdotool mousemove 31 174 click 1");
  for (int i = 0; i < 100 && std::atoi(Output(windows).c_str()) <= before; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_GT(std::atoi(Output(windows).c_str()), before) << "the greeting window did not open";
  // The main window's close button, 40 pixels from its right edge.
  std::system("xdotool mousemove 1257 20 click 1");
  EXPECT_EQ(reader.Wait(20s), 0);
  EXPECT_TRUE(RunFolders(dataDir).empty());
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
  EXPECT_TRUE(RunFolders(dataDir).empty());
}

// Qt's and the web engine's own options on the command line change nothing:
// no style sheet, no remote debugging port open to every local process.
TEST_F(LifecycleE2E, TheCommandLineIsNotRead) {
  const std::string sheet = home + "/magenta.qss";
  std::ofstream(sheet) << "* { background: #ff00ff; }\n";
  const int port = FreePort();
  ReaderProcess reader(kSampleBook, home,
                       {"-stylesheet", sheet, "-reverse", "--webEngineArgs",
                        "--remote-debugging-port=" + std::to_string(port)},
                       // The engine reads its switches from the command line
                       // only when the environment gives none.
                       {"QTWEBENGINE_CHROMIUM_FLAGS"});
  ASSERT_TRUE(WindowShown(reader.Pid(), 60));
  // The engine opens a debugging port while it starts, before any window.
  EXPECT_FALSE(Listens(port));
  // The top panel is painted in the book's col1 ($00704214), not the sheet's.
  std::string pixel;
  for (int i = 0; i < 40 && pixel != "#144270"; ++i) {
    pixel = ScreenPixel(home, 600, 5);
    if (pixel != "#144270") std::this_thread::sleep_for(250ms);
  }
  EXPECT_EQ(pixel, "#144270");
  reader.Signal(SIGTERM);
  EXPECT_EQ(reader.Wait(60s), 0);
}

// The reader alone, started from the PATH, says what it is and how a book is
// made, on standard error and in a box, and ends with a failure.
TEST_F(LifecycleE2E, TheReaderWithoutABookSaysWhatItIs) {
  const std::string reader = std::string(VLX_BINARY_DIR) + "/app/vellumex-book";
  const std::string said = std::string("Это программа чтения Vellumex Book, и книги в ней нет.\n"
                                       "Книга собирается командой vlxbook build ПАПКА -o КНИГА и открывается как "
                                       "программа: ./КНИГА\n\n"
                                       "This is the Vellumex Book reader, and it carries no book.\n"
                                       "A book is made with vlxbook build SRC -o BOOK and opened as a program: ./BOOK\n");
  // No display: standard error alone.
  const int rc = std::system(("cd '" + home + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME='" + home +
                              "' PATH=" + VLX_BINARY_DIR + "/app:/usr/bin:/bin vellumex-book 2>err </dev/null")
                                 .c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_EQ(vlx::test::ReadFileBytes(home + "/err"), "vellumex-book: " + said);
  EXPECT_FALSE(vlx::test::Exists(dataDir)) << "nothing unpacked";

  // A display: the box too, with the reader's title; its button ends it.
  ReaderProcess bare(reader, home);
  ASSERT_TRUE(WindowTitled(bare.Pid(), "Vellumex Book", 60s));
  std::this_thread::sleep_for(500ms);  // drawn
  const std::string box = Output("xdotool search --onlyvisible --pid " + std::to_string(bare.Pid()) + " | head -n 1");
  const std::string shot = home + "/box.png";
  vlx::test::Run("import -window " + box.substr(0, box.find('\n')) + " '" + shot + "' 2>/dev/null && convert '" + shot +
                 "' -scale 300% '" + shot + "'");
  std::string text;
  for (char c : Output("tesseract '" + shot + "' - -l rus+eng --psm 6 2>/dev/null")) text += c == '\n' ? ' ' : c;
  EXPECT_NE(text.find("книги в ней нет"), std::string::npos) << text;
  EXPECT_NE(text.find("book build SRC -o BOOK"), std::string::npos) << text;
  vlx::test::Run("xdotool key --clearmodifiers Return");
  EXPECT_EQ(bare.Wait(30s), 1);
  EXPECT_FALSE(vlx::test::Exists(dataDir)) << "nothing unpacked";
}

// The engine's settings still come from the environment.
TEST_F(LifecycleE2E, TheEnginesSettingsComeFromTheEnvironment) {
  const int port = FreePort();
  ReaderProcess reader(kFlashBook, home, {},
                       {"QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --remote-debugging-port=" + std::to_string(port)});
  ASSERT_TRUE(WindowShown(reader.Pid(), 60));
  EXPECT_TRUE(Listens(port));
  reader.Signal(SIGTERM);
  EXPECT_EQ(reader.Wait(60s), 0);
}

// A modal box of the show sequence runs before the event loop: one signal
// while it is open still ends the run, at once and through the clean-up.
TEST_F(LifecycleE2E, SignalWhileTheShowSequencesBoxIsOpenEndsTheRun) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    // col1 does not convert: the show sequence stops with the error box.
    const std::string book = BuildBook("[Colors]\r\ncol1=NotAColour\r\n[Info]\r\nProektName=Hostile\r\n");
    ReaderProcess reader(book, home);
    // The box is titled with the book's name alone.
    ASSERT_TRUE(WindowTitled(reader.Pid(), "Hostile", 60s));
    ASSERT_EQ(Entries(dataDir).size(), 1u);
    reader.Signal(signal);
    EXPECT_EQ(reader.Wait(2s), 0);
    EXPECT_TRUE(Entries(dataDir).empty());
  }
}

// A book in a folder whose name is no UTF-8 keeps its path as the file
// system's bytes: the second press of the web-site button starts the very
// file again, and the run that pressed it ends through the clean-up.
TEST_F(LifecycleE2E, BookInAFolderWhoseNameIsNotUtf8RestartsItself) {
  const std::string dir = home + "/\xFF\xFE \xD0\xBA\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB8";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const std::string book = dir + "/Book";
  {
    std::ifstream from(kSampleBook, std::ios::binary);
    std::ofstream to(book, std::ios::binary);
    to << from.rdbuf();
  }
  ASSERT_EQ(::chmod(book.c_str(), 0755), 0);
  const size_t kFiles = 6;  // the sample book's: .lock, storage.vlx, author.jpg and three attachments
  // A new instance is no child of ours: it goes however the test ends.
  struct KillLeftOvers {
    std::string book;
    ~KillLeftOvers() {
      for (pid_t pid : ProcessesOf(book)) ::kill(pid, SIGKILL);
    }
  } leftOvers{book};

  ReaderProcess reader(book, home);
  ASSERT_TRUE(WindowShown(reader.Pid(), 60));
  const std::string first = WaitForUnpackFolder(dataDir, kFiles, 60s);
  ASSERT_FALSE(first.empty());
  // The web-site button: the sample book shows every tool-bar button, so it
  // lies 381 pixels down the left panel (below the 2-pixel frame and the
  // 47-pixel top panel), 5 in; 49 pixels square.
  for (int press = 0; press < 2; ++press) {
    std::system("xdotool mousemove 31 454 click 1");
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_EQ(reader.Wait(60s), 0);

  std::vector<pid_t> again;
  for (int i = 0; i < 600 && again.empty(); ++i) {
    again = ProcessesOf(book);
    if (again.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(again.size(), 1u) << "the book did not start again";
  const std::string second = WaitForUnpackFolder(dataDir, kFiles, 60s);
  EXPECT_FALSE(second.empty());
  ::kill(again[0], SIGTERM);
  for (int i = 0; i < 600 && !ProcessesOf(book).empty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(ProcessesOf(book).empty());
  EXPECT_EQ(Entries(dataDir), std::set<std::string>{kSampleNotes});
}

}  // namespace
