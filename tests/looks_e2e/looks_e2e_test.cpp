// What a reader of the sample book sees of the windows themselves, as a
// real process under X with a window manager: the main window titled with
// the book's title (the task bar's text), every other window exactly with
// its own caption, and every flat button keeping its colours and
// caption under the mouse. Driven with xdotool, the screen read back with
// ImageMagick.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace {

using namespace std::chrono_literals;
using vlx::test::Output;

const std::string kBook = std::string(VLX_BINARY_DIR) + "/examples/SampleBook";

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// A window's title as the window manager reads it: WM_NAME and _NET_WM_NAME.
struct Titles {
  std::string wmName, netWmName;
};

Titles TitlesOf(const std::string& window) {
  Titles t;
  std::istringstream in(Output("xprop -id " + window + " -notype WM_NAME _NET_WM_NAME 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    const size_t open = line.find(" = \""), close = line.rfind('"');
    if (open == std::string::npos || close <= open + 3) continue;
    const std::string value = line.substr(open + 4, close - open - 4);
    if (line.rfind("WM_NAME", 0) == 0) t.wmName = value;
    if (line.rfind("_NET_WM_NAME", 0) == 0) t.netWmName = value;
  }
  return t;
}

class Looks : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlx-looks-e2e-XXXXXX";
    home = ::mkdtemp(tmpl);
    ::mkdir((home + "/config").c_str(), 0700);
    ::mkdir((home + "/config/Vellumex").c_str(), 0700);
    std::ofstream(home + "/config/Vellumex/Vellumex.conf") << "[Name]\nValue=Тестер\n";
    pid = vlx::test::StartAsReader(kBook, home);
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30s)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    vlx::test::Run("rm -rf '" + home + "'");
  }

  // The book's visible windows.
  std::vector<std::string> Windows() const {
    std::istringstream ids(Output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    std::vector<std::string> out;
    for (std::string id; ids >> id;) out.push_back(id);
    return out;
  }
  // The visible window of the book titled so (WM_NAME), once it shows.
  std::string WindowTitled(const std::string& title) const {
    std::string found;
    WaitFor(
        [&] {
          for (const std::string& w : Windows())
            if (TitlesOf(w).wmName == title) found = w;
          return !found.empty();
        },
        60s);
    return found;
  }
  bool Gone(const std::string& window) const {
    return WaitFor(
        [&] {
          for (const std::string& w : Windows())
            if (w == window) return false;
          return true;
        },
        30s);
  }

  void Click(const std::string& window, int x, int y) const {
    vlx::test::Run("xdotool mousemove --sync --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                   " sleep 0.2 click 1");
  }

  // The window as it shows now, part of it.
  std::string Shot(const std::string& window, const Rect& part, const std::string& name) const {
    const std::string whole = home + "/" + name + "-window.png", out = home + "/" + name + ".png";
    vlx::test::Run("import -window " + window + " '" + whole + "' 2>/dev/null");
    vlx::test::Run("convert '" + whole + "' -crop " + std::to_string(part.w) + "x" + std::to_string(part.h) + "+" +
                   std::to_string(part.x) + "+" + std::to_string(part.y) + " +repage '" + out + "'");
    return out;
  }
  // Pixels that differ between two pictures of the same size.
  static long Differing(const std::string& a, const std::string& b) {
    const std::string n = Output("compare -metric AE -fuzz 12% '" + a + "' '" + b + "' null: 2>&1");
    return n.empty() ? -1 : std::atol(n.c_str());
  }

  struct Button {
    const char* name;
    Rect rect;  // in the window
  };
  // Under the mouse, each button keeps its look: inside its edge, its
  // colours and caption are as they were (a raised edge at most).
  void ExpectHoverKeepsTheLook(const std::string& window, int awayX, int awayY, const std::vector<Button>& buttons) {
    for (const Button& b : buttons) {
      SCOPED_TRACE(b.name);
      const Rect inside{b.rect.x + 2, b.rect.y + 2, b.rect.w - 4, b.rect.h - 4};
      const std::string move = "xdotool mousemove --sync --window " + window + " ";
      vlx::test::Run(move + std::to_string(awayX) + " " + std::to_string(awayY) + " sleep 0.3");
      const std::string still = Shot(window, inside, std::string(b.name) + "-still");
      // At the button's lower right corner, so that a hint shows below it.
      vlx::test::Run(move + std::to_string(b.rect.x + b.rect.w - 3) + " " + std::to_string(b.rect.y + b.rect.h - 3) +
                     " sleep 0.25");
      const std::string hovered = Shot(window, inside, std::string(b.name) + "-hovered");
      const long differing = Differing(still, hovered);
      EXPECT_GE(differing, 0);
      EXPECT_LE(differing, inside.w * inside.h / 100) << "of " << inside.w * inside.h << " pixels";
    }
    vlx::test::Run("xdotool mousemove --sync --window " + window + " " + std::to_string(awayX) + " " +
                   std::to_string(awayY));
  }

  std::string home;
  pid_t pid = -1;
};

TEST_F(Looks, EveryWindowIsTitledWithoutASuffixAndItsFlatButtonsKeepTheirLookUnderTheMouse) {
  // The main window, full screen (1280 x 1024), with a 2-pixel frame round
  // the panels: the top panel 47 high, the bottom one 99, the tool bar 97
  // wide between them; the title buttons 40 and 75 from the right edge.
  // The main window's title is the task bar's text: the book's title alone.
  const std::string bookTitle = "Путеводитель по книге для Тестер";
  const std::string main = WindowTitled(bookTitle);
  ASSERT_FALSE(main.empty()) << "no main window";
  std::this_thread::sleep_for(2s);  // the page drawn
  EXPECT_EQ(TitlesOf(main).netWmName, bookTitle);
  ExpectHoverKeepsTheLook(main, 700, 20,
                          {{"minbut", {2 + 1280 - 75, 2 + 3, 30, 30}},
                           {"closebut", {2 + 1280 - 40, 2 + 3, 30, 30}},
                           {"topbut", {2, 2 + 32, 1276, 15}},
                           {"nizbut", {2, 1024 - 2 - 99, 1276, 12}},
                           {"leftpanel2", {2 + 79, 2 + 47, 18, 505}},
                           {"authorbut", {2 + 5, 49 + 45, 49, 49}},
                           {"mult", {2 + 5, 49 + 101, 49, 49}},
                           {"memobut", {2 + 5, 49 + 157, 49, 49}},
                           {"webbut", {2 + 5, 49 + 381, 49, 49}}});

  // Each companion window in turn, from its tool-bar button or the name
  // label, closed with its own close button.
  const struct {
    const char* title;
    int openX, openY;  // on the main window
    int awayX, awayY;  // in the window, over no button
    std::vector<Button> buttons;
    int closeButton;  // which of the buttons closes it
  } windows[] = {
      {"memoForm", 31, 49 + 157 + 24, 200, 17,
       {{"printbut", {2 + 326, 2 + 3, 52, 30}}, {"vword", {2 + 384, 2 + 3, 129, 30}},
        {"closebut", {2 + 520, 2 + 3, 30, 30}}},
       2},
      {"Информация об авторе", 31, 49 + 45 + 24, 300, 20, {{"SpeedButton1", {2 + 552, 2 + 8, 33, 33}}}, 0},
      {"Имя", 20, 72, 100, 20,
       {{"SpeedButton1", {2 + 1 + 286, 2 + 1 + 2, 33, 33}}, {"SpeedButton2", {2 + 246, 2 + 144, 73, 22}}}, 0},
      // The audio greeting's window: 435 x 280, its buttons below the
      // microphone and the position bar.
      {"Мультимедийное приветствие", 31, 49 + 101 + 24, 200, 20,
       {{"closebut", {2 + 435 - 33 - 6, 2 + 1, 33, 33}},
        {"playbut", {2 + 47, 2 + 193, 25, 25}},
        {"pausebut", {2 + 78, 2 + 193, 25, 25}},
        {"stopbut", {2 + 109, 2 + 193, 25, 25}}},
       0},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(w.title);
    Click(main, w.openX, w.openY);
    const std::string window = WindowTitled(w.title);
    ASSERT_FALSE(window.empty()) << "the window did not open";
    std::this_thread::sleep_for(700ms);  // faded in
    EXPECT_EQ(TitlesOf(window).netWmName, w.title);
    // No window of the book carries another's name or the book's title.
    for (const std::string& other : Windows()) {
      const Titles t = TitlesOf(other);
      EXPECT_EQ(t.wmName, t.netWmName);
      EXPECT_EQ(t.wmName.find(" — "), std::string::npos) << t.wmName;
    }
    ExpectHoverKeepsTheLook(window, w.awayX, w.awayY, w.buttons);
    const Rect& close = w.buttons[size_t(w.closeButton)].rect;
    Click(window, close.x + close.w / 2, close.y + close.h / 2);
    EXPECT_TRUE(Gone(window)) << "the window did not close";
  }
  EXPECT_EQ(TitlesOf(main).wmName, bookTitle);
  EXPECT_EQ(TitlesOf(main).netWmName, bookTitle);
}

}  // namespace
