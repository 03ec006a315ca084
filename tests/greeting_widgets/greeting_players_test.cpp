// The two players for real: an MP3 made here, heard on the private
// PulseAudio server's null sink, and an SWF of our writer played by Ruffle
// in the web view, watched on screen.
#include <QImage>
#include <QMediaPlayer>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>

#include "GreetingFixture.h"
#include "greeting/FlashPlayer.h"
#include "greeting/MediaPlayer.h"
#include "greeting/PositionBar.h"
#include "desktop/WindowLook.h"

namespace greetingtest {
namespace {

using Mode = vlx::greeting::Recording::Mode;
using vlxtest::Pause;
using vlxtest::WaitUntil;

// Loud: speech on the sink; silent: nothing at all reaches it.
constexpr double kLoudDb = -45;
constexpr double kSilentDb = -90;

// What was played last is still on its way to the sink for a moment.
double SilenceLevelDb(int ms, std::string* detail = nullptr) {
  Pause(300);
  return PrivatePulse::RecordLevelDb(ms, detail);
}

class AudioTest : public GreetingTest {
protected:
  void SetUp() override {
    GreetingTest::SetUp();
    ASSERT_TRUE(PrivatePulse::Running()) << PrivatePulse::Error();
    const std::string mp3 = dir + "/made.mp3";
    const std::string why = MakeMp3(
        mp3, "Здравствуйте, дорогой читатель. Это приветствие автора книги, записанное для проверки звука. "
             "Слушайте внимательно, раз, два, три, четыре, пять.");
    ASSERT_EQ(why, "");
    bytes = ReadAll(mp3);
    ::unlink(mp3.c_str());
    Book_("Audio", {{u"Audiopr.mp3", bytes}});
    ShowWindow();
    // The length arrives after loading; the bar's maximum follows it.
    ASSERT_TRUE(WaitUntil([&] { return window->mp3->Length() > 0; }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return window->ui.trbar->maximum() == window->mp3->Length(); }, 2000));
  }
  vlx::greeting::MediaPlayer& mp3() { return *window->mp3; }
  int Heard() { return mp3().Position(); }
  std::string bytes;
};

TEST_F(AudioTest, PlaysPausesResumesAndStopsOnTheSoundServer) {
  const int length = mp3().Length();
  EXPECT_GT(length, 5000);
  EXPECT_LT(length, 20000);
  EXPECT_EQ(mp3().Mode(), Mode::Stopped);
  EXPECT_EQ(Heard(), 0);
  std::string detail;
  EXPECT_LT(PrivatePulse::RecordLevelDb(500, &detail), kSilentDb) << "nothing plays yet\n" << detail;

  window->ui.playbut->click();
  EXPECT_TRUE(window->Timer1->isActive());
  EXPECT_TRUE(window->mediaIsPlaying());
  ASSERT_TRUE(WaitUntil([&] { return Heard() > 800; }, 5000)) << "the position advances";
  EXPECT_GT(PrivatePulse::RecordLevelDb(1500, &detail), kLoudDb) << "heard while playing\n" << detail;
  // The bar follows the position, tick by tick.
  EXPECT_NEAR(window->ui.trbar->value(), Heard(), 400);

  // Moving the bar while it plays changes nothing that is heard.
  const int before = Heard();
  window->ui.trbar->setValue(length - 500);
  Pause(150);
  EXPECT_GE(Heard(), before);
  EXPECT_LT(Heard(), before + 1500);
  EXPECT_LT(window->ui.trbar->value(), length - 1000) << "the next tick put the bar back";

  // Pause: still and silent.
  window->ui.pausebut->click();
  EXPECT_EQ(mp3().Mode(), Mode::Paused);
  EXPECT_FALSE(window->Timer1->isActive());
  const int paused = Heard();
  EXPECT_LT(SilenceLevelDb(1000, &detail), kSilentDb) << "silent while paused\n" << detail;
  EXPECT_NEAR(Heard(), paused, 50);

  // The second pause resumes; the bar stands still meanwhile.
  const int bar = window->ui.trbar->value();
  window->ui.pausebut->click();
  EXPECT_EQ(mp3().Mode(), Mode::Playing);
  EXPECT_GT(PrivatePulse::RecordLevelDb(1000, &detail), kLoudDb) << "heard again\n" << detail;
  EXPECT_GT(Heard(), paused + 500);
  EXPECT_EQ(window->ui.trbar->value(), bar);

  // Paused, the bar chooses where play goes on.
  window->ui.pausebut->click();
  window->ui.trbar->setValue(1000);
  EXPECT_NEAR(Heard(), 1000, 100);
  window->ui.playbut->click();
  ASSERT_TRUE(WaitUntil([&] { return Heard() > 1300; }, 5000));
  EXPECT_LT(Heard(), 3000);

  // Stop: bar and media at 0, silence; play starts from the beginning.
  window->ui.stopbut->click();
  EXPECT_EQ(mp3().Mode(), Mode::Stopped);
  EXPECT_EQ(window->ui.trbar->value(), 0);
  EXPECT_NEAR(Heard(), 0, 50);
  EXPECT_LT(SilenceLevelDb(700, &detail), kSilentDb) << "silent when stopped\n" << detail;
  EXPECT_NEAR(Heard(), 0, 50);
  window->ui.playbut->click();
  ASSERT_TRUE(WaitUntil([&] { return Heard() > 200; }, 5000));
  EXPECT_LT(Heard(), 1500);
  window->ui.stopbut->click();
}

TEST_F(AudioTest, FromTheKeyboardTheButtonsActAndTheBarMovesAsADragMovesIt) {
  const int length = mp3().Length();
  window->activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return window->isActiveWindow(); }, 5000));
  // The first showing starts at play; Tab goes through the buttons, the bar
  // and the close button, each framed on the screen in its own colour.
  ASSERT_EQ(QApplication::focusWidget(), window->ui.playbut);
  const QList<QWidget*> round{window->ui.pausebut, window->ui.stopbut, window->ui.trbar, window->ui.closebut,
                              window->ui.playbut};
  for (QWidget* want : round) {
    SCOPED_TRACE(want->objectName().toStdString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), want);
    for (const QColor& c : vlxtest::ScreenEdgePixels(want)) EXPECT_EQ(c, vlx::desktop::FocusFrameColor(want));
  }
  EXPECT_EQ(vlx::desktop::FocusFrameColor(window->ui.closebut), QColor(255, 255, 0)) << "col3";
  EXPECT_EQ(vlx::desktop::FocusFrameColor(window->ui.trbar), QColor(0, 0, 0)) << "the panel's black";

  const auto key = [](QWidget* w, Qt::Key k) {
    w->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w, k);
  };
  QSlider* bar = window->ui.trbar;
  const int page = bar->pageStep(), single = bar->singleStep();
  EXPECT_EQ(page, length / 10);
  EXPECT_EQ(single, length / 100);
  // Stopped, the keys seek as a drag does.
  const struct {
    Qt::Key key;
    int at;
  } kMoves[] = {
      {Qt::Key_End, length}, {Qt::Key_Home, 0},  {Qt::Key_PageUp, page},
      {Qt::Key_Right, page + single}, {Qt::Key_Left, page}, {Qt::Key_PageDown, 0},
      {Qt::Key_PageUp, page},
  };
  for (const auto& m : kMoves) {
    SCOPED_TRACE(m.at);
    key(bar, m.key);
    EXPECT_EQ(bar->value(), m.at);
    EXPECT_NEAR(Heard(), m.at, 100);
  }
  // Enter plays from there; a key move while it plays is put back by the
  // next tick, as a drag is.
  key(window->ui.playbut, Qt::Key_Return);
  EXPECT_EQ(mp3().Mode(), Mode::Playing);
  ASSERT_TRUE(WaitUntil([&] { return Heard() > page + 500; }, 5000));
  const int before = Heard();
  key(bar, Qt::Key_End);
  Pause(150);
  EXPECT_LT(Heard(), before + 1500);
  EXPECT_LT(bar->value(), length - 1000);
  // Space pauses, Enter on stop stops at 0.
  key(window->ui.pausebut, Qt::Key_Space);
  EXPECT_EQ(mp3().Mode(), Mode::Paused);
  key(window->ui.stopbut, Qt::Key_Enter);
  EXPECT_EQ(mp3().Mode(), Mode::Stopped);
  EXPECT_EQ(bar->value(), 0);
  // Enter on the close button closes the window.
  key(window->ui.closebut, Qt::Key_Return);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(AudioTest, PlayAfterTheEndStartsAgainFromTheBeginning) {
  const int length = mp3().Length();
  // Close to the end, then let it run out.
  window->ui.trbar->setValue(length - 600);
  window->ui.playbut->click();
  ASSERT_TRUE(WaitUntil([&] { return mp3().Mode() == Mode::Stopped; }, 10000)) << "ran to its end";
  EXPECT_EQ(Heard(), length);
  Pause(150);
  EXPECT_EQ(window->ui.trbar->value(), length) << "the timer keeps the bar at the end";
  EXPECT_LT(SilenceLevelDb(500), kSilentDb);

  window->ui.playbut->click();
  ASSERT_TRUE(WaitUntil([&] { return Heard() > 300 && Heard() < 3000; }, 5000)) << Heard();
  EXPECT_GT(PrivatePulse::RecordLevelDb(1000), kLoudDb);
  EXPECT_LT(window->ui.trbar->value(), 4000);

  // The close button stops what is heard and leaves the timer running.
  window->ui.closebut->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(mp3().Mode(), Mode::Stopped);
  EXPECT_TRUE(window->Timer1->isActive());
  const int held = Heard();
  EXPECT_LT(SilenceLevelDb(500), kSilentDb);
  EXPECT_NEAR(Heard(), held, 50);
  EXPECT_NEAR(window->ui.trbar->value(), held, 50);
}

// Closed any way a reader closes it, the window stops what is heard.
TEST_F(AudioTest, EveryWayOfClosingTheWindowStopsTheSound) {
  const struct {
    const char* how;
    std::function<void(Tmultform&)> close;
  } ways[] = {
      {"its close button", [](Tmultform& w) { w.ui.closebut->click(); }},
      {"Esc", [](Tmultform& w) { QTest::keyClick(w.ui.playbut, Qt::Key_Escape); }},
      // Asked of the window manager, as a task bar or Alt+F4 asks it.
      {"the window manager",
       [](Tmultform& w) {
         const std::string command = "wmctrl -i -c " + std::to_string(w.winId());
         ASSERT_EQ(std::system(command.c_str()), 0) << command;
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    if (!window->isVisible()) {
      window->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    window->ui.playbut->click();
    ASSERT_TRUE(WaitUntil([&] { return Heard() > 300; }, 5000));
    ASSERT_GT(PrivatePulse::RecordLevelDb(700), kLoudDb);
    way.close(*window);
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }, 2000));
    EXPECT_EQ(mp3().Mode(), Mode::Stopped);
    std::string detail;
    EXPECT_LT(SilenceLevelDb(700, &detail), kSilentDb) << detail;
  }
}

// Where play is heard from, whatever came before it: the sink's monitor,
// recorded from the press on, is found in the recording decoded by itself.
struct ListenCase {
  const char* name;
  // What the reader did before: on the window, with the recording's length.
  void (*before)(Tmultform& window, int length);
  // Where the bar then stands, as a part of the length; below 0: anywhere
  // but at the start.
  double from;
  bool resume;  // the pause button goes on, not play
};
void PrintTo(const ListenCase& c, std::ostream* os) { *os << c.name; }

void PlayFor(Tmultform& w, int ms) {
  w.ui.playbut->click();
  Pause(ms);
}

// As a drag does it: the bar passes every place on its way.
void DragBar(Tmultform& w, int to) {
  const int from = w.ui.trbar->value();
  for (int i = 1; i <= 40; ++i) {
    w.ui.trbar->setValue(from + (to - from) * i / 40);
    Pause(10);
  }
}

const ListenCase kListenCases[] = {
    {"OneSecondAfterTheWindowOpened", [](Tmultform&, int) { Pause(1000); }, 0, false},
    {"TwentySecondsAfterTheWindowOpened", [](Tmultform&, int) { Pause(20000); }, 0, false},
    // The window open a while first, as a reader leaves it before playing.
    {"AfterStop",
     [](Tmultform& w, int) {
       Pause(4000);
       PlayFor(w, 2000);
       w.ui.stopbut->click();
       Pause(1000);
     },
     0, false},
    {"AfterPauseAndTheBarMoved",
     [](Tmultform& w, int length) {
       PlayFor(w, 1500);
       w.ui.pausebut->click();
       Pause(500);
       DragBar(w, length * 2 / 3);
       Pause(500);
     },
     2.0 / 3, false},
    {"AfterAPauseResumed",
     [](Tmultform& w, int) {
       PlayFor(w, 1500);
       w.ui.pausebut->click();
       Pause(3000);
     },
     -1, true},
    {"AfterTheWindowClosedAndShownAgain",
     [](Tmultform& w, int) {
       PlayFor(w, 2000);
       w.ui.closebut->click();
       Pause(1000);
       w.show();
       ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
       Pause(500);
     },
     -1, false},
};

class HeardFrom : public AudioTest, public ::testing::WithParamInterface<ListenCase> {};

TEST_P(HeardFrom, WhereTheBarStandsWithinHalfASecondAndTheBarFollows) {
  const ListenCase& c = GetParam();
  const std::string file = dir + "/Audiopr.mp3";
  std::string why;
  const std::vector<int16_t> recording = DecodeMp3(file, &why);
  ASSERT_FALSE(recording.empty()) << why;
  const int length = mp3().Length();
  c.before(*window, length);
  const int from = window->ui.trbar->value();
  if (c.from >= 0)
    EXPECT_NEAR(from, c.from * length, 100);
  else
    EXPECT_GT(from, 1000);

  // What is heard from half a second after the press on, found in the
  // recording, tells where the sound heard then began: from where the bar
  // stood, within half a second. Earlier, there is silence until it starts.
  constexpr int kStartMs = 500, kListenMs = 3000;
  const int64_t mark = PrivatePulse::Mark();
  (c.resume ? window->ui.pausebut : window->ui.playbut)->click();
  Pause(kListenMs);
  const int bar = window->ui.trbar->value();
  const Match heard =
      FindInRecording(recording, PrivatePulse::HeardSince(mark + kStartMs * 44100 / 1000 * 2, kListenMs - kStartMs));
  EXPECT_GT(heard.levelDb, kLoudDb) << "nothing heard";
  EXPECT_GT(heard.correlation, 0.8) << "what is heard is not the greeting";
  const int began = heard.offsetMs - kStartMs;
  std::cerr << c.name << ": the bar at " << from << " ms, heard from " << began << " ms (correlation "
            << heard.correlation << "), the bar at " << bar << " ms " << kListenMs << " ms later\n";
  EXPECT_NEAR(began, from, 500) << "heard from " << began << " ms, the bar stood at " << from;
  // The pause button's resume leaves the bar where it was, as it stood.
  if (!c.resume) EXPECT_NEAR(bar, began + kListenMs, 500) << "the bar does not follow what is heard";
}

INSTANTIATE_TEST_SUITE_P(Play, HeardFrom, ::testing::ValuesIn(kListenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The movie -----------------------------------------------------------

class VideoTest : public GreetingTest {
protected:
  void SetUp() override {
    GreetingTest::SetUp();
    const std::string swf = dir + "/made.swf";
    ASSERT_EQ(MakeSwf(swf, kFrames, kRate), "");
    const std::string bytes = ReadAll(swf);
    ::unlink(swf.c_str());
    Book_("Video", {{u"Videopr.swf", bytes}});
    ShowWindow();
    ASSERT_TRUE(WaitUntil([&] { return flash().framesShown() >= 1; }, 20000)) << "the movie did not load";
    Pause(200);
  }
  vlx::greeting::FlashPlayer& flash() { return *window->ui.Flash1; }
  QImage Shot() { return flash().view()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // What the player in the page says.
  bool PageSaysPlaying() {
    QVariant result;
    bool done = false;
    flash().view()->page()->runJavaScript(QStringLiteral("vlx.isPlaying()"), [&](const QVariant& v) {
      result = v;
      done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done; }, 5000));
    return result.toBool();
  }
  // Where the square is: the leftmost column of its colour band.
  static int SquareLeft(const QImage& shot) {
    const int y = shot.height() * 120 / 240;  // the middle of the square's row
    const QRgb stage = shot.pixel(2, y);
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixel(x, y) != stage) return x;
    return -1;
  }
  static constexpr int kFrames = 48;
  static constexpr int kRate = 24;
  // The square moves 240 of 320 pixels over the movie, shown 2.5 times as large.
  static constexpr int kFrameStep = 240 * 5 / 2 / (kFrames - 1) + 1;
};

TEST_F(VideoTest, PlaysTheMovieAndHoldsItWhenStopped) {
  // The frame count and the rate come from the movie itself.
  EXPECT_EQ(flash().TotalFrames(), kFrames);
  EXPECT_EQ(flash().FrameRate(), kRate);
  EXPECT_EQ(window->ui.trbar->maximum(), kFrames);
  EXPECT_FALSE(flash().IsPlaying());
  EXPECT_FALSE(PageSaysPlaying());
  EXPECT_EQ(flash().view()->size(), QSize(800, 600));

  // Stopped at its start, the square at the left (frame 0 at 25 pixels; a
  // busy machine may let Ruffle draw frame 1 first), and it stays.
  const QImage first = Shot();
  const int start = SquareLeft(first);
  EXPECT_GE(start, 25);
  EXPECT_LE(start, 25 + kFrameStep) << "the first frame";
  Pause(400);
  EXPECT_EQ(Shot(), first);

  window->ui.playbut->click();
  EXPECT_TRUE(flash().IsPlaying());
  EXPECT_TRUE(WaitUntil([&] { return PageSaysPlaying(); }, 5000));
  Pause(400);
  const QImage a = Shot();
  Pause(300);
  const QImage b = Shot();
  EXPECT_NE(a, first);
  EXPECT_NE(a, b) << "the picture changes while playing";
  EXPECT_GT(SquareLeft(b), SquareLeft(a));
  EXPECT_GT(window->ui.trbar->value(), 0) << "the bar follows the frames";
  EXPECT_NEAR(window->ui.trbar->value(), flash().CurrentFrame(), 1) << "a tick behind at most";

  window->ui.pausebut->click();
  EXPECT_FALSE(flash().IsPlaying());
  EXPECT_TRUE(WaitUntil([&] { return !PageSaysPlaying(); }, 5000));
  Pause(200);
  const QImage held = Shot();
  Pause(400);
  EXPECT_EQ(Shot(), held) << "the picture holds while paused";
  const int frame = flash().CurrentFrame();
  EXPECT_GT(frame, 0);

  // Ruffle cannot seek to another frame: the bar returns to the movie's.
  const int shown = flash().framesShown();
  window->ui.trbar->setValue((frame + 10) % kFrames);
  EXPECT_EQ(window->ui.trbar->value(), frame);
  EXPECT_EQ(flash().framesShown(), shown);
  Pause(200);
  EXPECT_EQ(Shot(), held);

  // Stop: the bar at 0, and the movie loaded again at its first frame.
  window->ui.stopbut->click();
  EXPECT_EQ(window->ui.trbar->value(), 0);
  EXPECT_EQ(flash().CurrentFrame(), 0);
  ASSERT_TRUE(WaitUntil([&] { return flash().framesShown() == shown + 1; }, 10000));
  Pause(300);
  EXPECT_EQ(flash().framesShown(), shown + 1) << "one load, however many seeks";
  EXPECT_GE(SquareLeft(Shot()), 25);
  EXPECT_LE(SquareLeft(Shot()), 25 + kFrameStep) << "at its start again";
  EXPECT_FALSE(PageSaysPlaying());

  // Play again, then the close button stops it.
  window->ui.playbut->click();
  EXPECT_TRUE(window->flashIsPlaying());
  EXPECT_TRUE(WaitUntil([&] { return PageSaysPlaying(); }, 5000));
  window->ui.closebut->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->flashIsPlaying());
  EXPECT_TRUE(WaitUntil([&] { return !PageSaysPlaying(); }, 5000));
}

}  // namespace
}  // namespace greetingtest
