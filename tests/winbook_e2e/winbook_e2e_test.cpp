// A book of the Windows program, made here from the sample book (resources in
// the neutral language, in Russian, and in both), converted by vlxbook and
// opened by the reader as a reader opens it: the book keeps the Windows
// book's identifier, so the bookmark stored under it opens its page.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "../tools/winbook_util.h"

namespace vlx {
namespace {

using namespace std::chrono_literals;
using tooltest::ExampleWinBook;
using tooltest::kTool;
using tooltest::Quote;
using tooltest::Result;
using tooltest::Sh;

const std::string kReader = std::string(VLX_BINARY_DIR) + "/app/vellumex-book";

// The screen's text as tesseract reads it.
std::string ScreenText(const std::string& dir) {
  const std::string shot = dir + "/screen.png";
  Sh("import -window root " + Quote(shot) + " 2>/dev/null");
  return Sh("tesseract " + Quote(shot) + " - -l rus --psm 3 2>/dev/null").out;
}

class WinBookE2E : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlx-winbook-e2e-XXXXXX";
    root = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    Sh("rm -rf " + Quote(root));
  }

  // Starts the book with a home of its own, where a name and a bookmark
  // under the book's identifier are stored.
  void Start(const std::string& book, const std::string& home, const std::string& id, const std::string& page) {
    ::mkdir(home.c_str(), 0700);
    ::mkdir((home + "/config").c_str(), 0700);
    ::mkdir((home + "/config/Vellumex").c_str(), 0700);
    std::ofstream(home + "/config/Vellumex/Vellumex.conf")
        << "[Name]\nValue=Tester\n\n[" << id << "]\nStart=" << page << "\n";
    pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
      ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
      ::unsetenv("QT_QPA_PLATFORM");
      ::execl(book.c_str(), book.c_str(), nullptr);
      ::_exit(127);
    }
  }
  void Stop() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }

  std::string root;
  pid_t pid = -1;
};

TEST_F(WinBookE2E, AConvertedBookOpensAtItsBookmark) {
  VLX_NEED_WINBOOK_TOOLS();
  if (Sh("command -v tesseract >/dev/null && command -v import >/dev/null").status != 0)
    GTEST_SKIP() << "tesseract or ImageMagick missing";
  const struct {
    const char *name, *example, *args, *id, *page, *heading, *word;
  } cases[] = {
      {"neutral", "sample", "--arch i686 --languages 0 --icon-kind png", "vlx-sample-0001", "P3", "Глава 3",
       "Иллюстрации"},
      {"russian", "sample", "--arch x86_64 --languages 1049", "vlx-sample-0001", "P3", "Глава 3",
       "Иллюстрации"},
      {"both", "sample", "--arch i686 --languages 0,1049 --icon-kind bmp32", "vlx-sample-0001", "P3", "Глава 3",
       "Иллюстрации"},
      {"flash", "flashbook", "--arch x86_64 --languages 0,1049", "vlx-flash-0001", "P2", "Часть 2", "ролик"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root + "/" + c.name;
    ::mkdir(dir.c_str(), 0755);
    const std::string win = ExampleWinBook(c.example, dir, c.args);
    const std::string book = dir + "/Book";
    const Result r = Sh(kTool + " convert " + Quote(win) + " -o " + Quote(book) + " --reader " + Quote(kReader));
    ASSERT_EQ(r.status, 0) << r.err;
    Start(book, dir + "/home", c.id, c.page);
    std::string text;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      text = ScreenText(dir);
      if (text.find(c.heading) != std::string::npos) break;
      std::this_thread::sleep_for(500ms);
    }
    EXPECT_NE(text.find(c.heading), std::string::npos) << text;
    EXPECT_NE(text.find(c.word), std::string::npos) << text;
    Stop();
  }
}

}  // namespace
}  // namespace vlx
