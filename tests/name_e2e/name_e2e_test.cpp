// A new reader's first start of the sample book, as a real process under X:
// the name window over the main window, a name typed and saved, the restart
// into exactly one running book that uses the name and does not ask again,
// and the name window opened from the name label. Driven with xdotool, read
// off the screen with tesseract.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace {

using namespace std::chrono_literals;

const std::string kBook = std::string(VLX_BINARY_DIR) + "/examples/SampleBook";

using vlx::test::Entries;
using vlx::test::Geometry;
using vlx::test::Rect;
using vlx::test::Output;
using vlx::test::ReadFileBytes;
using vlx::test::Run;
using vlx::test::RunFolders;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

// Running processes of the book whose home is ours (other tests run the
// same book at the same time).
std::vector<pid_t> BookProcesses(const std::string& home) {
  std::vector<pid_t> pids;
  for (const std::string& n : Entries("/proc")) {
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string dir = "/proc/" + n;
    std::array<char, 4096> exe{};
    const ssize_t len = ::readlink((dir + "/exe").c_str(), exe.data(), exe.size() - 1);
    if (len <= 0 || std::string(exe.data(), size_t(len)) != kBook) continue;
    const std::string stat = ReadFileBytes(dir + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || stat.compare(paren + 2, 1, "Z") == 0) continue;
    const std::string env = ReadFileBytes(dir + "/environ");
    if (env.find(std::string("HOME=") + home + '\0') == std::string::npos) continue;
    pids.push_back(pid_t(std::stol(n)));
  }
  return pids;
}

// Visible windows whose title begins with, or contains, text (matched here:
// xdotool's own search does not match Cyrillic titles reliably).
std::vector<std::string> Windows(const std::string& text, bool prefix = false) {
  std::istringstream ids(Output("xdotool search --onlyvisible --name . 2>/dev/null"));
  std::vector<std::string> out;
  for (std::string id; ids >> id;) {
    std::string title = Output("xdotool getwindowname " + id + " 2>/dev/null");
    const size_t at = title.find(text);
    if (at != std::string::npos && (!prefix || at == 0)) out.push_back(id);
  }
  return out;
}

// The name window: its title begins with its caption.
std::vector<std::string> NameWindows() { return Windows("Имя", true); }


// The screen's text, or a part of it, enlarged for the OCR.
std::string ScreenText(const std::string& shot, const Rect* part = nullptr) {
  Run("import -window root '" + shot + "' 2>/dev/null");
  std::string src = shot;
  if (part) {
    src = shot + ".part.png";
    Run("convert '" + shot + "' -crop " + std::to_string(part->w) + "x" + std::to_string(part->h) + "+" +
       std::to_string(part->x) + "+" + std::to_string(part->y) + " -scale 300% '" + src + "'");
  }
  return Output("tesseract '" + src + "' - -l rus --psm " + (part ? "6" : "3") + " 2>/dev/null");
}

void Click(int x, int y) {
  Run("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1");
}

class FirstStart : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlx-name-e2e-XXXXXX";
    home = ::mkdtemp(tmpl);
    dataDir = home + "/data/vellumex";
    shot = home + "/screen.png";
  }
  void TearDown() override {
    for (pid_t p : BookProcesses(home)) ::kill(p, SIGKILL);
    if (first > 0) ::waitpid(first, nullptr, 0);
    std::system(("rm -rf '" + home + "'").c_str());
  }
  // The book started as a reader starts it, with nothing stored.
  void Start() {
    first = vlx::test::StartAsReader(kBook, home);
  }
  int WaitFirst(std::chrono::seconds limit) {
    int status = -1;
    WaitFor([&] { return ::waitpid(first, &status, WNOHANG) == first; }, limit);
    if (status == -1) return -1;
    first = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string home, dataDir, shot;
  pid_t first = -1;
};

TEST_F(FirstStart, AsksForTheNameSavesItAndRestartsIntoOneBookThatUsesIt) {
  Start();
  // The name window, at its place over the main window, "Не задано" in it.
  std::vector<std::string> asked;
  ASSERT_TRUE(WaitFor([&] { return !(asked = NameWindows()).empty(); }, 60s)) << "no name window";
  ASSERT_EQ(asked.size(), 1u);
  const Rect w = Geometry(asked[0]);
  EXPECT_EQ(w.x, 505);
  EXPECT_EQ(w.y, 456);
  EXPECT_EQ(w.w, 328);
  EXPECT_EQ(w.h, 179);
  EXPECT_FALSE(Windows("Путеводитель по книге", true).empty()) << "the main window is up";
  std::this_thread::sleep_for(700ms);  // faded in, page drawn
  const std::string asking = ScreenText(shot, &w);
  EXPECT_NE(asking.find("Ваше имя"), std::string::npos) << asking;
  EXPECT_NE(asking.find("Не задано"), std::string::npos) << asking;
  const std::set<std::string> firstFolders = RunFolders(dataDir);
  ASSERT_EQ(firstFolders.size(), 1u);

  // The reader types a name over it and saves.
  // xdotool types letters outside the keymap by remapping a key on the fly,
  // which a busy machine can race: what the box shows is checked, and typed
  // again when it came out wrong.
  for (int attempt = 0; attempt < 3; ++attempt) {
    vlx::test::Run("xdotool key --clearmodifiers ctrl+a BackSpace");
    vlx::test::Run("xdotool type --delay 120 'Анна Петровна'");
    std::this_thread::sleep_for(300ms);
    if (ScreenText(shot, &w).find("Анна Петровна") != std::string::npos) break;
  }
  Click(w.x + 2 + 246 + 36, w.y + 2 + 144 + 11);
  EXPECT_EQ(WaitFirst(60s), 0) << "the first run ends";
  EXPECT_NE(ReadFileBytes(home + "/config/Vellumex/Vellumex.conf").find("Value=Анна Петровна\n"),
            std::string::npos);

  // Exactly one book runs: the new one, in a folder of its own, with the
  // name in its title, on its tool bar and in its page; it does not ask.
  std::vector<pid_t> running;
  ASSERT_TRUE(WaitFor([&] { return !BookProcesses(home).empty() && !Windows("для Анна Петровна").empty(); }, 60s))
      << "no new run";
  std::this_thread::sleep_for(2s);
  running = BookProcesses(home);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_TRUE(NameWindows().empty()) << "the name is not asked for again";
  const std::set<std::string> folders = RunFolders(dataDir);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(Entries(dataDir + "/" + *folders.begin()),
            (std::set<std::string>{".lock", "storage.vlx", "author.jpg", "word.doc", "excel.xls", "pdf.pdf"}))
      << "the ending run's clean-up left the new run's files alone";
  const std::string screen = ScreenText(shot);
  EXPECT_NE(screen.find("Здравствуйте, Анна Петровна!"), std::string::npos) << screen;
  const Rect titlePanel{0, 0, 700, 40};
  const std::string title = ScreenText(shot, &titlePanel);
  EXPECT_NE(title.find("для Анна Петровна"), std::string::npos) << title;
  // On the tool bar as far as it fits, whole in the label's hint.
  const Rect toolBar{0, 50, 95, 40};
  const std::string label = ScreenText(shot, &toolBar);
  EXPECT_NE(label.find("Анна"), std::string::npos) << label;
  // (Qt shows hints in the active window.)
  vlx::test::Run("xdotool windowactivate --sync " + Windows("для Анна Петровна").at(0) +
                 " mousemove --sync 20 72 sleep 1.5");
  const Rect hint{15, 85, 150, 26};  // below the pointer
  const std::string whole = ScreenText(shot, &hint);
  EXPECT_NE(whole.find("Анна Петровна"), std::string::npos) << whole;

  // A click on the name label opens the window with the stored name; its
  // close button closes it and writes nothing.
  Click(20, 72);
  ASSERT_TRUE(WaitFor([&] { return !(asked = NameWindows()).empty(); }, 30s));
  std::this_thread::sleep_for(500ms);
  const Rect again = Geometry(asked[0]);
  const std::string shown = ScreenText(shot, &again);
  EXPECT_NE(shown.find("Анна Петровна"), std::string::npos) << shown;
  Click(again.x + 3 + 286 + 16, again.y + 3 + 2 + 16);
  EXPECT_TRUE(WaitFor([&] { return NameWindows().empty(); }, 30s));
  EXPECT_EQ(BookProcesses(home), running);

  // The new run ends the ordinary way and leaves nothing behind.
  ::kill(running[0], SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return BookProcesses(home).empty(); }, 60s));
  EXPECT_EQ(Entries(dataDir), std::set<std::string>{"vlx-sample-0001.txt"});
}

}  // namespace

namespace {

// A termination signal while the first start asks for the name (a modal
// window of the show sequence) ends the run at once, through the clean-up.
TEST_F(FirstStart, ASignalWhileTheNameIsAskedForEndsTheRun) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    Start();
    ASSERT_TRUE(WaitFor([&] { return !NameWindows().empty(); }, 60s)) << "no name window";
    ASSERT_EQ(RunFolders(dataDir).size(), 1u);
    ::kill(first, signal);
    EXPECT_EQ(WaitFirst(2s), 0);
    EXPECT_TRUE(RunFolders(dataDir).empty());
    EXPECT_TRUE(ReadFileBytes(home + "/config/Vellumex/Vellumex.conf").find("[Name]") == std::string::npos)
        << "nothing was saved";
  }
}

}  // namespace

namespace {

// A reader with no mouse, real keys through the X server: the name typed and
// saved with Enter, the new run that uses it; there F1 shows the keys and
// Escape closes them, Ctrl+N opens the notes and Escape saves them.
TEST_F(FirstStart, TheKeyboardAloneSavesTheNameOpensTheKeysAndSavesTheNotes) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return !NameWindows().empty(); }, 60s)) << "no name window";
  std::this_thread::sleep_for(700ms);
  vlx::test::Run("xdotool key --clearmodifiers ctrl+a BackSpace");
  vlx::test::Run("xdotool type --delay 80 'Olga Keys'");
  std::this_thread::sleep_for(300ms);
  vlx::test::Run("xdotool key Return");
  EXPECT_EQ(WaitFirst(60s), 0) << "the first run ends";
  EXPECT_NE(ReadFileBytes(home + "/config/Vellumex/Vellumex.conf").find("Value=Olga Keys\n"), std::string::npos);

  std::vector<std::string> book;
  ASSERT_TRUE(WaitFor([&] { return !(book = Windows("для Olga Keys")).empty(); }, 60s)) << "no new run";
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(NameWindows().empty()) << "the name is not asked for again";
  vlx::test::Run("xdotool windowactivate --sync " + book.at(0) + " sleep 0.5");

  vlx::test::Run("xdotool key F1");
  EXPECT_TRUE(WaitFor([&] { return !Windows("Клавиши", true).empty(); }, 30s)) << "no keys window";
  std::this_thread::sleep_for(500ms);
  vlx::test::Run("xdotool key Escape");
  EXPECT_TRUE(WaitFor([&] { return Windows("Клавиши", true).empty(); }, 30s)) << "Escape closes it";

  vlx::test::Run("xdotool windowactivate --sync " + book.at(0) + " sleep 0.5 key ctrl+n");
  std::vector<std::string> notes;
  ASSERT_TRUE(WaitFor([&] { return !(notes = Windows("memoForm", true)).empty(); }, 30s)) << "no notes window";
  std::this_thread::sleep_for(700ms);
  vlx::test::Run("xdotool type --delay 80 'typed notes'");
  std::this_thread::sleep_for(300ms);
  vlx::test::Run("xdotool key Escape");
  EXPECT_TRUE(WaitFor([&] { return Windows("memoForm", true).empty(); }, 30s)) << "Escape closes the notes";
  EXPECT_EQ(ReadFileBytes(dataDir + "/vlx-sample-0001.txt"), "typed notes") << "and saves them";

  for (pid_t p : BookProcesses(home)) ::kill(p, SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return BookProcesses(home).empty(); }, 60s));
}

}  // namespace

// 1366 x 768 at the scale of 1.25 (the environment of this case): the
// design's place would put the window's bottom below the screen's edge.
using SmallScreen = FirstStart;

TEST_F(SmallScreen, TheNameWindowStaysWholeOnTheScreen) {
  Start();
  std::vector<std::string> asked;
  ASSERT_TRUE(WaitFor([&] { return !(asked = NameWindows()).empty(); }, 60s)) << "no name window";
  const Rect w = Geometry(asked[0]);
  // The window at the scale; its left as designed, its bottom on the edge.
  EXPECT_EQ(w.w, 410);
  EXPECT_EQ(w.h, 224);
  EXPECT_EQ(w.x, 631);
  EXPECT_GE(w.y, 0);
  EXPECT_LE(w.y + w.h, 768);
  EXPECT_GE(w.y + w.h, 766) << "moved no further than it must";
  std::this_thread::sleep_for(700ms);
  const std::string asking = ScreenText(shot, &w);
  EXPECT_NE(asking.find("Ваше имя"), std::string::npos) << asking;
}
