// The notes window of a real book run as a reader runs it: a process under X
// (Xvfb with openbox) with its own home, driven with xdotool and wmctrl and
// read back with xprop and the screen. The book is the sample with its first
// page one big link (red) to a second page (green).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
using vlx::test::Entries;
using vlx::test::Geometry;
using vlx::test::Rect;
using vlx::test::Output;
using vlx::test::ReadFileBytes;
using vlx::test::RunFolders;
using vlx::test::ShellQuote;
using vlx::test::WriteFileBytes;

const char* const kRed = "#C00000";
const char* const kGreen = "#00A000";
// Where the first page's link is, away from the notes window in the middle.
constexpr int kPageX = 1050, kPageY = 300;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

void Sh(const std::string& command) {
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
}


// "0x400014" for xdotool's decimal window id.
std::string Hex(const std::string& window) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", std::stoul(window));
  return buf;
}

// The window the window manager keeps it above (WM_TRANSIENT_FOR), as hex.
std::string TransientFor(const std::string& window) {
  const std::string out = Output("xprop -id " + window + " WM_TRANSIENT_FOR 2>/dev/null");
  const size_t hash = out.find("# ");
  return hash == std::string::npos ? std::string() : out.substr(hash + 2, out.find_first_of(" \n", hash + 2) - hash - 2);
}

// Normal, Iconic, or "" when the window is gone.
std::string WmState(const std::string& window) {
  const std::string out = Output("xprop -id " + window + " WM_STATE 2>/dev/null");
  if (out.find("Iconic") != std::string::npos) return "Iconic";
  if (out.find("Normal") != std::string::npos) return "Normal";
  return {};
}

bool Viewable(const std::string& window) {
  return Output("xwininfo -id " + window + " 2>/dev/null").find("IsViewable") != std::string::npos;
}

// The windows the window manager stacks, bottom to top, as hex.
std::vector<std::string> Stacking() {
  std::string out = Output("xprop -root _NET_CLIENT_LIST_STACKING");
  std::vector<std::string> ids;
  for (size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 2))
    ids.push_back(out.substr(at, out.find_first_of(", \n", at) - at));
  return ids;
}

// The colour of one pixel of the screen, as "#RRGGBB".
std::string ScreenPixel(const std::string& dir, int x, int y) {
  const std::string shot = dir + "/screen.png";
  std::system(("import -window root '" + shot + "' 2>/dev/null").c_str());
  const std::string out = Output("convert '" + shot + "' -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                                 " -depth 8 txt:- 2>/dev/null");
  const size_t hash = out.find('#', out.find('\n'));
  return hash == std::string::npos ? std::string() : out.substr(hash, 7);
}

void Click(int x, int y) {
  Sh("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1");
}

class NotesE2E : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/vlx-notes-book-XXXXXX";
    bookDir_ = ::mkdtemp(tmpl);
    const std::string src = bookDir_ + "/src";
    Sh("cp -r " + ShellQuote(std::string(VLX_SOURCE_DIR) + "/examples/sample") + " " + ShellQuote(src));
    WriteFileBytes(src + "/bookid.txt", "vlx-notes-e2e\r\n");
    WriteFileBytes(src + "/pages/P1.htm",
                   "<html><body style=\"margin:0; background:#c00000\">\r\n"
                   "<a href=\"p2\" style=\"display:block; height:3000px; background:#c00000\"></a>\r\n"
                   "</body></html>\r\n");
    WriteFileBytes(src + "/pages/P2.htm", "<html><body style=\"margin:0; background:#00a000\"></body></html>\r\n");
    book_ = bookDir_ + "/NotesBook";
    Sh(std::string(VLX_BINARY_DIR) + "/tools/vlxbook/vlxbook build " + ShellQuote(src) + " -o " + ShellQuote(book_) +
       " --reader " + VLX_BINARY_DIR + "/app/vellumex-book 2>/dev/null");
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + ShellQuote(bookDir_)).c_str()); }

  void SetUp() override {
    char tmpl[] = "/tmp/vlx-notes-e2e-XXXXXX";
    home = ::mkdtemp(tmpl);
    dataDir = home + "/data/vellumex";
    notesFile = dataDir + "/vlx-notes-e2e.txt";
    // A word processor for RTF that records what it is asked to open.
    for (const char* d : {"/config", "/config/Vellumex", "/data", "/data/applications"})
      ::mkdir((home + d).c_str(), 0700);
    WriteFileBytes(home + "/word.sh", "#!/bin/sh\necho \"$1\" >> " + ShellQuote(home + "/opened") + "\n");
    ::chmod((home + "/word.sh").c_str(), 0755);
    WriteFileBytes(home + "/data/applications/vlx-word.desktop",
                   "[Desktop Entry]\nType=Application\nName=Word\nExec=" + home +
                       "/word.sh %f\nMimeType=application/rtf;text/rtf;\n");
    WriteFileBytes(home + "/config/mimeapps.list",
                   "[Default Applications]\napplication/rtf=vlx-word.desktop\ntext/rtf=vlx-word.desktop\n");
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::system(("rm -rf " + ShellQuote(home)).c_str());
  }

  // A run of the book; with a stored name unless told otherwise. Waits for
  // the main window.
  void Start(bool nameStored = true) {
    ASSERT_TRUE(vlx::test::Exists(book_)) << "the test book was not built";
    WriteFileBytes(home + "/config/Vellumex/Vellumex.conf", nameStored ? "[Name]\nValue=Tester\n" : "");
    pid = vlx::test::StartAsReader(book_, home);
    ASSERT_TRUE(WaitFor([&] { return !(main = MainWindow()).empty(); }, 60s)) << "no main window";
    ASSERT_TRUE(WaitFor([&] { return ScreenPixel(home, kPageX, kPageY) == kRed; }, 30s)) << "the first page";
  }
  // The exit status, -1 when the run did not end in time.
  int Wait(std::chrono::seconds limit) {
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::vector<std::string> Windows() const {
    std::istringstream ids(Output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    std::vector<std::string> out;
    for (std::string id; ids >> id;) out.push_back(id);
    return out;
  }
  std::string MainWindow() const {
    for (const std::string& w : Windows())
      if (Geometry(w).w >= 1200) return w;
    return {};
  }
  // The one window of the book besides the main window, once it shows.
  std::string Companion() {
    std::string found;
    WaitFor(
        [&] {
          for (const std::string& w : Windows())
            if (w != main) found = w;
          return !found.empty();
        },
        20s);
    return found;
  }
  std::string OpenNotes() {
    Sh("xdotool key --clearmodifiers ctrl+n");
    const std::string notes = Companion();
    std::this_thread::sleep_for(500ms);  // faded in, focused
    return notes;
  }
  bool Gone(const std::string& window) {
    return WaitFor([&] { return !Viewable(window); }, 10s);
  }
  // The main window's close button, 40 pixels from its right edge.
  void CloseBook() { Click(1257, 20); }
  std::string Opened() const { return ReadFileBytes(home + "/opened"); }

  static std::string bookDir_, book_;
  std::string home, dataDir, notesFile, main;
  pid_t pid = -1;
};

std::string NotesE2E::bookDir_;
std::string NotesE2E::book_;

TEST_F(NotesE2E, CompanionWindowsAreTransientForTheMainWindow) {
  Start(/*nameStored=*/false);
  const std::string mainId = Hex(main);
  // The name window asks at once; the author card, the greeting and the
  // notes open from the tool bar.
  const struct {
    const char* window;
    std::function<void()> open;
  } windows[] = {
      {"name window", [] {}},
      {"author card", [] { Click(31, 118); }},
      {"greeting", [] { Click(31, 174); }},
      {"notes", [] { Sh("xdotool key --clearmodifiers ctrl+n"); }},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(w.window);
    w.open();
    const std::string companion = Companion();
    ASSERT_FALSE(companion.empty()) << "did not open";
    EXPECT_EQ(TransientFor(companion), mainId);
    if (std::string(w.window) == "notes") {
      const Rect r = Geometry(companion);
      EXPECT_EQ(r.w, 557) << "the client area 553 x 376 inside the 2-pixel border";
      EXPECT_EQ(r.h, 380);
    }
    Sh("wmctrl -i -c " + Hex(companion));
    ASSERT_TRUE(Gone(companion));
  }
  Sh("kill -TERM " + std::to_string(pid));
  EXPECT_EQ(Wait(60s), 0);
}

TEST_F(NotesE2E, AfterCopyToWordTheWindowsComeBackTogetherAndTheBookAnswers) {
  Start();
  const std::string notes = OpenNotes();
  ASSERT_FALSE(notes.empty());
  Sh("xdotool type --delay 60 'for the word processor'");
  const Rect n = Geometry(notes);
  Click(n.x + 2 + 384 + 64, n.y + 2 + 3 + 15);  // "скопировать в word"

  // The word processor gets the document beside the notes file, and every
  // window of the book makes way for it.
  const std::string copy = dataDir + "/vlx-notes-e2e.rtf";
  ASSERT_TRUE(WaitFor([&] { return !Opened().empty(); }, 20s)) << "nothing was opened";
  EXPECT_EQ(Opened(), copy + "\n");
  EXPECT_NE(ReadFileBytes(copy).find("for the word processor"), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return WmState(main) == "Iconic" && WmState(notes) == "Iconic"; }, 10s));

  // The task bar restores the main window: the notes come back with it, over it.
  Sh("wmctrl -i -a " + Hex(main));
  EXPECT_TRUE(WaitFor([&] { return Viewable(main) && WmState(main) == "Normal"; }, 10s));
  ASSERT_TRUE(WaitFor([&] { return Viewable(notes) && WmState(notes) == "Normal"; }, 10s))
      << "the notes window stayed minimised";
  const std::vector<std::string> stacking = Stacking();
  ASSERT_FALSE(stacking.empty());
  EXPECT_EQ(stacking.back(), Hex(notes)) << "on top";

  // Its close button saves and closes it; the page answers a click again.
  Click(n.x + 2 + 520 + 15, n.y + 2 + 3 + 15);
  ASSERT_TRUE(Gone(notes));
  EXPECT_EQ(ReadFileBytes(notesFile), "for the word processor");
  EXPECT_EQ(ScreenPixel(home, kPageX, kPageY), kRed);
  Click(kPageX, kPageY);
  EXPECT_TRUE(WaitFor([&] { return ScreenPixel(home, kPageX, kPageY) == kGreen; }, 15s)) << "the link did nothing";

  // The document outlives the run; the run's folder does not.
  CloseBook();
  EXPECT_EQ(Wait(60s), 0);
  EXPECT_TRUE(RunFolders(dataDir).empty());
  EXPECT_NE(ReadFileBytes(copy).find("for the word processor"), std::string::npos);
}

TEST_F(NotesE2E, NotesClosedByTheWindowManagerOrByTheRunsEndAreKeptForTheNextRun) {
  // Each run opens the notes of the one before, adds a line and ends its
  // own way; the file holds every line, so each run read the last one's.
  const struct {
    const char* way;
    const char* line;
    std::function<void(NotesE2E&, const std::string& notes)> end;
  } runs[] = {
      {"the window manager's close, then the book's", "closed by the window manager",
       [](NotesE2E& t, const std::string& notes) {
         Sh("wmctrl -i -c " + Hex(notes));
         ASSERT_TRUE(t.Gone(notes));
         t.CloseBook();
       }},
      {"Alt+F4, then SIGTERM", "closed by Alt+F4",
       [](NotesE2E& t, const std::string& notes) {
         Sh("xdotool key --clearmodifiers alt+F4");
         ASSERT_TRUE(t.Gone(notes));
         ::kill(t.pid, SIGTERM);
       }},
      {"SIGTERM with the notes open", "ended by SIGTERM", [](NotesE2E& t, const std::string&) { ::kill(t.pid, SIGTERM); }},
      {"SIGHUP with the notes open", "ended by SIGHUP", [](NotesE2E& t, const std::string&) { ::kill(t.pid, SIGHUP); }},
  };
  std::string expected;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.way);
    Start();
    const std::string notes = OpenNotes();
    ASSERT_FALSE(notes.empty());
    if (!expected.empty()) {
      Sh("xdotool key --clearmodifiers ctrl+End Return");
      expected += "\r\n";
    }
    Sh(std::string("xdotool type --delay 60 '") + run.line + "'");
    expected += run.line;
    std::this_thread::sleep_for(300ms);
    run.end(*this, notes);
    ASSERT_EQ(Wait(60s), 0);
    EXPECT_EQ(ReadFileBytes(notesFile), expected);
  }
}

}  // namespace
