// The main window from the keyboard alone, on the real widgets under X: Tab
// goes through every button and live label and the page, each framed in its
// own font colour on the screen while focused; Enter and Space act on them;
// F11 switches the window mode; F1 lists the keys in the book's colours.
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "run/Globals.h"
#include "book/BookSettings.h"
#include "companions/TForm3.h"
#include "companions/TForm4.h"
#include "companions/TmemoForm.h"
#include "desktop/WindowLook.h"
#include "mainwin/KeyList.h"
#include "mainwin/KeysWindow.h"

using vlxtest::U;

namespace {

class KeyboardTest : public ::testing::Test {
protected:
  void SetUp() override {
    form = new TForm1;
    Form1 = form;
    form->startNewInstance = [] {};
    // The frames are read off the screen.
    ASSERT_TRUE(vlxtest::ShowPainted(form));
    ASSERT_TRUE(vlxtest::WaitUntil([&] { return form->width() == Screen().width(); }, 5000));
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form)) GTEST_SKIP() << "the window manager gave no focus";
  }
  void TearDown() override {
    if (form->isVisible()) form->close();
    delete form;
    Form1 = nullptr;
  }
  static QSize Screen() { return QGuiApplication::primaryScreen()->geometry().size(); }
  // The window active again, after a window of its own closed or its mode
  // changed.
  void Reactivate() {
    form->activateWindow();
    ASSERT_TRUE(vlxtest::WaitUntil([&] { return form->isActiveWindow(); }, 5000));
  }
  // A key as the reader presses it: to the widget with the focus.
  static void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, mods);
  }
  // The controls Tab is to reach, in order, for the sample book.
  QList<QWidget*> TabStops() {
    QList<QWidget*> stops;
    for (QWidget* w : QList<QWidget*>{form->ui.minbut,  form->ui.closebut,  form->ui.topbut,    form->ui.userlabel,
                                      form->ui.authorbut, form->ui.mult,     form->ui.memobut,   form->ui.wordbut,
                                      form->ui.excelbut, form->ui.pdfbut,    form->ui.webbut,    form->ui.leftpanel2,
                                      form->ui.wb,       form->ui.nizbut,    form->ui.rebr4,     form->ui.logoimage})
      if (w->isEnabled() && w->isVisibleTo(form)) stops.append(w);
    return stops;
  }
  // Where the focus is, the page view standing for its render widget.
  QWidget* Focused() {
    QWidget* f = QApplication::focusWidget();
    return f && form->ui.wb->isAncestorOf(f) ? form->ui.wb : f;
  }
  TForm1* form = nullptr;
};

TEST_F(KeyboardTest, TabGoesThroughEveryControlAndThePageEachFramedInItsColour) {
  const QList<QWidget*> stops = TabStops();
  ASSERT_GE(stops.size(), 12) << "the sample book shows its buttons";
  const QList<QColor> unfocused = vlxtest::ScreenEdgePixels(form->ui.authorbut);
  form->ui.minbut->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < stops.size(); ++i) {
    QWidget* w = stops[i];
    SCOPED_TRACE(w->objectName().toStdString());
    ASSERT_EQ(Focused(), w) << "got " << (Focused() ? Focused()->objectName().toStdString() : "nothing");
    if (w != form->ui.wb) {
      const QColor frame = vlx::desktop::FocusFrameColor(w);
      for (const QColor& c : vlxtest::ScreenEdgePixels(w)) EXPECT_EQ(c.rgb(), frame.rgb()) << c.name().toStdString();
    }
    Press(Qt::Key_Tab);
    // In the page Tab goes through its links first, then on.
    if (w == form->ui.wb)
      for (int links = 0; links < 40 && Focused() == w; ++links) {
        vlxtest::WaitUntil([&] { return Focused() != w; }, 300);
        if (Focused() == w) Press(Qt::Key_Tab);
      }
  }
  EXPECT_EQ(Focused(), stops[0]) << "round to the start";
  // The marks are the book's colours: the title buttons' col3, the tool
  // bar's black on white; unfocused, the edge is the panel's.
  EXPECT_EQ(vlx::desktop::FocusFrameColor(form->ui.minbut), vlx::desktop::ColorOf(Book().col3));
  EXPECT_EQ(vlx::desktop::FocusFrameColor(form->ui.authorbut), QColor(Qt::black));
  for (const QColor& c : unfocused) EXPECT_EQ(c.rgb(), QColor(Qt::white).rgb());
  // Shift+Tab goes back.
  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Focused(), stops.last());
}

TEST_F(KeyboardTest, EnterAndSpaceActOnTheFocusedControl) {
  vlxtest::UrlRecorder desktop;
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &desktop, "open");
  Book().PartnerLink = "http://example.org/partner/";
  Book().BrandLink = "http://example.org/brand/";
  const struct {
    const char* name;
    QWidget* control;
    Qt::Key key;
    std::function<bool()> done;
  } kCases[] = {
      {"top toggle, Enter", form->ui.topbut, Qt::Key_Return, [&] { return form->ui.toppanel->height() == 15; }},
      {"top toggle, Space", form->ui.topbut, Qt::Key_Space, [&] { return form->ui.toppanel->height() == 47; }},
      {"left toggle", form->ui.leftpanel2, Qt::Key_Enter, [&] { return form->ui.leftpanel->width() == 18; }},
      {"left toggle back", form->ui.leftpanel2, Qt::Key_Space, [&] { return form->ui.leftpanel->width() == 97; }},
      {"bottom toggle", form->ui.nizbut, Qt::Key_Return, [&] { return form->ui.nizpanel->height() == 15; }},
      {"bottom toggle back", form->ui.nizbut, Qt::Key_Space, [&] { return form->ui.nizpanel->height() == 99; }},
      {"logo", form->ui.logoimage, Qt::Key_Return,
       [&] { return desktop.opened.value(0) == QUrl(QStringLiteral("http://example.org/partner/")); }},
      {"publisher's line", form->ui.rebr4, Qt::Key_Space,
       [&] { return desktop.opened.value(1) == QUrl(QStringLiteral("http://example.org/brand/")); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(c.control->hasFocus());
    Press(c.key);
    EXPECT_TRUE(c.done());
  }
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

  // The buttons and the name that open windows (each closed at once).
  const struct {
    QWidget* control;
    Qt::Key key;
    const char* window;
  } kWindows[] = {
      {form->ui.userlabel, Qt::Key_Return, "Form4|"},
      {form->ui.authorbut, Qt::Key_Space, "Form3|"},
      {form->ui.memobut, Qt::Key_Enter, "memoForm|"},
  };
  for (const auto& c : kWindows) {
    SCOPED_TRACE(c.control->objectName().toStdString());
    vlxtest::ModalCloser closer;
    c.control->setFocus(Qt::TabFocusReason);
    Press(c.key);
    EXPECT_EQ(closer.seen, QStringList{QLatin1String(c.window)});
    Reactivate();
  }
}

TEST_F(KeyboardTest, F11SwitchesTheWindowModeAndBack) {
  form->ui.authorbut->setFocus(Qt::TabFocusReason);
  Press(Qt::Key_F11);
  EXPECT_TRUE(form->flags.WindowedMode);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return form->size() == Screen() - QSize(50, 50); }, 5000));
  // The new window has the keyboard where the old one had it.
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return form->isActiveWindow(); }, 5000));
  EXPECT_TRUE(form->ui.authorbut->hasFocus());
  Press(Qt::Key_F11);
  EXPECT_FALSE(form->flags.WindowedMode);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return form->size() == Screen(); }, 5000));
}

TEST_F(KeyboardTest, F1ListsTheKeysInTheBooksColoursAndEscapeClosesIt) {
  // From the page too, where the web engine has the keys.
  form->ui.wb->setFocus(Qt::TabFocusReason);
  KeysWindow* shown = nullptr;
  QStringList texts;
  QColor back, title, close;
  bool closeFocused = false, closedByEscape = false;
  // Looked at once it is up, then closed with Escape (or by force, so the
  // test never waits on it).
  QTimer look;
  look.setInterval(20);
  QObject::connect(&look, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    look.stop();
    shown = qobject_cast<KeysWindow*>(modal);
    if (!shown) {
      modal->close();
      return;
    }
    vlxtest::WaitUntil([&] { return shown->isActiveWindow(); }, 5000);
    for (QLabel* l : shown->findChildren<QLabel*>()) texts.append(l->text());
    back = shown->titlePanel->palette().color(QPalette::Window);
    title = shown->title->palette().color(QPalette::WindowText);
    close = shown->closebut->palette().color(QPalette::ButtonText);
    closeFocused = shown->closebut->hasFocus();
    QTest::keyClick(shown->focusWidget() ? shown->focusWidget() : shown, Qt::Key_Escape);
    closedByEscape = !shown->isVisible();
    shown->close();
  });
  look.start();
  Press(Qt::Key_F1);
  ASSERT_NE(shown, nullptr) << "no keys window";
  EXPECT_TRUE(closedByEscape);
  for (const vlx::KeyListEntry& k : vlx::ReaderKeys()) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(k.keys.data(), int(k.keys.size())))) << k.keys;
    EXPECT_TRUE(texts.contains(QString::fromUtf8(k.action.data(), int(k.action.size())))) << k.action;
  }
  EXPECT_EQ(back, vlx::desktop::ColorOf(Book().col1));
  EXPECT_EQ(title, vlx::desktop::ColorOf(Book().col2));
  EXPECT_EQ(close, vlx::desktop::ColorOf(Book().col3));
  EXPECT_TRUE(closeFocused);
}

}  // namespace
