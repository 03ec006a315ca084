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

  // Starts the book with a home of its own, where a name and the bookmark of
  // the sample's identifier are stored.
  void Start(const std::string& book, const std::string& home) {
    ::mkdir(home.c_str(), 0700);
    ::mkdir((home + "/config").c_str(), 0700);
    ::mkdir((home + "/config/Vellumex").c_str(), 0700);
    std::ofstream(home + "/config/Vellumex/Vellumex.conf") << "[Name]\nValue=Tester\n\n[vlx-sample-0001]\nStart=P3\n";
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
    const char *name, *args;
  } cases[] = {
      {"neutral", "--arch i686 --languages 0 --icon-kind png"},
      {"russian", "--arch x86_64 --languages 1049"},
      {"both", "--arch i686 --languages 0,1049 --icon-kind bmp32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root + "/" + c.name;
    ::mkdir(dir.c_str(), 0755);
    const std::string win = ExampleWinBook("sample", dir, c.args);
    const std::string book = dir + "/Book";
    const Result r = Sh(kTool + " convert " + Quote(win) + " -o " + Quote(book) + " --reader " + Quote(kReader));
    ASSERT_EQ(r.status, 0) << r.err;
    Start(book, dir + "/home");
    std::string text;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      text = ScreenText(dir);
      if (text.find("Глава 3") != std::string::npos) break;
      std::this_thread::sleep_for(500ms);
    }
    EXPECT_NE(text.find("Глава 3"), std::string::npos) << text;
    EXPECT_NE(text.find("Иллюстрации"), std::string::npos) << text;
    Stop();
  }
}

}  // namespace
}  // namespace vlx
