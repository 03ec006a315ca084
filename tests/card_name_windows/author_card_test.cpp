// The author card on the sample book and on a book without [Info]: as
// designed and centred, the texts as the book gives them, the photo cut at
// its area's edges, a photo that cannot be loaded, the live lines, the
// fade-in and the drag.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "CompanionSupport.h"
#include "book/BookSettings.h"
#include "companions/TForm3.h"
#include "desktop/WindowLook.h"
#include "run/Globals.h"
#include "storage/payload.h"

using vlxtest::U;

namespace {

// Both helpers read the widget's palette, not pixels on the screen, so they give the colour that
// was set even while the card is still fading in.
QColor FontColor(QWidget* w) { return w->palette().color(QPalette::WindowText); }
QColor BackColor(QWidget* w) { return w->palette().color(QPalette::Window); }

// The book writes colours as blue, green, red from the high byte down: in $00704214 the low byte
// 14 is red, 42 is green and 70 is blue.
const QColor kCol1(0x14, 0x42, 0x70);  // the sample book's $00704214
// Each of these schemes is routed to the recorder during a test, so opening such an address is
// noted and no real browser or mail program starts.
const char* const kSchemes[] = {"http", "https", "mailto", "file", "ftp", "smb"};

// Near enough for a JPEG's flat areas.
bool Near(QColor a, QColor b) {
  // Every channel must differ by less than 40. That absorbs JPEG losses and still tells red,
  // green, blue and white apart, since any two of them differ by 255 in at least one channel.
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
         std::abs(a.blue() - b.blue()) < 40;
}

// Opens a fresh main window for each test and points the global Form1 at it. The card itself,
// Form3, is neither created nor deleted here, so what a test leaves on it may still be there for
// the next one.
class AuthorCardTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* s : kSchemes) QDesktopServices::setUrlHandler(QLatin1String(s), &desktop, "open");
    OpenBook();
  }
  // The card is hidden before the main window goes away, and the URL handlers are removed while
  // the recorder they point to still exists. The payload is set back to the sample book because
  // one test switches to a book of its own.
  void TearDown() override {
    Form3->hide();
    CloseBook();
    for (const char* s : kSchemes) QDesktopServices::unsetUrlHandler(QLatin1String(s));
    vlx::Payload::UseForSelf(VLX_BINARY_DIR "/examples/SampleBook");
  }
  // The assertion leaves only this function, so a caller goes on even when the window was not
  // painted.
  void OpenBook() {
    form = new TForm1;
    Form1 = form;
    ASSERT_TRUE(vlxtest::ShowPainted(form));
  }
  void CloseBook() {
    // Makes a second call harmless, so a test may close the book itself and still go through
    // TearDown. Clearing both pointers afterwards keeps the global from pointing at a deleted
    // window.
    if (!form) return;
    if (form->isVisible()) form->close();
    delete form;
    form = nullptr;
    Form1 = nullptr;
  }
  // Shows the card (not modal, so the test can look at it); the boxes that
  // came up meanwhile, closed.
  QStringList ShowCard() {
    // The closer works for as long as it is in scope, so a message box that comes up while the
    // card is shown cannot block the test. The pause leaves time for a late box to be seen.
    vlxtest::ModalCloser closer;
    Form3->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form3));
    vlxtest::Pause(100);
    return closer.seen;
  }
  void Hover(QWidget* w) {
    // A move with no button held is sent straight to the widget, so hovering is tested without
    // moving the real pointer; Leave does the same for the opposite event.
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
  }
  static void Leave(QWidget* w) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
  }
  void WritePhoto(const QImage& photo) {
    // This is the path the card loads its photo from, so the file has to be written before
    // ShowCard. The old file is removed first, so a failed save cannot leave the previous photo in
    // place.
    const QString path = QString::fromStdString(Book().UnpackDir) + "/author.jpg";
    QFile::remove(path);
    ASSERT_TRUE(photo.save(path, "JPEG", 95));
  }
  // What Image1's area shows.
  QImage Area() { return Form3->ui.Panel1->grab(Form3->ui.Image1->geometry()).toImage(); }

  TForm1* form = nullptr;
  vlxtest::UrlRecorder desktop;
};

TEST_F(AuthorCardTest, AsDesignedCentredOverTheScreens) {
  TForm3& c = *Form3;
  ASSERT_TRUE(ShowCard().isEmpty());
  EXPECT_EQ(c.windowTitle(), U("Информация об авторе"));
  EXPECT_TRUE(c.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(c.size(), QSize(596, 284)) << "a 592 x 280 client area inside a 2-pixel frame";
  // Where the window manager leaves it: under load its placement can come
  // after the exposure.
  const QPoint middle = QGuiApplication::primaryScreen()->virtualGeometry().center();
  // The result of the wait is ignored on purpose: the comparison below reports the actual position
  // if the window never gets there.
  vlxtest::WaitUntil([&] { return c.frameGeometry().center() == middle; }, 2000);
  EXPECT_EQ(c.frameGeometry().center(), middle);
  // Positions are relative to each control's parent, so Panel1 at (2, 2) lies just inside the
  // card's 2-pixel frame, and Panel2, 278 high at (1, 1), leaves one pixel of the 280-high Panel1
  // above and below it.
  const struct {
    QWidget* w;
    QPoint at;
    QSize size;  // empty: sized by the text
    const char* text;
  } kDesign[] = {
      {c.ui.Panel1, {2, 2}, {592, 280}, nullptr},
      {c.ui.Panel2, {1, 1}, {72, 278}, nullptr},
      {c.ui.SpeedButton1, {552, 8}, {33, 33}, nullptr},
      {c.ui.Label2, {88, 24}, {}, "Автор издания:"},
      {c.ui.authorlabel, {88, 56}, {}, "Вера Листова"},
      {c.ui.Label3, {88, 104}, {}, "Сайт:"},
      {c.ui.saitlabel, {88, 128}, {}, "http://example.org/"},
      {c.ui.Label4, {88, 160}, {}, "E-mail:"},
      {c.ui.emlabel, {88, 184}, {}, "author@example.org"},
      {c.ui.Label5, {88, 216}, {}, "Телефон:"},
      {c.ui.tellabel, {88, 240}, {}, "+7 (000) 123-45-67"},
      {c.ui.Image1, {352, 56}, {200, 200}, nullptr},
  };
  for (const auto& d : kDesign) {
    SCOPED_TRACE(d.w->objectName().toStdString());
    EXPECT_EQ(d.w->pos(), d.at);
    if (!d.size.isEmpty()) EXPECT_EQ(d.w->size(), d.size);
    // Rows without a text are passed over even if the control is a QLabel. For the others the size
    // must equal the size hint, so the label is exactly as large as its text needs.
    if (auto* l = qobject_cast<QLabel*>(d.w); l && d.text) {
      EXPECT_EQ(l->text(), U(d.text));
      EXPECT_EQ(l->size(), l->sizeHint());
      EXPECT_EQ(l->font().pixelSize(), 15);
      EXPECT_EQ(l->font().bold(), l == c.ui.Label2);
    }
    EXPECT_TRUE(d.w->toolTip().isEmpty());
    EXPECT_EQ(d.w->cursor().shape(), Qt::ArrowCursor);
  }
  // The book's colour: the frame, the strip and the captions; the values
  // black; the photo from the unpack folder.
  EXPECT_EQ(BackColor(&c), kCol1);
  EXPECT_EQ(BackColor(c.ui.Panel2), kCol1);
  EXPECT_EQ(BackColor(c.ui.Panel1), QColor(255, 255, 255));
  for (QWidget* w : {c.ui.Label2, c.ui.Label3, c.ui.Label4, c.ui.Label5}) EXPECT_EQ(FontColor(w), kCol1);
  for (QWidget* w : {c.ui.authorlabel, c.ui.saitlabel, c.ui.emlabel, c.ui.tellabel})
    EXPECT_EQ(FontColor(w), QColor(0, 0, 0));
  EXPECT_FALSE(c.ui.Image1->pixmap().isNull());
}

TEST_F(AuthorCardTest, ShowsItsTextsAsTheBookGivesThem) {
  Book().AuthorName = "<VlxUser>";  // no placeholder is filled in on the card
  ShowCard();
  EXPECT_EQ(Form3->ui.authorlabel->text(), QLatin1String("<VlxUser>"));
}

TEST_F(AuthorCardTest, ABookWithoutInfoShowsOneFourTimesAndOpensNothingUnsafe) {
  // The sample book with its [Info] section taken out.
  QTemporaryDir dir;
  const QString src = dir.filePath("src"), book = dir.filePath("NoInfoBook");
  // The sample is copied first, so the edit below does not touch the source tree; the temporary
  // folder removes itself at the end.
  ASSERT_EQ(QProcess::execute("cp", {"-r", VLX_SOURCE_DIR "/examples/sample", src}), 0);
  QFile ini(src + "/package/settings.ini");
  ASSERT_TRUE(ini.open(QIODevice::ReadWrite));
  QByteArray text = ini.readAll();
  // Cuts from the [Info] header up to the next section's header, which relies on [Addons] coming
  // later in the file; the assertion stops the test if the sample is ever rearranged.
  const int from = text.indexOf("[Info]"), to = text.indexOf("[Addons]");
  ASSERT_TRUE(from >= 0 && to > from);
  text.remove(from, to - from);
  // Reading left the position at the end of the file. Emptying it also brings the position back to
  // 0, so the shorter text is written from the start with no old bytes behind it.
  ini.resize(0);
  ini.write(text);
  ini.close();
  // The edited sample is packed into a real book by the build tool, so the missing section goes
  // through the same loading as in any other book.
  ASSERT_EQ(QProcess::execute(VLX_BINARY_DIR "/tools/vlxbook/vlxbook",
                              {"build", src, "-o", book, "--reader", VLX_BINARY_DIR "/app/vellumex-book"}),
            0);
  // The payload is switched while no main window exists, and the new window then reads its
  // settings from the new book.
  CloseBook();
  vlx::Payload::UseForSelf(book.toStdString());
  OpenBook();
  ASSERT_FALSE(Book().Photo);
  // The card was shown for the sample book before; and a photo lying in
  // the unpack folder is not read for a book without one.
  Form3->ui.Image1->clear();
  QImage photo(50, 50, QImage::Format_RGB32);
  photo.fill(Qt::red);
  WritePhoto(photo);

  ASSERT_TRUE(ShowCard().isEmpty()) << "no photo is read";
  for (QLabel* l : {Form3->ui.authorlabel, Form3->ui.saitlabel, Form3->ui.emlabel, Form3->ui.tellabel})
    EXPECT_EQ(l->text(), QLatin1String("1")) << l->objectName().toStdString();
  EXPECT_TRUE(Form3->ui.Image1->pixmap().isNull());

  QTest::mouseClick(Form3->ui.saitlabel, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  EXPECT_TRUE(desktop.opened.isEmpty()) << "\"1\" is no web address";
  QTest::mouseClick(Form3->ui.emlabel, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  // The list still holds a single entry after both clicks, so it also confirms that the first
  // click added nothing.
  ASSERT_EQ(desktop.opened.size(), 1);
  EXPECT_EQ(desktop.opened[0].toString(), QLatin1String("mailto:1"));
  EXPECT_TRUE(Form3->isVisible()) << "the card stays open";
}

TEST_F(AuthorCardTest, LiveLinesTurnToTheAccentAndOpenTheirAddresses) {
  ShowCard();
  for (QLabel* line : {Form3->ui.saitlabel, Form3->ui.emlabel}) {
    SCOPED_TRACE(line->objectName().toStdString());
    // Starting from red shows that hovering sets the accent colour and that leaving sets black,
    // rather than bringing back the colour from before.
    vlx::desktop::SetFontColor(line, Qt::red);  // whatever colour it had
    Hover(line);
    EXPECT_EQ(FontColor(line), kCol1);
    Leave(line);
    EXPECT_EQ(FontColor(line), QColor(0, 0, 0));
  }
  // Captions that are no live line keep their colour.
  Hover(Form3->ui.tellabel);
  EXPECT_EQ(FontColor(Form3->ui.tellabel), QColor(0, 0, 0));

  QTest::mouseClick(Form3->ui.saitlabel, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  QTest::mouseClick(Form3->ui.emlabel, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  ASSERT_EQ(desktop.opened.size(), 2);
  EXPECT_EQ(desktop.opened[0].toString(), QLatin1String("http://example.org/"));
  EXPECT_EQ(desktop.opened[1].toString(), QLatin1String("mailto:author@example.org"));
  EXPECT_TRUE(Form3->isVisible());
  // A press that does not end over the line is no click.
  QTest::mousePress(Form3->ui.saitlabel, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  // The release point lies far below the label, so the press is abandoned and the count stays at
  // 2.
  QTest::mouseRelease(Form3->ui.saitlabel, Qt::LeftButton, Qt::NoModifier, QPoint(3, 300));
  EXPECT_EQ(desktop.opened.size(), 2);

  Form3->ui.SpeedButton1->click();
  EXPECT_FALSE(Form3->isVisible());
}

TEST_F(AuthorCardTest, FromTheKeyboardTabGoesThroughTheLiveLinesAndTheCloseButton) {
  ShowCard();
  Form3->activateWindow();
  // Key focus needs an active window, and the frame colours are read from the screen further down,
  // where a half-transparent card would blend with what lies behind it.
  ASSERT_TRUE(vlxtest::WaitUntil([] { return Form3->isActiveWindow() && Form3->windowOpacity() > 0.99; }, 3000));
  Form3->ui.saitlabel->setFocus(Qt::TabFocusReason);
  // The rows are in tab order. Only the first control is given focus by hand; each later one must
  // receive it from the Tab pressed at the end of the row before, which the focus assertion in the
  // loop checks.
  const struct {
    QWidget* control;
    Qt::Key key;
    const char* opens;  // nullptr: the card closes
  } kStops[] = {
      {Form3->ui.saitlabel, Qt::Key_Return, "http://example.org/"},
      {Form3->ui.emlabel, Qt::Key_Space, "mailto:author@example.org"},
      {Form3->ui.SpeedButton1, Qt::Key_Space, nullptr},
  };
  for (const auto& c : kStops) {
    SCOPED_TRACE(c.control->objectName().toStdString());
    ASSERT_EQ(QApplication::focusWidget(), c.control);
    for (const QColor& px : vlxtest::ScreenEdgePixels(c.control))
      EXPECT_EQ(px, vlx::desktop::FocusFrameColor(c.control));
    // Cleared at each stop, so the size of 1 below counts only the address opened by this key
    // press.
    desktop.opened.clear();
    QTest::keyClick(c.control, c.key);
    if (c.opens) {
      ASSERT_EQ(desktop.opened.size(), 1);
      EXPECT_EQ(desktop.opened[0].toString(), QLatin1String(c.opens));
      EXPECT_TRUE(Form3->isVisible());
      QTest::keyClick(c.control, Qt::Key_Tab);
    } else {
      EXPECT_FALSE(Form3->isVisible());
    }
  }
  EXPECT_EQ(vlx::desktop::FocusFrameColor(Form3->ui.saitlabel), QColor(0, 0, 0)) << "the card's black lines";
}

TEST_F(AuthorCardTest, PhotoAtItsOwnSizeFromTheTopLeftCutAtTheEdges) {
  // Larger than the area: a red block at the top left, green around it,
  // blue beyond 200 x 200. Scaled or centred, the blue would show.
  QImage large(320, 260, QImage::Format_RGB32);
  large.fill(Qt::blue);
  QPainter p(&large);
  // The green square is painted first and the red one over its corner, which leaves green only
  // between 100 and 200.
  p.fillRect(0, 0, 200, 200, Qt::green);
  p.fillRect(0, 0, 100, 100, Qt::red);
  p.end();
  WritePhoto(large);
  ShowCard();
  QImage area = Area();
  ASSERT_EQ(area.size(), QSize(200, 200));
  EXPECT_TRUE(Near(area.pixelColor(50, 50), Qt::red));
  // The points 92 and 108 lie 8 pixels on either side of the edge at 100, far enough away for JPEG
  // blur and near enough to reveal a shift or a change of scale. A centred photo would start 60
  // pixels further left, so the point (50, 50) would show green.
  EXPECT_TRUE(Near(area.pixelColor(92, 92), Qt::red));
  EXPECT_TRUE(Near(area.pixelColor(108, 108), Qt::green));
  for (int xy : {150, 190, 197}) EXPECT_TRUE(Near(area.pixelColor(xy, xy), Qt::green)) << xy;
  EXPECT_TRUE(Near(area.pixelColor(197, 5), Qt::green));
  EXPECT_TRUE(Near(area.pixelColor(5, 197), Qt::green));
  // Hiding the card makes the next ShowCard a new show, which is when the replaced photo is
  // loaded.
  Form3->hide();

  // Smaller: in the top-left corner, the card's white around it.
  QImage small(120, 80, QImage::Format_RGB32);
  small.fill(Qt::red);
  WritePhoto(small);
  ShowCard();
  area = Area();
  EXPECT_TRUE(Near(area.pixelColor(5, 5), Qt::red));
  EXPECT_TRUE(Near(area.pixelColor(115, 75), Qt::red));
  // This point is 5 pixels right of the 120-pixel-wide photo, and the next one 5 below its
  // 80-pixel height. White is compared exactly, because no JPEG data is drawn there.
  EXPECT_EQ(area.pixelColor(125, 40), QColor(Qt::white));
  EXPECT_EQ(area.pixelColor(60, 85), QColor(Qt::white));
  EXPECT_EQ(area.pixelColor(190, 190), QColor(Qt::white));
}

TEST_F(AuthorCardTest, APhotoThatCannotBeLoadedIsReportedAndTheCardShowsUncoloured) {
  const QString path = QString::fromStdString(Book().UnpackDir) + "/author.jpg";
  // Both ways of failing are covered: no file at all, and a file whose bytes are no image. The
  // same result is expected of each.
  const struct {
    const char* what;
    const char* content;  // nullptr: no file
  } kCases[] = {{"missing", nullptr}, {"not a picture", "not a picture"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    QFile::remove(path);
    if (c.content) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    // Colours from before, to be kept.
    vlx::desktop::SetBackColor(Form3->ui.Panel2, Qt::magenta);
    vlx::desktop::SetFontColor(Form3->ui.Label3, Qt::magenta);
    const QStringList boxes = ShowCard();
    // One box per failed show, and the closer recorded its object name and text. The text must
    // hold the full path, so the reader can tell which file is meant.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("ErrorBox|")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(path)) << boxes[0].toStdString();
    EXPECT_TRUE(Form3->isVisible());
    EXPECT_EQ(Form3->ui.authorlabel->text(), U("Вера Листова"));
    EXPECT_EQ(BackColor(Form3->ui.Panel2), QColor(Qt::magenta));
    EXPECT_EQ(FontColor(Form3->ui.Label3), QColor(Qt::magenta));
    EXPECT_TRUE(Form3->ui.Image1->pixmap().isNull());
    Form3->hide();
  }
}

TEST_F(AuthorCardTest, EveryShowFadesInAgain) {
  for (int show = 0; show < 2; ++show) {
    Form3->show();
    // Read straight after show(), before the event loop has run again, so the fade has had no
    // chance to advance. The second round would find 255 here if the card did not start over.
    EXPECT_EQ(Form3->fadeIn()->alpha(), 0) << "transparent at every show";
    EXPECT_DOUBLE_EQ(Form3->windowOpacity(), 0.0);
    // Alpha runs from 0 to 255 and corresponds to a window opacity from 0.0 to 1.0.
    EXPECT_TRUE(vlxtest::WaitUntil([] { return Form3->fadeIn()->alpha() == 255; }, 3000));
    EXPECT_DOUBLE_EQ(Form3->windowOpacity(), 1.0);
    Form3->hide();
  }
}

TEST_F(AuthorCardTest, DragsByItsNineControlsAndNotByTheLiveLines) {
  ShowCard();
  vlxtest::Pause(200);
  TForm3& c = *Form3;
  const struct {
    QWidget* w;
    bool drags;
  } kCases[] = {
      {c.ui.Panel1, true},   {c.ui.Panel2, true},  {c.ui.Image1, true},  {c.ui.Label2, true},
      {c.ui.authorlabel, true}, {c.ui.Label3, true}, {c.ui.Label4, true}, {c.ui.Label5, true},
      {c.ui.tellabel, true}, {c.ui.saitlabel, false}, {c.ui.emlabel, false},
  };
  int step = 0;
  for (const auto& d : kCases) {
    SCOPED_TRACE(d.w->objectName().toStdString());
    const QPoint before = c.pos();
    // Panel1 is pressed where no other control lies.
    const QPoint at = d.w == c.ui.Panel1 ? QPoint(300, 20) : QPoint(4, 4);
    // Even steps move by (-30, +20) and odd ones by (+30, -20), so successive drags cancel out and
    // the card stays near the middle of the screen instead of wandering towards an edge.
    const int dx = (step++ % 2) ? 30 : -30;
    ASSERT_TRUE(vlxtest::DragWithPointer(d.w, at, dx, 20 * (dx > 0 ? -1 : 1)));
    // One comparison serves both kinds of row: the nine dragging controls must change the card's
    // position, and the two live lines must leave it exactly where it was.
    EXPECT_EQ(c.pos() != before, d.drags) << c.pos().x() << "," << c.pos().y();
  }
  EXPECT_TRUE(desktop.opened.isEmpty()) << "a press that ends elsewhere opens nothing";
}

}  // namespace
