// The greeting window as designed, and as its show sequence lays it out for
// each kind of greeting.
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <sys/stat.h>

#include "GreetingFixture.h"
#include "greeting/GreetingRules.h"
#include "greeting/PositionBar.h"

using vlxtest::U;

namespace greetingtest {
namespace {

using vlx::greeting::GreetingKind;

// Both helpers read palette roles rather than painted pixels, so they also work on a window that
// has not been shown.
QColor FontColor(QWidget* w) { return w->palette().color(QPalette::WindowText); }
QColor BackColor(QWidget* w) { return w->palette().color(QPalette::Window); }

// Built once during static initialisation, before main() runs. No assertion can report a failure
// there, so a writer error becomes an empty string, which the show tests reject with their first
// ASSERT. The bytes are copied out before the temporary folder goes away with the lambda. 36
// frames at a rate of 12 make a movie of three seconds.
const std::string kSwf = [] {
  QTemporaryDir d;
  const std::string path = d.path().toStdString() + "/m.swf";
  if (!MakeSwf(path, 36, 12).empty()) return std::string();
  return ReadAll(path);
}();
const std::string kMp3Bytes = ReadAll(std::string(VLX_SOURCE_DIR) + "/examples/sample/package/Audiopr.mp3");

// Every control's place and visibility as the layout of the kind says.
void ExpectLayout(Tmultform& w, const vlx::greeting::GreetingLayout& layout, bool shown) {
  EXPECT_EQ(w.size(), QSize(layout.width, layout.height));
  for (const auto& c : layout.controls) {
    // The length is passed explicitly, so the conversion does not rely on a terminating zero after
    // the name.
    const QString name = QString::fromLatin1(c.name.data(), int(c.name.size()));
    // The lookup goes by object name, so renaming a control without its layout entry ends at the
    // ASSERT below. That ASSERT leaves only this helper; the calling test goes on.
    QWidget* control = w.findChild<QWidget*>(name);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(control->geometry(), QRect(c.rect.left, c.rect.top, c.rect.width, c.rect.height)) << c.name;
    // isVisible() is false for every child of a hidden window. Before a showing, isVisibleTo() is
    // asked instead: would the control appear if the window did?
    EXPECT_EQ(shown ? control->isVisible() : control->isVisibleTo(&w), c.visible) << c.name;
  }
}

// The window is examined without being shown, so these are the values it is built with. The show
// sequence later replaces several of them, such as the caption, the colours and the size.
TEST_F(GreetingTest, IsBuiltAsDesigned) {
  Book_("Audio", {});
  Tmultform& w = *window;
  EXPECT_EQ(w.objectName(), QLatin1String("multform"));
  EXPECT_EQ(w.windowTitle(), U("Мультимедийное приветствие"));
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(w.isModal());
  ExpectLayout(w, vlx::greeting::DesignLayout(), false);
  // The designed window is 427 by 249; two pixels off each side leave 427 - 4 = 423 and 249 - 4 =
  // 245.
  EXPECT_EQ(w.ui.Panel1->size(), QSize(423, 245)) << "the client area inside the 2-pixel frame";

  EXPECT_EQ(BackColor(&w), QColor(0xDE, 0xE9, 0xF8));
  EXPECT_EQ(BackColor(w.ui.Panel1), QColor(255, 255, 255));
  EXPECT_EQ(BackColor(w.ui.Panel2), QColor(0x2F, 0x6F, 0xD0));
  EXPECT_EQ(w.ui.Label1->pos(), QPoint(8, 8));
  EXPECT_EQ(w.ui.Label1->text(), QString());
  EXPECT_EQ(w.ui.Label1->font().family(), QLatin1String("Tahoma"));
  EXPECT_EQ(w.ui.Label1->font().pixelSize(), 13);
  EXPECT_EQ(FontColor(w.ui.Label1), QColor(255, 255, 255));
  EXPECT_EQ(w.ui.closebut->text(), QLatin1String("X"));
  EXPECT_EQ(w.ui.closebut->font().pixelSize(), 16);
  EXPECT_TRUE(w.ui.closebut->font().bold());
  EXPECT_TRUE(w.ui.closebut->autoRaise());
  EXPECT_EQ(FontColor(w.ui.closebut), QColor(255, 255, 255));

  EXPECT_EQ(w.ui.trbar->orientation(), Qt::Horizontal);
  EXPECT_EQ(w.ui.trbar->value(), 0);
  EXPECT_EQ(w.ui.trbar->tickInterval(), 50);
  EXPECT_EQ(w.ui.trbar->tickPosition(), QSlider::TicksBelow);
  for (QToolButton* b : {w.ui.playbut, w.ui.pausebut, w.ui.stopbut}) {
    EXPECT_TRUE(b->autoRaise()) << b->objectName().toStdString();
    EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
  }
  ASSERT_FALSE(w.ui.micrim->pixmap().isNull());
  EXPECT_EQ(w.ui.micrim->pixmap().size(), QSize(113, 113));
  ASSERT_NE(w.Timer1, nullptr);
  EXPECT_EQ(w.Timer1->objectName(), QLatin1String("Timer1"));
  EXPECT_EQ(w.Timer1->interval(), 59);
  // Until a showing nothing runs: the timer exists but is idle, and there is no position bar yet.
  EXPECT_FALSE(w.Timer1->isActive());
  EXPECT_FALSE(w.GreetingPrepared);
  EXPECT_EQ(w.bar(), nullptr);
}

struct KindCase {
  const char* kind;
  QSize window;
  // Compared as a whole vector, so an unexpected extra file fails the test just as a missing one
  // does, and the order counts.
  std::vector<std::string> files;  // in the unpack folder after the showing
};
// GoogleTest finds this by argument-dependent lookup and prints the kind in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.kind; }

class ShowSequence : public GreetingTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ShowSequence, LaysTheWindowOutForTheKindAndUnpacksItsFile) {
  const KindCase& c = GetParam();
  ASSERT_FALSE(kSwf.empty());
  // Both streams are in the book for every kind, so the kind alone decides which one is unpacked.
  Book_(c.kind, {{u"Videopr.swf", kSwf}, {u"Audiopr.mp3", kMp3Bytes}});
  vlxtest::ModalCloser closer;
  ShowWindow();
  EXPECT_TRUE(closer.seen.isEmpty()) << closer.seen.join(QLatin1Char(',')).toStdString();
  const GreetingKind kind = vlx::greeting::KindOf(c.kind);
  EXPECT_EQ(window->size(), c.window);
  ExpectLayout(*window, vlx::greeting::LayoutFor(kind), true);
  // storage.vlx is the book's own storage and is there even when nothing is unpacked.
  EXPECT_EQ(Names(dir), c.files);
  EXPECT_EQ(window->GreetingPrepared, kind != GreetingKind::None);

  // The caption and the colours of the book.
  EXPECT_EQ(window->ui.Label1->text(), U("Привет, Tester"));
  EXPECT_GE(window->ui.Label1->width(), window->ui.Label1->fontMetrics().horizontalAdvance(U("Привет, Tester")));
  // The design has 0xDE, 0xE9, 0xF8 here and a white X on the close button, so these colours show
  // that the book's were applied.
  EXPECT_EQ(BackColor(window.get()), QColor(0x14, 0x42, 0x70));
  EXPECT_EQ(BackColor(window->ui.Label1), QColor(0x14, 0x42, 0x70));
  EXPECT_EQ(FontColor(window->ui.Label1), QColor(255, 255, 255));
  EXPECT_EQ(FontColor(window->ui.closebut), QColor(255, 255, 0));
  // Centred on the screen with the size just set.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // QRect::center() rounds down for even sizes, and a window of 435 pixels cannot sit exactly in
  // the middle of an even width. Two pixels in total, across and down together, allow for that.
  EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 2);

  if (kind == GreetingKind::None) {
    EXPECT_EQ(window->bar(), nullptr);
    return;
  }
  // The greeting file is the run's own, a copy of the stream, and the
  // media stands at its start with the bar attached.
  const std::string file = dir + "/" + std::string(vlx::greeting::GreetingFileName(kind));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadAll(file), kind == GreetingKind::Video ? kSwf : kMp3Bytes);
  ASSERT_NE(window->bar(), nullptr);
  EXPECT_TRUE(window->bar()->attached());
  // The movie or sound is loaded but not playing, so the timer rests and the slider stays at zero.
  EXPECT_FALSE(window->Timer1->isActive());
  EXPECT_EQ(window->ui.trbar->value(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ShowSequence,
    ::testing::Values(KindCase{"Video", {830, 730}, {"Videopr.swf", "storage.vlx"}},
                      KindCase{"Audio", {435, 280}, {"Audiopr.mp3", "storage.vlx"}},
                      // Other letter cases name no kind: the design, nothing unpacked.
                      KindCase{"video", {427, 249}, {"storage.vlx"}},
                      KindCase{"AUDIO", {427, 249}, {"storage.vlx"}},
                      KindCase{"Flash", {427, 249}, {"storage.vlx"}}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores and must be unique. "video"
      // becomes video_NoKind, which also sets it clearly apart from Video.
      std::string n = info.param.kind;
      return n + (n == "Video" || n == "Audio" ? "" : "_NoKind");
    });

// Three traces are left between the showings: a new position, a deleted greeting file and a
// shifted picture. Preparing the window a second time would undo at least one of them.
TEST_F(GreetingTest, ALaterShowingFindsTheWindowAsTheReaderLeftIt) {
  Book_("Audio", {{u"Audiopr.mp3", kMp3Bytes}});
  ShowWindow();
  const std::string file = dir + "/Audiopr.mp3";
  ASSERT_EQ(Names(dir), (std::vector<std::string>{"Audiopr.mp3", "storage.vlx"}));
  window->move(100, 120);
  // The window manager may carry out a move later, so the position is waited for instead of read
  // at once.
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return window->pos() == QPoint(100, 120); }, 3000));
  window->ui.closebut->click();
  EXPECT_FALSE(window->isVisible());
  ::unlink(file.c_str());
  window->ui.micrim->move(1, 1);  // the reader cannot move it; a new layout would

  ShowWindow();
  EXPECT_EQ(Names(dir), std::vector<std::string>{"storage.vlx"}) << "not unpacked again";
  EXPECT_EQ(window->ui.micrim->pos(), QPoint(1, 1)) << "not laid out again";
  EXPECT_EQ(window->size(), QSize(435, 280));
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return window->pos() == QPoint(100, 120); }, 3000))
      << window->pos().x() << "," << window->pos().y();
}

// The panels, the caption and the picture drag the window, with the real
// pointer on the real window manager: a click (press and release at once)
// leaves the window where it is, and a drag ends with the release.
TEST_F(GreetingTest, ADragByAPanelEndsWithTheReleaseHoweverShortThePress) {
  ASSERT_EQ(Sh("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
  Book_("Audio", {{u"Audiopr.mp3", kMp3Bytes}});
  ShowWindow();
  // The move and the commands after it go to one xdotool process, so the time between press and
  // release is its own sleep and not the start of another process.
  auto pointer = [](QPoint p, const std::string& then = "") {
    Sh("xdotool mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " " + then);
  };
  const QPoint home(200, 180);
  struct Handle {
    const char* name;
    QWidget* widget;
    QPoint at;  // inside it, clear of its children
  } handles[] = {
      {"Panel2", window->ui.Panel2, {300, 20}},
      {"Label1", window->ui.Label1, {10, 8}},
      {"micrim", window->ui.micrim, {56, 56}},
      {"Panel1", window->ui.Panel1, {300, 240}},
  };
  for (const Handle& h : handles) {
    SCOPED_TRACE(h.name);
    window->move(home);
    ASSERT_TRUE(vlxtest::WaitUntil([&] { return window->pos() == home; }, 3000));
    // Makes sure the press lands on the handle itself; a child lying over the point would get it
    // instead.
    ASSERT_EQ(window->childAt(h.widget->mapTo(window.get(), h.at)), h.widget);
    const QPoint at = h.widget->mapToGlobal(h.at);

    // Released at once, and after as long as a hand takes.
    for (const char* held : {"0", "0.03", "0.1"}) {
      pointer(at, std::string("mousedown 1 sleep ") + held + " mouseup 1");
      vlxtest::Pause(200);
      // The button is up by now. A window still following the pointer would leave home by up to
      // (150, 100).
      pointer(at + QPoint(150, 100));
      vlxtest::Pause(300);
      EXPECT_EQ(window->pos(), home) << "a click held " << held << " s moved the window to " << window->pos().x()
                                     << "," << window->pos().y();
      // The pause keeps the next press from pairing with this click as a double click.
      pointer(at, "click 1 sleep 0.6");  // ends a move that went on
      window->move(home);
      ASSERT_TRUE(vlxtest::WaitUntil([&] { return window->pos() == home; }, 3000));
    }

    // A drag, and one that begins with the second press of a double click.
    for (const char* before : {"sleep 0.6", "click 1"}) {
      window->move(home);
      ASSERT_TRUE(vlxtest::WaitUntil([&] { return window->pos() == home; }, 3000));
      pointer(at, std::string(before) + " mousedown 1");
      // The steps end at (30, 20) * 4 = (120, 80), the distance the window must have travelled.
      // The pointer then goes on to (300, 250) with the button released, which must add nothing.
      for (int i = 1; i <= 4; ++i) pointer(at + QPoint(30, 20) * i);
      Sh("xdotool mouseup 1");
      vlxtest::Pause(200);
      pointer(at + QPoint(300, 250));
      vlxtest::Pause(300);
      EXPECT_EQ(window->pos(), home + QPoint(120, 80)) << "after " << before << " the drag did not end with the release: "
                                                       << window->pos().x() << "," << window->pos().y();
      // Goes back to where the grabbed point now lies, then waits so that the next round's first
      // click is not taken for a double click.
      pointer(at + QPoint(120, 80), "sleep 0.6");
    }
  }
}

TEST_F(GreetingTest, AMissingStreamSaysSoEachTimeAndLeavesTheWindowUnprepared) {
  for (const char* kind : {"Video", "Audio"}) {
    SCOPED_TRACE(kind);
    // The book holds only the other kind's stream, so a file is present but not the one this kind
    // needs.
    Book_(kind, {{std::string(kind) == "Video" ? u"Audiopr.mp3" : u"Videopr.swf", "x"}});
    const QString text = std::string(kind) == "Video" ? U("ShowMessage|Не найдено видео-приветствие")
                                                      : U("ShowMessage|Не найдено аудио-приветствие");
    for (int attempt = 0; attempt < 2; ++attempt) {
      // A fresh recorder for each attempt, so the list must hold exactly one message. The second
      // attempt shows that a failed showing is tried again in full.
      vlxtest::ModalCloser closer;
      window->show();
      EXPECT_FALSE(window->isVisible());
      EXPECT_EQ(closer.seen, QStringList{text});
      EXPECT_FALSE(window->GreetingPrepared);
      EXPECT_EQ(Names(dir), std::vector<std::string>{"storage.vlx"});
      EXPECT_EQ(window->size(), QSize(427, 249)) << "nothing laid out";
    }
  }
}

TEST_F(GreetingTest, WithoutAGreetingTheWindowNeverShows) {
  Book_("Audio", {{u"Audiopr.mp3", kMp3Bytes}});
  // The stream is in the book, so only this flag holds the window back. Unlike a missing stream,
  // that happens without a message.
  Book().Media = false;
  vlxtest::ModalCloser closer;
  window->show();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(closer.seen.isEmpty());
  EXPECT_EQ(Names(dir), std::vector<std::string>{"storage.vlx"});
}

TEST_F(GreetingTest, ABadColourIsReportedAndTheWindowStaysClosed) {
  Book_("Audio", {{u"Audiopr.mp3", kMp3Bytes}});
  // The greeting stream is present, so the colour is the only reason to refuse. The window must
  // stay unprepared, as it does after a missing stream.
  Book().col2 = "notacolour";
  vlxtest::ModalCloser closer;
  window->show();
  EXPECT_FALSE(window->isVisible());
  // Asserted before the first entry is read, since an empty list has none. Only the prefix is
  // compared, which leaves the wording of the error free.
  ASSERT_EQ(closer.seen.size(), 1);
  EXPECT_TRUE(closer.seen[0].startsWith(QLatin1String("ErrorBox|"))) << closer.seen[0].toStdString();
  EXPECT_FALSE(window->GreetingPrepared);
}

}  // namespace
}  // namespace greetingtest
