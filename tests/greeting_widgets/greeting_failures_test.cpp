// A greeting that cannot be played, told once: a broken file says in one box
// what is wrong with it, a file the player fails on says it is damaged, and
// a desktop without sound says so; each time the window stays usable, and
// the movie area never shows the player's own page of what went wrong.
#include <QFile>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <fstream>
#include <iostream>

#include "GreetingFixture.h"
#include "greeting/FlashPlayer.h"
#include "greeting/MediaPlayer.h"


namespace greetingtest {
namespace {

using vlxtest::Pause;
using vlxtest::WaitUntil;

const char kSpeech[] = "Здравствуйте, дорогой читатель. Это приветствие автора книги.";

std::string Mp3(const std::string& dir) {
  const std::string path = dir + "/made.mp3";
  if (!MakeMp3(path, kSpeech).empty()) return {};
  const std::string bytes = ReadAll(path);
  ::unlink(path.c_str());
  return bytes;
}

std::string Swf(const std::string& dir) {
  const std::string path = dir + "/made.swf";
  if (!MakeSwf(path, 24, 12).empty()) return {};
  const std::string bytes = ReadAll(path);
  ::unlink(path.c_str());
  return bytes;
}

// The boxes that came, one a line.
std::string Seen(const vlxtest::ModalCloser& closer) { return closer.seen.join(QLatin1Char('\n')).toStdString(); }

std::string Half(const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }

// Presses every button, as a reader trying the window does.
void PressEverything(Tmultform& w) {
  for (QToolButton* b : {w.ui.playbut, w.ui.pausebut, w.ui.stopbut, w.ui.playbut, w.ui.stopbut}) {
    b->click();
    Pause(100);
  }
}

struct BrokenCase {
  const char* name;
  const char* kind;
  std::string (*bytes)(const std::string& dir);
  const char* box;  // the error box's text
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

const BrokenCase kBrokenCases[] = {
    {"EmptyRecording", "Audio", [](const std::string&) { return std::string(); },
     "Файл приветствия Audiopr.mp3 пуст."},
    {"RandomBytesAsRecording", "Audio", [](const std::string&) { return vlx::test::Pattern(8192, 1); },
     "Файл приветствия Audiopr.mp3 не является MP3-записью."},
    {"MovieAsRecording", "Audio", Swf, "Файл приветствия Audiopr.mp3 — Flash-ролик, а не MP3-запись."},
    {"TruncatedRecording", "Audio", [](const std::string& dir) { return Half(Mp3(dir)); },
     "Файл приветствия Audiopr.mp3 обрезан."},
    {"EmptyMovie", "Video", [](const std::string&) { return std::string(); }, "Файл приветствия Videopr.swf пуст."},
    {"RandomBytesAsMovie", "Video", [](const std::string&) { return vlx::test::Pattern(8192, 2); },
     "Файл приветствия Videopr.swf не является Flash-роликом."},
    {"RecordingAsMovie", "Video", Mp3, "Файл приветствия Videopr.swf — MP3-запись, а не Flash-ролик."},
    {"TruncatedMovie", "Video", [](const std::string& dir) { return Half(Swf(dir)); },
     "Файл приветствия Videopr.swf обрезан."},
};

class BrokenGreeting : public GreetingTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenGreeting, SaysWhatIsWrongInOneBoxAndTheWindowStaysUsable) {
  const BrokenCase& c = GetParam();
  const bool video = std::string(c.kind) == "Video";
  const std::string bytes = c.bytes(dir);
  Book_(c.kind, {{video ? u"Videopr.swf" : u"Audiopr.mp3", bytes}});
  vlxtest::ModalCloser closer;
  ShowWindow();
  EXPECT_EQ(window->size(), video ? QSize(830, 730) : QSize(435, 280)) << "laid out for its kind";
  PressEverything(*window);
  // Whatever a player would still say comes by now.
  Pause(1500);
  EXPECT_EQ(Seen(closer), "ErrorBox|" + std::string(c.box));
  // No player got the file.
  EXPECT_EQ(window->mp3->player(), nullptr);
  EXPECT_EQ(window->ui.Flash1->view(), nullptr);
  EXPECT_FALSE(window->mediaIsPlaying());
  EXPECT_FALSE(window->flashIsPlaying());
  EXPECT_TRUE(window->isVisible());

  // Shown again, it says nothing more.
  window->ui.closebut->click();
  EXPECT_FALSE(window->isVisible());
  ShowWindow();
  Pause(300);
  EXPECT_EQ(closer.seen.size(), 1);
  window->ui.closebut->click();
  EXPECT_FALSE(window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenGreeting, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that was good when the window was prepared and is damaged before a
// later start (each start loads it anew): the player fails on it.
class DamagedLater : public GreetingTest, public ::testing::WithParamInterface<const char*> {
protected:
  // What the movie's page shows of Ruffle's own panel, "" when nothing.
  QString PanicPanelShown() {
    QVariant result;
    bool done = false;
    window->ui.Flash1->view()->page()->runJavaScript(
        QStringLiteral("(function () {"
                       "  const p = document.querySelector('ruffle-player').shadowRoot.getElementById('panic');"
                       "  return p && getComputedStyle(p).display !== 'none' ? p.textContent : '';"
                       "})()"),
        [&](const QVariant& v) {
          result = v;
          done = true;
        });
    EXPECT_TRUE(WaitUntil([&] { return done; }, 5000));
    return result.toString();
  }
};

TEST_P(DamagedLater, SaysItIsDamagedOnceAndTheWindowStaysUsable) {
  const bool video = std::string(GetParam()) == "Video";
  const std::string name = video ? "Videopr.swf" : "Audiopr.mp3";
  const std::string bytes = video ? Swf(dir) : Mp3(dir);
  ASSERT_FALSE(bytes.empty());
  Book_(GetParam(), {{video ? u"Videopr.swf" : u"Audiopr.mp3", bytes}});
  vlxtest::ModalCloser closer;
  ShowWindow();
  if (video) {
    ASSERT_TRUE(WaitUntil([&] { return window->ui.Flash1->framesShown() >= 1; }, 20000));
    window->ui.playbut->click();
    Pause(600);
  }
  std::ofstream(dir + "/" + name, std::ios::binary | std::ios::trunc) << vlx::test::Pattern(8192, 3);
  // The movie loads again when stopped; the recording at every start.
  (video ? window->ui.stopbut : window->ui.playbut)->click();
  ASSERT_TRUE(WaitUntil([&] { return !closer.seen.isEmpty(); }, 20000)) << "no error reported";
  PressEverything(*window);
  Pause(1500);
  EXPECT_EQ(Seen(closer), "ErrorBox|Файл приветствия " + name + " повреждён: его не удаётся воспроизвести.");
  EXPECT_FALSE(window->mediaIsPlaying());
  EXPECT_FALSE(window->flashIsPlaying());
  if (video) EXPECT_EQ(PanicPanelShown(), QString()) << "the movie area shows Ruffle's own page";
  EXPECT_TRUE(window->isVisible());
  window->ui.closebut->click();
  EXPECT_FALSE(window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedLater, ::testing::Values("Audio", "Video"),
                         [](const auto& info) { return std::string(info.param); });

// --- No sound server ------------------------------------------------------

// Runs in the process the test below starts: the window opens as ever, and
// the first play says that nothing will be heard.
TEST_F(GreetingTest, WithoutASoundServerInItsOwnProcess) {
  if (!WithoutSoundServer()) GTEST_SKIP() << "run by WithoutASoundServerTheWindowSaysSoOnce";
  const std::string bytes = Mp3(dir);
  ASSERT_FALSE(bytes.empty());
  Book_("Audio", {{u"Audiopr.mp3", bytes}});
  vlxtest::ModalCloser closer;
  ShowWindow();
  ASSERT_TRUE(WaitUntil([&] { return window->mp3->Length() > 0; }, 10000)) << "the recording opens all the same";
  Pause(500);
  EXPECT_EQ(Seen(closer), "") << "the window opens undisturbed";
  // Said at the first play, and only then.
  PressEverything(*window);
  window->ui.playbut->click();
  Pause(1500);
  EXPECT_EQ(Seen(closer), "ErrorBox|Нет звукового устройства: аудио-приветствие не будет слышно.");
  EXPECT_TRUE(window->isVisible());
  window->ui.closebut->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->mediaIsPlaying());
}

TEST(GreetingWithoutSound, TheWindowSaysSoOnce) {
  if (WithoutSoundServer()) GTEST_SKIP() << "this is the run without a sound server";
  std::string out;
  const int rc = Sh("VLX_TEST_WITHOUT_SOUND_SERVER=1 /proc/" + std::to_string(::getpid()) +
                        "/exe --gtest_filter=GreetingTest.WithoutASoundServerInItsOwnProcess 2>&1",
                    &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
  EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
}

}  // namespace
}  // namespace greetingtest
