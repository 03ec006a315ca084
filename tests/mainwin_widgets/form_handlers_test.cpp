// The main window's handlers on the real widgets: panel toggles, window
// mode, hover colours, companion windows, addresses and the web-site button.
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "book/BookSettings.h"
#include "book/cp1251.h"
#include "companions/TForm3.h"
#include "companions/TForm4.h"
#include "companions/TmemoForm.h"
#include "greeting/Tmultform.h"
#include "run/Globals.h"
#include "viewer/BookPage.h"
#include "viewer/ViewerState.h"

using vlxtest::U;

namespace {

QColor FontColor(QWidget* w) { return w->palette().color(QPalette::WindowText); }

// Each test gets its own window, but Book() and multform are globals that are not reset by
// deleting it.
class HandlersTest : public ::testing::Test {
protected:
  void SetUp() override {
    form = new TForm1;
    Form1 = form;
    // The web-site button calls this hook on its second click. Counting here keeps the test from
    // starting a real process; capturing this is fine because TearDown deletes the window before
    // the fixture goes.
    form->startNewInstance = [this] { ++restarts; };
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // The resize to full screen comes after exposure. A test that took its baseline earlier would
    // measure the resize along with the toggle.
    ASSERT_TRUE(vlxtest::WaitUntil([&] { return form->width() == Screen().width(); }, 5000));
  }
  void TearDown() override {
    // Some tests end with the window already closed by its own buttons.
    if (form->isVisible()) form->close();
    delete form;
    Form1 = nullptr;
    // The greeting window is not the form's to delete and may be null; hiding it stops a failed
    // test from leaving it up for the next one.
    if (multform) multform->hide();
  }
  static QSize Screen() { return QGuiApplication::primaryScreen()->geometry().size(); }
  // Passes the length along, since a string_view need not end in a null character.
  QWidget* W(std::string_view name) {
    return form->findChild<QWidget*>(QString::fromLatin1(name.data(), int(name.size())));
  }
  // Delivers the event straight to the widget, wherever the real pointer is, and returns when it
  // has been handled, so results can be checked at once. The held-buttons argument is empty for a
  // release, because the button is already up by then, and for a move.
  void Send(QWidget* w, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF at(2, 2);
    QMouseEvent e(type, at, w->mapToGlobal(at), button,
                  type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : button,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  // For labels, which have no click() of their own.
  void Click(QWidget* w) {
    Send(w, QEvent::MouseButtonPress);
    Send(w, QEvent::MouseButtonRelease);
  }

  TForm1* form = nullptr;
  int restarts = 0;
};

// The panel goes from 99 to 15 pixels, the height of its strip, so the page view gains 99 - 15 =
// 84. The second click must give back exactly that.
TEST_F(HandlersTest, BottomPanelCollapsesToItsStripAndComesBack) {
  const int wbHeight = form->ui.wb->height();
  form->ui.nizbut->click();
  EXPECT_EQ(form->ui.nizpanel->height(), 15);
  EXPECT_EQ(form->ui.nizbut->text(), U("развернуть панель"));
  EXPECT_EQ(form->ui.wb->height(), wbHeight + 84) << "the page view fills what the panel gives up";
  EXPECT_EQ(form->ui.leftpanel->height(), form->ui.wb->height());
  EXPECT_TRUE(form->flags.BottomPanelHidden);
  EXPECT_TRUE(form->flags.LastToggleHid);

  form->ui.nizbut->click();
  EXPECT_EQ(form->ui.nizpanel->height(), 99);
  EXPECT_EQ(form->ui.nizbut->text(), U("скрыть панель"));
  EXPECT_EQ(form->ui.wb->height(), wbHeight);
  EXPECT_FALSE(form->flags.LastToggleHid);
}

TEST_F(HandlersTest, TopPanelHidesTheTitleUntilRestored) {
  const QRect wb = form->ui.wb->geometry();
  form->ui.topbut->click();
  EXPECT_EQ(form->ui.toppanel->height(), 15);
  EXPECT_EQ(form->ui.topbut->y(), 0);
  EXPECT_EQ(form->ui.topbut->text(), U("развернуть панель"));
  for (QWidget* w : {static_cast<QWidget*>(form->ui.proektname), static_cast<QWidget*>(form->ui.minbut),
                     static_cast<QWidget*>(form->ui.closebut)})
    EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
  // The 2-pixel frame plus the collapsed height; the page view and the left tool bar both move up
  // with the panel.
  EXPECT_EQ(form->ui.wb->y(), 2 + 15);
  EXPECT_EQ(form->ui.leftpanel->y(), 2 + 15);

  form->ui.topbut->click();
  EXPECT_EQ(form->ui.toppanel->height(), 47);
  EXPECT_EQ(form->ui.topbut->y(), 40) << "not its design place 32";
  EXPECT_EQ(form->ui.topbut->text(), U("скрыть панель"));
  EXPECT_TRUE(form->ui.proektname->isVisible());
  EXPECT_TRUE(form->ui.closebut->isVisible());
  EXPECT_EQ(form->ui.wb->geometry(), wb);
}

// Only the 18-pixel strip remains, moved from x 79 to 0 because the narrowed panel would no longer
// reach it. The page view gains 97 - 18 = 79.
TEST_F(HandlersTest, LeftToolBarNarrowsAndHidesItsNineControls) {
  const int wbWidth = form->ui.wb->width();
  form->ui.leftpanel2->click();
  EXPECT_EQ(form->ui.leftpanel->width(), 18);
  EXPECT_EQ(form->ui.leftpanel2->x(), 0);
  EXPECT_EQ(form->ui.leftpanel2->text(), QLatin1String("->"));
  EXPECT_EQ(form->ui.wb->width(), wbWidth + 79);
  for (const char* name : {"memobut", "mult", "wordbut", "excelbut", "pdfbut", "authorbut", "webbut",
                           "userlabel", "Label1"})
    EXPECT_FALSE(W(name)->isVisible()) << name;

  form->ui.leftpanel2->click();
  EXPECT_EQ(form->ui.leftpanel->width(), 97);
  EXPECT_EQ(form->ui.leftpanel2->x(), 79);
  EXPECT_EQ(form->ui.leftpanel2->text(), QLatin1String("<-"));
  EXPECT_EQ(form->ui.wb->width(), wbWidth);
  for (const char* name : {"memobut", "webbut", "userlabel", "Label1"}) EXPECT_TRUE(W(name)->isVisible()) << name;
}

// The panels are toggled, not set to a common state. With the bottom one collapsed beforehand, the
// first trigger expands it and collapses the other two, and the second does the reverse.
TEST_F(HandlersTest, AllPanelsTogglesEachFromItsOwnState) {
  form->ui.nizbut->click();  // bottom already collapsed
  form->ui.N1->trigger();
  EXPECT_EQ(form->ui.nizpanel->height(), 99) << "the collapsed panel comes back";
  EXPECT_EQ(form->ui.leftpanel->width(), 18);
  EXPECT_EQ(form->ui.toppanel->height(), 15);
  EXPECT_EQ(form->ui.N1->text(), U("развернуть все панели"));

  form->ui.N1->trigger();
  EXPECT_EQ(form->ui.nizpanel->height(), 15);
  EXPECT_EQ(form->ui.leftpanel->width(), 97);
  EXPECT_EQ(form->ui.toppanel->height(), 47);
  EXPECT_EQ(form->ui.N1->text(), U("скрыть все панели")) << "follows the top panel, toggled last";
}

TEST_F(HandlersTest, MenuShortcutReachesTheWindow) {
  form->activateWindow();
  // Shortcuts go only to an active window, and some window managers give no focus to a test, so
  // that case is skipped rather than failed.
  if (!QTest::qWaitForWindowActive(form)) GTEST_SKIP() << "the window manager gave no focus";
  QTest::keyClick(form, Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(form->ui.toppanel->height(), 15);
  EXPECT_EQ(form->ui.N1->text(), U("развернуть все панели"));
}

// Switches to a framed window 50 pixels smaller than the screen each way, and back again.
TEST_F(HandlersTest, DoubleClickOnTheTopPanelSwitchesWindowMode) {
  const QSize screen = Screen();
  QTest::mouseDClick(form->ui.toppanel, Qt::LeftButton, Qt::NoModifier, QPoint(400, 10));
  EXPECT_TRUE(form->flags.WindowedMode);
  EXPECT_FALSE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(form->windowState() & Qt::WindowFullScreen);
  // The new size is granted by the window system some time after the request, so it is waited for.
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return form->size() == screen - QSize(50, 50); }, 5000))
      << form->width() << "x" << form->height();
  // Qt hides a window when its flags change, so the handler has to show it again.
  EXPECT_TRUE(form->isVisible());
  // The panels follow the new size.
  EXPECT_EQ(form->ui.nizpanel->width(), form->width() - 4);

  QTest::mouseDClick(form->ui.toppanel, Qt::LeftButton, Qt::NoModifier, QPoint(400, 10));
  EXPECT_FALSE(form->flags.WindowedMode);
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return form->size() == screen; }, 5000));
  EXPECT_TRUE(form->windowState() & Qt::WindowFullScreen);
  // Showing the window again does not run the show sequence again.
  EXPECT_EQ(form->ui.webbut->y(), 381);
}

TEST_F(HandlersTest, HoverColours) {
  Send(form->ui.nizbut, QEvent::MouseButtonPress);
  EXPECT_EQ(FontColor(form->ui.proektname), QColor(255, 255, 0));
  Send(form->ui.nizbut, QEvent::MouseButtonRelease);
  EXPECT_EQ(FontColor(form->ui.proektname), QColor(255, 255, 255));

  Send(form->ui.userlabel, QEvent::MouseMove, Qt::NoButton);
  EXPECT_EQ(FontColor(form->ui.userlabel), QColor(0x30, 0x6D, 0xD0));
  // One event object serves both labels, as sendEvent does not take ownership.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(form->ui.userlabel, &leave);
  EXPECT_EQ(FontColor(form->ui.userlabel), QColor(0, 0, 0));

  Send(form->ui.rebr4, QEvent::MouseMove, Qt::NoButton);
  EXPECT_EQ(FontColor(form->ui.rebr4), QColor(0x14, 0x42, 0x70)) << "col1";
  QApplication::sendEvent(form->ui.rebr4, &leave);
  EXPECT_EQ(FontColor(form->ui.rebr4), QColor(128, 128, 128));
  // A colour string that does not convert leaves the line as it is.
  Book().col1 = "bad";
  Send(form->ui.rebr4, QEvent::MouseMove, Qt::NoButton);
  EXPECT_EQ(FontColor(form->ui.rebr4), QColor(128, 128, 128));
}

// Each press returns only once the modal window it opened is gone, so the closer is created first,
// and afresh per case to keep its list at one entry.
TEST_F(HandlersTest, CompanionWindowsOpenModally) {
  const struct {
    std::function<void()> press;
    QString window;
  } kCases[] = {
      {[&] { form->ui.memobut->click(); }, QStringLiteral("memoForm")},
      {[&] { form->ui.N3->trigger(); }, QStringLiteral("memoForm")},
      {[&] { form->ui.authorbut->click(); }, QStringLiteral("Form3")},
      {[&] { Click(form->ui.userlabel); }, QStringLiteral("Form4")},
  };
  for (const auto& c : kCases) {
    vlxtest::ModalCloser closer;
    c.press();
    ASSERT_EQ(closer.seen.size(), 1) << c.window.toStdString();
    // The separator is part of the match, so a longer window name with the same beginning does not
    // pass.
    EXPECT_TRUE(closer.seen[0].startsWith(c.window + QLatin1Char('|'))) << closer.seen[0].toStdString();
  }
}

// The first half has no closer: a greeting that opened modally would hold up click() instead of
// returning.
TEST_F(HandlersTest, GreetingOpensWithoutBlockingOrSaysTheBookHasNone) {
  // The sample book has a greeting: the window opens, not modal.
  ASSERT_TRUE(Book().Media);
  form->ui.mult->click();
  EXPECT_TRUE(multform->isVisible());
  EXPECT_FALSE(multform->isModal());
  multform->hide();

  // Without one, even the disabled button's performed click tells so.
  Book().Media = false;
  // click() does nothing on a disabled button, so the message can only come through PerformClick.
  form->ui.mult->setEnabled(false);
  vlxtest::ModalCloser closer;
  form->PerformClick(vlx::PerformedClick::Mult);
  ASSERT_EQ(closer.seen.size(), 1);
  EXPECT_EQ(closer.seen[0], U("ShowMessage|Не задано, в издании нет мультимедийного приложения"));
  EXPECT_FALSE(multform->isVisible());
}

TEST_F(HandlersTest, AttachmentButtonsAndTheirPageLinksSayWhatTheBookLacks) {
  // A book without attachments: even the disabled buttons' performed clicks
  // (the page links vlx_word and vlx_excel) tell so; the PDF button is mute.
  Book().WordFile = Book().ExcelFile = Book().PdfFile = false;
  const struct {
    std::function<void()> press;
    const char* box;
  } kCases[] = {
      {[&] { form->PerformClick(vlx::PerformedClick::WordBut); }, "ShowMessage|Не задано, в издании нет WORD-файла"},
      {[&] { form->PerformClick(vlx::PerformedClick::ExcelBut); }, "ShowMessage|Не задано, в издании нет EXCEL-файла"},
      {[&] { form->pdfbutClick(); }, nullptr},
  };
  for (const auto& c : kCases) {
    vlxtest::ModalCloser closer;
    c.press();
    // The mute PDF case expects an empty list, not a box with empty text.
    EXPECT_EQ(closer.seen, c.box ? QStringList{U(c.box)} : QStringList{}) << (c.box ? c.box : "pdf");
    EXPECT_FALSE(form->isMinimized());
  }
}

// The recorder is registered for the refused schemes as well, so an address opened by mistake is
// caught and counted instead of reaching the desktop.
TEST_F(HandlersTest, BrandingAddressesOpenOnlyWhenTheyAreWebOrMail) {
  vlxtest::UrlRecorder desktop;
  for (const char* scheme : {"http", "https", "mailto", "file", "ftp", "smb"})
    QDesktopServices::setUrlHandler(QLatin1String(scheme), &desktop, "open");
  const struct {
    std::string link;
    bool opens;
  } kCases[] = {
      {"http://example.org/partner/", true},
      {"https://example.org/", true},
      {"mailto:author@example.org", true},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"ftp://example.org/", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    for (bool logo : {true, false}) {
      SCOPED_TRACE(c.link + (logo ? " logo" : " rebr4"));
      desktop.opened.clear();
      (logo ? Book().PartnerLink : Book().BrandLink) = c.link;
      Click(logo ? static_cast<QWidget*>(form->ui.logoimage) : form->ui.rebr4);
      ASSERT_EQ(desktop.opened.size(), c.opens ? 1 : 0);
      if (c.opens) EXPECT_EQ(desktop.opened[0].toString().toStdString(), c.link);
    }
  }
  // Qt keeps pointers to the recorder, which is a local, so it is unregistered before it goes out
  // of scope.
  for (const char* scheme : {"http", "https", "mailto", "file", "ftp", "smb"})
    QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

TEST_F(HandlersTest, WebButtonShowsTheSiteThenRestarts) {
  QList<QUrl> asked;
  // Records every address the page is asked for. The request arrives after click() has returned,
  // hence the wait below.
  QObject::connect(form->page(), &vlx::viewer::BookPage::navigationRequested,
                   [&](const QUrl& url) { asked.append(url); });
  form->ui.webbut->click();
  EXPECT_TRUE(form->flags.WebViewShown);
  EXPECT_EQ(vlxtest::ShownHint(form->ui.webbut), U("скрыть браузер"));
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return asked.contains(QUrl("http://example.org/")); }, 5000));
  // The first click only shows the site; the restart belongs to the second.
  EXPECT_EQ(restarts, 0);

  form->ui.webbut->click();
  EXPECT_EQ(restarts, 1);
  EXPECT_FALSE(form->isVisible()) << "the run ends after the new instance starts";
}

// Minimising must reach the greeting window too, which is a separate top-level window; the window
// system carries it out later, so both are waited for.
TEST_F(HandlersTest, TitleButtonsMinimiseAndClose) {
  // Every window of the reader goes, the greeting shown beside it too.
  multform->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(multform));
  form->ui.minbut->click();
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return form->isMinimized() && multform->isMinimized(); }, 5000));
  multform->hide();
  // Brings the window back from its minimised state, so that closebut is tried on a window that is
  // up.
  form->showMaximized();
  form->ui.closebut->click();
  EXPECT_FALSE(form->isVisible());
}

}  // namespace
