// The window as designed, and as the show sequence lays it out for the
// sample book.
#include <QAction>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "book/BookSettings.h"
#include "book/cp1251.h"
#include "desktop/WindowLook.h"
#include "run/Globals.h"
#include "viewer/BookPage.h"
#include "viewer/ViewerState.h"

using vlxtest::U;

namespace {

// Checks TForm1's widgets at two stages: freshly constructed, against tables of places, captions,
// fonts, hints and colours, and after the show sequence has laid them out. Construction has
// already filled the global Book(), so a test that needs other settings overwrites them after
// SetUp and before the window is shown, which is when the show sequence uses them. Book() and
// PageViewer() are shared by the whole process, while the window is new for each test and
// reachable both as form and as the global Form1.
QColor FontColor(QWidget* w) { return w->palette().color(QPalette::WindowText); }
QColor BackColor(QWidget* w) { return w->palette().color(QPalette::Window); }

// Owns the window through a raw pointer. Form1 is set only after the constructor has returned, and
// goes back to null after the delete so that nothing keeps a dangling pointer between tests.
class FormTest : public ::testing::Test {
protected:
  void SetUp() override {
    form = new TForm1;
    Form1 = form;
  }
  void TearDown() override {
    // Some tests never show the window, so closing is conditional; it has to come before the
    // delete.
    if (form->isVisible()) form->close();
    delete form;
    Form1 = nullptr;
  }
  // Finds a widget by object name, null if there is none. findChild looks only at descendants, so
  // the window itself needs the second check; without it the rows of kDesign whose parent is
  // "Form1" would compare against null.
  QWidget* W(const char* name) {
    QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(name));
    if (!w && form->objectName() == QLatin1String(name)) w = form;
    return w;
  }
  // Shows the window and waits until it has the screen's width. Exposure alone is not enough: the
  // window starts at its design width of 951 and the window system resizes it later, while many
  // expected places are computed from the final width. A failed ASSERT_ returns from this helper
  // only, not from the test that called it.
  void ShowAndSettle() {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    ASSERT_TRUE(vlxtest::WaitUntil([&] { return form->width() == ScreenSize().width(); }, 5000));
  }
  static QSize ScreenSize() { return QGuiApplication::primaryScreen()->geometry().size(); }

  TForm1* form = nullptr;
};

// One expected widget. Both parent and name are looked up with W(). A null text means the caption
// is not compared, as for lines filled from the book; an empty string is different and requires
// that the widget has no caption.
struct Design {
  const char* name;
  const char* parent;
  int x, y, w, h;  // w, h < 0: sized by the caption
  const char* text;
  int px;
  bool bold;
  const char* family;
};

// Places inside the parent, captions, font heights as designed. Panels are
// placed by alignment inside the 2-pixel frame of the 951 x 747 design.
const Design kDesign[] = {
    {"toppanel", "Form1", 2, 2, 947, 47, "", 11, false, "MS Sans Serif"},
    {"proektname", "toppanel", 8, 8, -1, -1, "Vellumex Book", 15, true, "Tahoma"},
    {"minbut", "toppanel", 832, 3, 30, 30, "_", 21, true, "Tahoma"},
    {"closebut", "toppanel", 872, 3, 30, 30, "X", 16, true, "Tahoma"},
    {"topbut", "toppanel", 0, 32, 273, 15, "скрыть панель", 9, false, "Verdana"},
    {"nizpanel", "Form1", 2, 646, 947, 99, "", 11, false, "MS Sans Serif"},
    {"nizbut", "nizpanel", 0, -3, 953, 15, "скрыть панель", 9, false, "Verdana"},
    {"rebr1", "nizpanel", 16, 24, -1, -1, nullptr, 13, true, "Tahoma"},
    {"rebr2", "nizpanel", 16, 40, -1, -1, nullptr, 13, false, "Tahoma"},
    {"rebr3", "nizpanel", 16, 56, -1, -1, nullptr, 13, false, "Tahoma"},
    {"rebr4", "nizpanel", 16, 74, -1, -1, nullptr, 13, false, "Tahoma"},
    {"logoimage", "nizpanel", 848, 32, 97, 57, "", 11, false, "MS Sans Serif"},
    {"leftpanel", "Form1", 2, 49, 97, 597, "", 11, false, "MS Sans Serif"},
    {"leftpanel2", "leftpanel", 79, 0, 18, 505, "<-", 8, true, "Tahoma"},
    {"Label1", "leftpanel", 8, 8, -1, -1, "Ваше имя:", 11, false, "Tahoma"},
    {"userlabel", "leftpanel", 8, 24, -1, -1, nullptr, 11, false, "Tahoma"},
    {"authorbut", "leftpanel", 5, 48, 49, 49, "", 11, false, "MS Sans Serif"},
    {"mult", "leftpanel", 5, 120, 49, 49, "", 11, false, "MS Sans Serif"},
    {"memobut", "leftpanel", 5, 192, 49, 49, "", 11, false, "MS Sans Serif"},
    {"wordbut", "leftpanel", 5, 264, 49, 49, "", 11, false, "MS Sans Serif"},
    {"excelbut", "leftpanel", 5, 336, 49, 49, "", 11, false, "MS Sans Serif"},
    {"pdfbut", "leftpanel", 5, 408, 49, 49, "", 11, false, "MS Sans Serif"},
    {"webbut", "leftpanel", 5, 480, 49, 49, "", 11, false, "MS Sans Serif"},
    {"wb", "Form1", 99, 49, 850, 597, nullptr, 11, false, "MS Sans Serif"},
};

// Gives the caption of the two widget kinds that have one here. For the rest it returns a null
// QString, which Qt compares equal to an empty one, so panels pass with "" in their row.
QString TextOf(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QToolButton*>(w)) return b->text();
  return QString();
}

// The window is never shown here, so alignment works on the design size. The table follows from
// it: leftpanel starts at 2 + 47 = 49, nizpanel at 747 - 2 - 99 = 646, and wb is 951 - 4 - 97 =
// 850 wide and 747 - 4 - 47 - 99 = 597 high.
TEST_F(FormTest, ControlsHaveTheirDesignNamesPlacesCaptionsAndFonts) {
  EXPECT_EQ(form->objectName(), QLatin1String("Form1"));
  EXPECT_STREQ(form->metaObject()->className(), "TForm1");
  EXPECT_EQ(form->windowTitle(), QLatin1String("Vellumex BOOK"));
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  // The state is only a request until the window is shown, which is why the size below is still
  // the design's.
  EXPECT_TRUE(form->windowState() & Qt::WindowFullScreen);
  EXPECT_EQ(form->size(), QSize(951, 747));
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_STREQ(form->ui.wb->metaObject()->className(), "QWebEngineView");

  for (const Design& d : kDesign) {
    SCOPED_TRACE(d.name);
    QWidget* w = W(d.name);
    // Must be fatal, as the lines below dereference w.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), W(d.parent));
    EXPECT_EQ(w->pos(), QPoint(d.x, d.y));
    if (d.w >= 0) EXPECT_EQ(w->size(), QSize(d.w, d.h));
    if (d.text) EXPECT_EQ(TextOf(w), U(d.text));
    EXPECT_EQ(w->font().pixelSize(), d.px);
    EXPECT_EQ(w->font().bold(), d.bold);
    // QFont returns the family that was asked for, so this holds even where the face is not
    // installed. What is really used comes from QFontInfo below.
    EXPECT_EQ(w->font().family(), QLatin1String(d.family));
    // The design's faces resolve to an installed one at the same height.
    const QFontInfo info(w->font());
    EXPECT_FALSE(info.family().isEmpty());
    EXPECT_EQ(info.pixelSize(), d.px);
    if (auto* b = qobject_cast<QToolButton*>(w)) EXPECT_TRUE(b->autoRaise()) << "speed buttons are flat";
  }
}

// Checks the hints one by one and then their number: six rows plus webbut make seven. The count
// runs over all descendants, so a hint added to a widget that is not listed fails the test too.
TEST_F(FormTest, OnlySevenControlsShowHints) {
  const struct {
    const char* name;
    const char* hint;
  } kHints[] = {
      {"minbut", "Свернуть"},
      {"closebut", "Выйти из Vellumex"},
      {"logoimage", "На сайт Vellumex"},
      {"authorbut", "Информация об авторе"},
      {"mult", "Мультимедийное приложение"},
      {"memobut", "Заметки"},
  };
  for (const auto& h : kHints) EXPECT_EQ(vlxtest::ShownHint(W(h.name)), U(h.hint)) << h.name;
  // Creation gave webbut the book's browser text, the reader's name filled in.
  EXPECT_EQ(vlxtest::ShownHint(form->ui.webbut), U("Не задано, откройте сайт книги"));

  int withHint = 0;
  for (QWidget* w : form->findChildren<QWidget*>())
    if (!w->toolTip().isEmpty()) ++withHint;
  EXPECT_EQ(withHint, 7);
}

// The flag back picks the palette role to compare. The $ values hold blue, green and red from high
// to low byte, so $0000C491 gives red 0x91 = 145, green 0xC4 = 196 and blue 0.
TEST_F(FormTest, DesignColoursAndStates) {
  const struct {
    const char* name;
    bool back;
    QColor color;
  } kColours[] = {
      {"Form1", true, QColor(0, 0, 0)},
      {"toppanel", true, QColor(145, 196, 0)},  // $0000C491
      {"nizpanel", true, QColor(255, 255, 255)},
      {"leftpanel", true, QColor(255, 255, 255)},
      {"proektname", false, QColor(255, 255, 255)},
      {"minbut", false, QColor(255, 255, 255)},
      {"closebut", false, QColor(255, 255, 255)},
      {"topbut", false, QColor(252, 255, 242)},  // $00F2FFFC
      {"nizbut", false, QColor(202, 202, 202)},
      {"rebr1", false, QColor(0, 0, 0)},
      {"rebr4", false, QColor(128, 128, 128)},
      {"leftpanel2", false, QColor(128, 128, 128)},
  };
  for (const auto& c : kColours) {
    QWidget* w = W(c.name);
    EXPECT_EQ(c.back ? BackColor(w) : FontColor(w), c.color) << c.name;
    // A child widget paints its own Window colour only with this set; the palette entry alone
    // would leave the parent showing through.
    if (c.back) EXPECT_TRUE(w->autoFillBackground()) << c.name;
  }
  EXPECT_EQ(form->ui.logoimage->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(form->ui.logoimage->pixmap().isNull());
  for (QToolButton* b : {form->ui.authorbut, form->ui.mult, form->ui.memobut, form->ui.wordbut,
                         form->ui.excelbut, form->ui.pdfbut, form->ui.webbut})
    EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
  // Disabled until the tool-bar layout enables the book's features.
  EXPECT_TRUE(form->ui.authorbut->isEnabled());
  EXPECT_FALSE(form->ui.mult->isEnabled());
  EXPECT_TRUE(form->ui.memobut->isEnabled());
  EXPECT_FALSE(form->ui.wordbut->isEnabled());
  EXPECT_FALSE(form->ui.excelbut->isEnabled());
  EXPECT_FALSE(form->ui.pdfbut->isEnabled());
  EXPECT_TRUE(form->ui.webbut->isEnabled());
}

TEST_F(FormTest, PopupMenuItemsAndWhereItPopsUp) {
  const QList<QAction*> items = form->PopupMenu1->actions();
  // Fatal because the items are indexed below.
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->objectName(), QLatin1String("N1"));
  EXPECT_EQ(items[0]->text(), U("скрыть все панели"));
  EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
  EXPECT_EQ(items[1]->objectName(), QLatin1String("N2"));
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2]->objectName(), QLatin1String("N3"));
  EXPECT_EQ(items[2]->text(), U("заметки"));
  EXPECT_EQ(items[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));

  // With this policy Qt emits customContextMenuRequested instead of calling the widget's own
  // context menu handler, so the menu depends on each of these widgets having the signal
  // connected.
  for (const char* name : {"nizpanel", "toppanel", "leftpanel", "nizbut", "topbut", "leftpanel2"})
    EXPECT_EQ(W(name)->contextMenuPolicy(), Qt::CustomContextMenu) << name;

  // A right click on a panel brings the menu up.
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(300, 50));
  QApplication::sendEvent(form->ui.nizpanel, &event);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return form->PopupMenu1->isVisible(); }, 2000));
  // An open popup grabs mouse and keyboard, so it goes before TearDown closes the window.
  form->PopupMenu1->close();
}

// Expected places are formulas on the window's size, because the screen differs between machines.
// With a width of 1920, closebut lands at 1880 and minbut at 1845, which leaves 5 pixels between
// the 30-pixel buttons.
TEST_F(FormTest, ShowSequenceLaysTheWindowOutForTheBook) {
  ShowAndSettle();
  // Hides the fixture's W() for the rest of this test, so widgets are reached through form->ui
  // here.
  const int W = form->width();
  EXPECT_EQ(form->size(), ScreenSize());

  // Title, name and greeting text with the reader's name filled in, and
  // stored back.
  const QString title = U("Путеводитель по книге для Не задано");
  EXPECT_EQ(form->ui.proektname->text(), title);
  EXPECT_EQ(vlx::desktop::ApplicationTitle(), title);
  // The settings hold CP1251 bytes, so they are converted before they are compared with UTF-8
  // literals.
  EXPECT_EQ(vlx::Cp1251ToUtf8(Book().ProektName), title.toStdString());
  EXPECT_EQ(vlx::Cp1251ToUtf8(Book().MultText), "Не задано, вас приветствует автор книги");
  EXPECT_EQ(form->ui.userlabel->text(), U("Не задано"));

  // What hangs on the window's width and the panels' heights.
  EXPECT_EQ(form->ui.nizbut->geometry(), QRect(0, -3, W, 15));
  EXPECT_EQ(form->ui.topbut->geometry(), QRect(0, 32, W, 15));
  EXPECT_EQ(form->ui.leftpanel2->height(), form->ui.leftpanel->height());
  // The 4 is the 2-pixel frame at top and bottom; 47 and 99 are the two panels. A height of 1080
  // leaves 930.
  EXPECT_EQ(form->ui.leftpanel->height(), form->height() - 4 - 47 - 99);
  EXPECT_EQ(form->ui.logoimage->x(), W - 97 - 3);
  EXPECT_EQ(form->ui.closebut->x(), W - 40);
  EXPECT_EQ(form->ui.minbut->x(), W - 75);
  EXPECT_EQ(form->ui.wb->geometry(), QRect(2 + 97, 2 + 47, W - 4 - 97, form->height() - 4 - 47 - 99));

  // The book's colours: col1 $00704214, col2 clWhite, col3 clYellow.
  const QColor col1(0x14, 0x42, 0x70);
  EXPECT_EQ(BackColor(form->ui.toppanel), col1);
  EXPECT_EQ(BackColor(form->ui.proektname), col1);
  EXPECT_EQ(FontColor(form->ui.proektname), QColor(255, 255, 255));
  for (QWidget* w : {static_cast<QWidget*>(form->ui.minbut), static_cast<QWidget*>(form->ui.closebut),
                     static_cast<QWidget*>(form->ui.topbut)})
    EXPECT_EQ(FontColor(w), QColor(255, 255, 0)) << w->objectName().toStdString();

  // The sample book has every feature: the whole stack, enabled.
  const struct {
    QWidget* w;
    int top;
  } kTops[] = {{form->ui.Label1, 2},   {form->ui.userlabel, 18}, {form->ui.authorbut, 45},
               {form->ui.mult, 101},   {form->ui.memobut, 157},  {form->ui.wordbut, 213},
               {form->ui.excelbut, 269}, {form->ui.pdfbut, 325}, {form->ui.webbut, 381}};
  // From authorbut on, the buttons step by 56 pixels, 45 to 101 and so on to 381, where the design
  // had steps of 72.
  for (const auto& t : kTops) {
    EXPECT_EQ(t.w->y(), t.top) << t.w->objectName().toStdString();
    EXPECT_EQ(t.w->x(), t.w == form->ui.Label1 || t.w == form->ui.userlabel ? 8 : 5);
    EXPECT_TRUE(t.w->isEnabled());
  }

  // Labels fit their captions.
  EXPECT_EQ(form->ui.rebr4->size(), form->ui.rebr4->sizeHint());
  EXPECT_GT(form->ui.rebr1->width(), 100);

  // The start page was asked for and has been written.
  EXPECT_EQ(vlx::PageViewer().StartPage, "P1");
  // StartPage is set by the time the window is up, but the page is written later, so CurrentPage
  // has to be waited for. FirstPageHandled is read only after that.
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return vlx::PageViewer().CurrentPage == "P1"; }, 10000));
  EXPECT_TRUE(vlx::PageViewer().FirstPageHandled);
}

// The name goes into the title once: a name that holds the placeholder
// shows as typed, in the title, the label and the greeting text alike.
TEST_F(FormTest, NameHoldingThePlaceholderIsFilledInOnce) {
  Book().ReaderName = "<VlxUser>!";
  Book().ProektName = "T <VlxUser> end";
  Book().MultText = "<vlxuser>, hi";
  ShowAndSettle();
  EXPECT_EQ(form->ui.proektname->text(), QLatin1String("T <VlxUser>! end"));
  EXPECT_EQ(vlx::desktop::ApplicationTitle(), QLatin1String("T <VlxUser>! end"));
  EXPECT_EQ(Book().ProektName, "T <VlxUser>! end");
  EXPECT_EQ(Book().MultText, "<VlxUser>!, hi");
  EXPECT_EQ(form->ui.userlabel->text(), QLatin1String("<VlxUser>!"));
}

// A name too long for the tool bar ends with an ellipsis before the toggle
// strip and shows whole, as typed, in the label's hint; one that fits shows
// whole and has no hint.
TEST_F(FormTest, ALongReaderNameEndsWithAnEllipsisAndShowsWholeInTheHint) {
  Book().ReaderName = vlx::Utf8ToCp1251("Александра Константиновна");
  ShowAndSettle();
  const struct {
    QString name;
    bool fits;
  } cases[] = {
      {U("Александра Константиновна"), false},  // the show sequence's
      {U("Тестер"), true},
      {U("<b>Анна</b> & \"Ко\" из Санкт-Петербурга"), false},
      {U("Не задано"), true},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    // The first name was put in by the show sequence and is checked as it stands; the others go
    // through SetUserLabel, so both ways are covered.
    if (!first) form->SetUserLabel(c.name);
    first = false;
    QLabel* label = form->ui.userlabel;
    EXPECT_LE(label->x() + label->width(), form->ui.leftpanel2->x());
    EXPECT_EQ(label->width(), label->sizeHint().width());
    if (c.fits) {
      EXPECT_EQ(label->text(), c.name);
      EXPECT_TRUE(label->toolTip().isEmpty());
    } else {
      EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
      // Without its last character, the ellipsis, the text must be the beginning of the name.
      EXPECT_TRUE(c.name.startsWith(label->text().chopped(1))) << label->text().toStdString();
      EXPECT_GT(label->text().size(), 3);
      // Tool tips may be read as rich text, so the hint must be escaped: parsed as HTML it has to
      // give back the name with its tags, ampersand and quotes intact.
      EXPECT_EQ(QTextDocumentFragment::fromHtml(label->toolTip()).toPlainText(), c.name);
    }
  }
}

// The show sequence applies the colours in order, so a bad col3 leaves the effects of col1 and
// col2 in place and stops everything after them.
TEST_F(FormTest, ColourThatDoesNotConvertStopsTheShowSequenceWithTheErrorBox) {
  Book().col3 = "NotAColour";
  // PageViewer() outlives the window, so an earlier test's "P1" would otherwise spoil the last
  // check.
  vlx::PageViewer().StartPage.clear();
  // Must exist before show(): the error box is modal and holds up the call until something closes
  // it.
  vlxtest::ModalCloser closer;
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  ASSERT_EQ(closer.seen.size(), 1);
  EXPECT_TRUE(closer.seen[0].startsWith(QLatin1String("ErrorBox|")));
  EXPECT_TRUE(closer.seen[0].contains(QLatin1String("NotAColour"))) << closer.seen[0].toStdString();
  // The window got as far as col1 and col2, then no start page and no
  // tool-bar layout.
  EXPECT_EQ(BackColor(form->ui.toppanel), QColor(0x14, 0x42, 0x70));
  // Yellow would mean that col3 had been applied.
  EXPECT_EQ(FontColor(form->ui.minbut), QColor(255, 255, 255));
  // Still the design place; the tool-bar layout would have moved it to 45.
  EXPECT_EQ(form->ui.authorbut->y(), 48);
  EXPECT_FALSE(form->ui.mult->isEnabled());
  EXPECT_TRUE(vlx::PageViewer().StartPage.empty());
}

}  // namespace
