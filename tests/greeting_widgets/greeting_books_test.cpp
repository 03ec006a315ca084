// The greetings of the two example books, opened from the main window's
// button: each plays and stops, and closing the book while it plays stops
// it before its file goes and leaves nothing behind. Then the same with the
// real reader process, driven by the mouse.
#include <QFile>
#include <QMediaPlayer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

#include "GreetingFixture.h"
#include "greeting/FlashPlayer.h"
#include "greeting/MediaPlayer.h"
#include "mainwin/TForm1.h"
#include "storage/payload.h"

namespace greetingtest {
namespace {

using vlxtest::Pause;
using vlxtest::WaitUntil;

// XDG_DATA_HOME must be set before this runs, as a std::string cannot be built from the null that
// getenv gives for an unset name.
std::string DataDir() { return std::string(::getenv("XDG_DATA_HOME")) + "/vellumex"; }

class BookGreeting : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    // Copied before the payload is switched, so that TearDown can put back the settings the
    // process had before this book.
    saved_ = Book();
    vlx::Payload::UseForSelf(std::string(VLX_BINARY_DIR) + "/examples/" + GetParam());
    multform = new Tmultform;
    form = new TForm1;
    Form1 = form;
    form->startNewInstance = [] {};
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  }
  void TearDown() override {
    // The test closes the form itself; this covers a failed ASSERT, which leaves the test body
    // early but still runs TearDown.
    if (form->isVisible()) form->close();
    delete form;
    Form1 = nullptr;
    delete multform;
    multform = nullptr;
    Book() = saved_;
    // The payload in use is not saved in SetUp, so a fixed book is set here, whichever parameter
    // ran.
    vlx::Payload::UseForSelf(std::string(VLX_BINARY_DIR) + "/examples/SampleBook");
  }
  TForm1* form = nullptr;

private:
  vlx::BookSettings saved_;
};

TEST_P(BookGreeting, PlaysStopsAndEndsWithTheBook) {
  const bool video = std::string(GetParam()) == "FlashBook";
  const std::string unpack = Book().UnpackDir;
  const std::string file = unpack + (video ? "/Videopr.swf" : "/Audiopr.mp3");
  vlxtest::ModalCloser closer;
  form->ui.mult->click();
  ASSERT_TRUE(multform->isVisible());
  // Not modal, so click() has returned with the window still open, and the main window can be
  // closed while the greeting plays.
  EXPECT_FALSE(multform->isModal());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(file)));
  EXPECT_EQ(multform->size(), video ? QSize(830, 730) : QSize(435, 280));

  if (video) {
    auto& flash = *multform->ui.Flash1;
    ASSERT_TRUE(WaitUntil([&] { return flash.framesShown() >= 1; }, 20000));
    EXPECT_EQ(flash.TotalFrames(), 36) << "the flash book's movie";
    multform->playbutClick();
    Pause(500);
    EXPECT_TRUE(multform->flashIsPlaying());
    EXPECT_GT(multform->ui.trbar->value(), 0);
    // Stopped once to see the bar return to 0, then started again, because the close below has to
    // meet a playing movie.
    multform->stopbutClick();
    EXPECT_FALSE(multform->flashIsPlaying());
    EXPECT_EQ(multform->ui.trbar->value(), 0);
    multform->playbutClick();
    Pause(300);
    ASSERT_TRUE(multform->flashIsPlaying());
  } else {
    auto& mp3 = *multform->mp3;
    // This recording's length comes only once it plays; the bar follows.
    multform->playbutClick();
    ASSERT_TRUE(WaitUntil([&] { return mp3.Position() > 500; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return mp3.Length() > 10000; }, 5000)) << mp3.Length();
    EXPECT_EQ(multform->ui.trbar->maximum(), mp3.Length());
    EXPECT_NEAR(multform->ui.trbar->value(), mp3.Position(), 400);
    // Position alone does not prove sound, so the sink is recorded for 800 ms; without the private
    // server this check is left out.
    if (PrivatePulse::Running()) EXPECT_GT(PrivatePulse::RecordLevelDb(800), -45) << "the greeting is heard";
    multform->stopbutClick();
    EXPECT_EQ(mp3.Position(), 0);
    multform->playbutClick();
    ASSERT_TRUE(WaitUntil([&] { return mp3.Position() > 200; }, 5000));
    ASSERT_TRUE(multform->mediaIsPlaying());
  }

  // Closing the book while the greeting plays: the player stops while its
  // file is still there, the window goes, and the folder is removed.
  bool fileWhenStopped = false;
  // For the movie this stays an empty connection, and disconnecting that does nothing.
  QMetaObject::Connection watch;
  // The flag is written anew at each state change, so after the close it tells whether the file
  // existed at the last one. The lambda holds references to locals, hence the disconnect right
  // after the close.
  if (!video)
    watch = QObject::connect(qobject_cast<QMediaPlayer*>(multform->mp3->player()), &QMediaPlayer::playbackStateChanged, multform,
                     [&](QMediaPlayer::PlaybackState) { fileWhenStopped = QFile::exists(QString::fromStdString(file)); });
  // Nothing waits between this call and the checks on the window, the players and the folder, so
  // all of that must be done by the time close() returns.
  form->close();
  QObject::disconnect(watch);
  EXPECT_FALSE(multform->isVisible());
  EXPECT_FALSE(multform->flashIsPlaying());
  EXPECT_FALSE(multform->mediaIsPlaying());
  if (!video) EXPECT_TRUE(fileWhenStopped);
  EXPECT_TRUE(RunFolders(DataDir()).empty()) << RunFolders(DataDir()).size();
  if (video) {
    // The page answers later, through the event loop. Starting from playing = true means only a
    // real answer of false can pass.
    bool done = false, playing = true;
    multform->ui.Flash1->view()->page()->runJavaScript(QStringLiteral("vlx.isPlaying()"), [&](const QVariant& v) {
      playing = v.toBool();
      done = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return done; }, 5000));
    EXPECT_FALSE(playing) << "the movie itself stopped";
  }
  EXPECT_TRUE(closer.seen.isEmpty()) << closer.seen.join(QLatin1Char(',')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Examples, BookGreeting, ::testing::Values("SampleBook", "FlashBook"));

// --- The reader process --------------------------------------------------

class Reader {
public:
  Reader(const std::string& book, const std::string& home) {
    pid_ = ::fork();
    // Only the child enters here. The two config folders are made one by one, since mkdir creates
    // a single level. execl returns only on failure; _exit(127) then ends the child without
    // running the exit handlers copied from the test process, and Wait() reports 127.
    if (pid_ == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
      ::mkdir((home + "/config").c_str(), 0700);
      ::mkdir((home + "/config/Vellumex").c_str(), 0700);
      // The temporary stream is destroyed at the end of this statement, which writes the file out
      // before execl replaces the process and its buffers.
      std::ofstream(home + "/config/Vellumex/Vellumex.conf") << "[Name]\nValue=Tester\n";
      ::execl(book.c_str(), book.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  pid_t pid() const { return pid_; }
  ~Reader() {
    // A failed fork leaves -1, which kill would take as every process it may signal. A child
    // already reaped is skipped too, as its number may belong to another process by then.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status, or -1 when it did not end in time.
  int Wait(int seconds) {
    // Twenty polls of 50 ms make a second: Wait(30) polls up to 600 times.
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // Death by a signal gives 128 plus its number, so a crash with SIGSEGV (11) reads as 139
        // and never as a clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

// The window's place on the screen, by what xdotool searches for.
bool FindWindow(const std::string& search, int& x, int& y) {
  std::string out;
  for (int i = 0; i < 100; ++i) {
    // Tried up to 100 times, 100 ms apart, as the window may not be up yet. Errors go into the
    // same output, so the last one can be printed on giving up.
    if (Sh("xdotool search --onlyvisible " + search + " getwindowgeometry --shell 2>&1", &out) == 0 &&
        out.find("X=") != std::string::npos) {
      // stoi stops at the line's end: "X=120" followed by "Y=80" gives 120 and 80.
      x = std::stoi(out.substr(out.find("X=") + 2));
      y = std::stoi(out.substr(out.find("Y=") + 2));
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::cerr << "xdotool: " << out << "\n";
  return false;
}

void ClickAt(int x, int y) { Sh("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"); }

struct ProcessCase {
  const char* book;
  int playLeft, playTop;  // the play button inside Panel1
};
void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.book; }

class ReaderGreeting : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(ReaderGreeting, ClosingTheBookWhileItsGreetingPlaysEndsTheRunAndLeavesNothing) {
  const ProcessCase& c = GetParam();
  ASSERT_EQ(Sh("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
  // Declared before the reader, so it is destroyed after it: the process is killed and reaped
  // before its home folder is removed.
  QTemporaryDir home;
  const std::string h = home.path().toStdString();
  const std::string data = h + "/data/vellumex";
  Reader reader(std::string(VLX_BINARY_DIR) + "/examples/" + c.book, h);
  int x = 0, y = 0;
  // Here x and y only show that the window came up. The next click uses screen coordinates, (31,
  // 193), and so relies on the main window lying at the top left of the screen.
  ASSERT_TRUE(FindWindow("--pid " + std::to_string(reader.pid()) + " .", x, y)) << "the main window did not come up";
  Pause(1500);
  // The greeting button: leftpanel (2, 49), mult (5, 120), 49 x 49.
  ClickAt(2 + 5 + 24, 49 + 120 + 24);
  ASSERT_TRUE(FindWindow("--name " + Quote("Мультимедийное приветствие"), x, y)) << "no greeting window";
  Pause(c.playTop > 600 ? 3000 : 1000);  // the movie loads
  // For SampleBook this is (x + 61, y + 207), for FlashBook (x + 24, y + 704).
  ClickAt(x + 2 + c.playLeft + 12, y + 2 + c.playTop + 12);
  Pause(1000);
  if (std::string(c.book) == "FlashBook") {
    // The movie area on the screen changes while it plays.
    const std::string area = "800x600+" + std::to_string(x + 2 + 15) + "+" + std::to_string(y + 2 + 45);
    const std::string a = home.path().toStdString() + "/a.png", b = home.path().toStdString() + "/b.png";
    Sh("import -window root -crop " + area + " " + Quote(a));
    Pause(300);
    Sh("import -window root -crop " + area + " " + Quote(b));
    std::string diff;
    Sh("compare -metric AE " + Quote(a) + " " + Quote(b) + " null: 2>&1", &diff);
    // The metric is the number of differing pixels. atoi reads the leading number and gives 0 for
    // an error text, so a failed comparison fails the test as well.
    EXPECT_GT(std::atoi(diff.c_str()), 1000) << "the movie plays: " << diff;
  }
  if (std::string(c.book) == "SampleBook" && PrivatePulse::Running()) {
    std::string detail;
    EXPECT_GT(PrivatePulse::RecordLevelDb(1000, &detail), -45) << "the reader plays the greeting\n" << detail;
  }
  const std::set<std::string> folders = RunFolders(data);
  // Checked while the reader still runs; it must stop the test here, because begin() of an empty
  // set cannot be dereferenced below.
  ASSERT_EQ(folders.size(), 1u);
  const std::vector<std::string> files = Names(data + "/" + *folders.begin());
  EXPECT_TRUE(std::count(files.begin(), files.end(), c.playTop > 600 ? "Videopr.swf" : "Audiopr.mp3"));

  // The main window's close button, top right.
  std::string out;
  Sh("xdotool getdisplaygeometry", &out);
  // The output starts with the width, where stoi stops: "1920 1080" gives 1920 and a click at
  // (1897, 20). This relies on the main window spanning the screen.
  const int width = std::stoi(out);
  ClickAt(2 + width - 40 + 15, 2 + 3 + 15);
  EXPECT_EQ(reader.Wait(30), 0) << "the program ends although the greeting window was open";
  EXPECT_TRUE(RunFolders(data).empty());
}

// The last argument names each test after its book instead of by index; such names may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Examples, ReaderGreeting,
                         ::testing::Values(ProcessCase{"SampleBook", 47, 193}, ProcessCase{"FlashBook", 10, 690}),
                         [](const auto& info) { return std::string(info.param.book); });

}  // namespace
}  // namespace greetingtest
