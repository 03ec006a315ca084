// The launcher's message window on an X server: Russian, readable, with the
// English text beneath, drawn with Xft or with the server's own fonts; where
// no font can draw Cyrillic, the English text alone. Read off the screen
// with tesseract.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace {

// Where the first of words stands in text, when more than half of them are
// there; npos otherwise.
size_t FirstOfMost(const std::string& text, const std::vector<std::string>& words) {
  size_t found = 0, first = std::string::npos;
  for (const std::string& w : words) {
    const size_t at = text.find(w);
    if (at == std::string::npos) continue;
    ++found;
    first = std::min(first, at);
  }
  return found * 2 > words.size() ? first : std::string::npos;
}

using namespace std::chrono_literals;
using vlx::test::Output;


const std::string kLauncher = std::string(VLX_BINARY_DIR) + "/tools/launcher/vellumex-launcher";
// A libXft.so.2 without Xft's functions: the window falls back to the
// server's fonts.
const std::string kNoXft = VLX_NO_XFT_DIR;

// The launcher alone carries no runtime: it says so in its window.
class MessageWindow : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlx-message-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    vlx::test::Run("rm -rf '" + dir + "'");
  }

  void Start(const std::string& display, bool xft) {
    pid = ::fork();
    if (pid == 0) {
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("HOME", dir.c_str(), 1);
      if (!xft) ::setenv("LD_LIBRARY_PATH", kNoXft.c_str(), 1);
      ::freopen("/dev/null", "w", stderr);
      ::execl(kLauncher.c_str(), kLauncher.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // The window's id, once it shows.
  std::string Window(const std::string& display) {
    for (int i = 0; i < 100; ++i) {
      const std::string id = Output("DISPLAY=" + display + " xdotool search --onlyvisible --name '^Vellumex Book$' "
                                    "2>/dev/null | head -n 1");
      if (!id.empty()) return id.substr(0, id.find('\n'));
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }
  // What the window shows, enlarged for the OCR; lines joined by spaces.
  std::string Text(const std::string& display, const std::string& window, const std::string& languages) {
    std::this_thread::sleep_for(300ms);  // drawn
    const std::string shot = dir + "/window.png";
    vlx::test::Run("DISPLAY=" + display + " import -window " + window + " '" + shot + "' 2>/dev/null");
    vlx::test::Run("convert '" + shot + "' -scale 300% '" + shot + "'");
    std::string text;
    for (char c : Output("tesseract '" + shot + "' - -l " + languages + " --psm 6 2>/dev/null")) {
      const bool blank = c == ' ' || c == '\n' || c == '\t';
      if (!blank) text += c;
      else if (!text.empty() && text.back() != ' ') text += ' ';
    }
    return text;
  }
  // Return closes it; the launcher ends with 1.
  int Close(const std::string& display, const std::string& window) {
    vlx::test::Run("DISPLAY=" + display + " xdotool windowfocus --sync " + window + " key Return 2>/dev/null");
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(100ms);
    }
    return -1;
  }

  std::string dir;
  pid_t pid = -1, server = -1;
};

TEST_F(MessageWindow, SaysItInRussianWithTheEnglishBeneath) {
  const std::string display = std::getenv("DISPLAY");
  for (bool xft : {true, false}) {
    SCOPED_TRACE(xft ? "Xft" : "the server's fonts");
    Start(display, xft);
    const std::string window = Window(display);
    ASSERT_FALSE(window.empty()) << "no message window";
    const std::string text = Text(display, window, "rus+eng");
    // The OCR misreads a letter here and there in the server's bitmap
    // fonts: most of the words of each language are enough.
    const size_t russian = FirstOfMost(text, {"программных", "файлов", "отдельная", "неполная", "скопирована"});
    const size_t english = FirstOfMost(text, {"runtime", "standalone", "incomplete", "downloaded"});
    EXPECT_NE(russian, std::string::npos) << text;
    EXPECT_NE(english, std::string::npos) << text;
    EXPECT_LT(russian, english) << text;
    EXPECT_EQ(Close(display, window), 1);
  }
}

TEST_F(MessageWindow, WithoutAFontForCyrillicSaysItInEnglish) {
  // An X server with its built-in fonts only, and no Xft.
  const std::string fifo = dir + "/display";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  server = ::fork();
  if (server == 0) {
    ::freopen("/dev/null", "w", stderr);
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    const std::string fdText = std::to_string(fd);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1024x768x24", "-fp", "built-ins",
             "-nolisten", "tcp", "-auth", "/dev/null", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string number = Output("timeout 30 head -n 1 '" + fifo + "'");
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  const std::string display = ":" + number.substr(0, number.find('\n'));
  Start(display, false);
  const std::string window = Window(display);
  ASSERT_FALSE(window.empty()) << "no message window";
  EXPECT_NE(Text(display, window, "eng").find("this is not a standalone book, or it is incomplete"), std::string::npos);
  const std::string text = Text(display, window, "rus+eng");
  EXPECT_EQ(text.find("программных"), std::string::npos) << text;
  EXPECT_EQ(text.find("отдельная"), std::string::npos) << text;
  EXPECT_EQ(Close(display, window), 1);
}

}  // namespace
