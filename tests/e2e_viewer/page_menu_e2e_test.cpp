// The page menu on the sample book: right clicks over the page, the zoom of
// the page shown and of every later page before it paints, the engine's own
// zoom kept to the six levels, the menu from the keyboard, copying a selection into the notes, and the
// bookmark that the next start opens.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

#include "ViewerFixture.h"
#include "book/BookSettings.h"
#include "book/cp1251.h"
#include "companions/TmemoForm.h"
#include "run/Globals.h"
#include "viewer/BookPage.h"
#include "viewer/ViewerState.h"
#include "viewer/Zoom.h"

using vlxtest::Js;
using vlxtest::U;

namespace {

// The path is put together from XDG_CONFIG_HOME at each call. With the variable unset it would
// start at the root directory, so the tests need it set beforehand.
QString ConfigPath() { return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Vellumex/Vellumex.conf"; }

// An absent key gives an empty string, which no test here takes for a bookmark. The key sits in a
// group named by the book's id.
QString StoredStart() {
  QSettings s(ConfigPath(), QSettings::IniFormat);
  return s.value(QString::fromStdString(Book().BookId) + "/Start").toString();
}

// The value reaches the file at the latest when s is destroyed at the end of the function, so a
// Start() that follows can read it.
void StoreStart(const QString& value) {
  QSettings s(ConfigPath(), QSettings::IniFormat);
  s.setValue(QString::fromStdString(Book().BookId) + "/Start", value);
}

// Visible menus other than the one given.
QList<QMenu*> OtherMenus(QMenu* mine) {
  QList<QMenu*> menus;
  // With null for mine no menu is left out, so the caller gets every visible one.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m != mine && m->isVisible()) menus.append(m);
  return menus;
}

// Each test gets a reader window with its start page already written. Stop() followed by Start()
// inside a test stands for the reader's next run, but the process stays the same: globals such as
// memoForm are not made anew by these two, so TearDown() resets what a test may leave in them.
class PageMenuTest : public ::testing::Test {
protected:
  // A fatal failure in Start() keeps the test body from running, yet TearDown() still runs. When a
  // test calls Start() itself, such a failure leaves only Start().
  void SetUp() override { Start(); }
  void TearDown() override {
    Stop();
    // Put back after the window is gone, so that a bookmark stored by one test does not become the
    // start page of the next.
    StoreStart(QStringLiteral("P1"));
    if (memoForm) memoForm->SetNotesText({});
  }
  // One run of the reader: the window, its start page.
  void Start() {
    // Counts begin again with each run: WaitWritten(1) must mean this run's start page, not one
    // left from the run before.
    written.clear();
    form = new TForm1;
    Form1 = form;
    // Connected before show(), so the start page's signal cannot be missed. Failed writes are not
    // recorded, so written holds only pages that really came.
    QObject::connect(form->page(), &vlx::viewer::BookPage::pageWritten, [this](const QString& name, bool ok) {
      if (ok) written.append(name);
    });
    // What the page's body zoom is at the first frame that has a body: the
    // engine paints that frame right after.
    QWebEngineScript probe;
    probe.setName(QStringLiteral("first-frame-probe"));
    // At document creation there is usually no body yet, so the script asks again at each
    // animation frame until there is one, then records the zoom once.
    probe.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world puts firstFrameZoom on the page's own window object, where the tests read it
    // back.
    probe.setWorldId(QWebEngineScript::MainWorld);
    probe.setSourceCode(QStringLiteral(
        "(function f(){ if (document.body) window.firstFrameZoom = document.body.style.zoom;"
        " else requestAnimationFrame(f); })();"));
    // Inserted before the window is shown, so the start page gets the probe too. The page's script
    // collection applies to later documents as well, which is how p2 is measured.
    form->page()->scripts().insert(probe);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    ASSERT_TRUE(WaitWritten(1)) << "the start page never came";
    vlxtest::Pause(150);  // let the page paint once
  }
  // A second call returns at once because form is null by then; TearDown() relies on this after a
  // test that has already stopped the reader. Both pointers are cleared together, as they name the
  // same deleted window.
  void Stop() {
    if (!form) return;
    if (form->PopupMenu2) form->PopupMenu2->hide();
    form->close();
    delete form;
    form = nullptr;
    Form1 = nullptr;
  }
  // The count runs from the last Start() and includes the start page: after one followed link the
  // number to wait for is 2. Gives false after 15 seconds.
  bool WaitWritten(int count) {
    return vlxtest::WaitUntil([&] { return written.size() >= count; }, 15000);
  }
  vlx::viewer::BookPage* page() { return form->page(); }
  // The web view hands its focus to the widget that takes the input, so keys and wheel events must
  // go there and not to the view. It is asked for anew at each call, not kept.
  QWidget* RenderWidget() { return form->ui.wb->focusProxy(); }
  QPoint Middle() { return RenderWidget()->rect().center(); }
  // Gives an empty string when the page has no h1, so waiting for a heading simply goes on while a
  // page loads.
  QString Heading() {
    return Js(page(), QStringLiteral("document.querySelector('h1') ? document.querySelector('h1').textContent : ''")).toString();
  }
  // Reads the inline style as a string, such as "1.5" for 150%. The word 'none' means there is no
  // body yet, which no expected zoom equals.
  QString Zoom() { return Js(page(), QStringLiteral("document.body ? document.body.style.zoom : 'none'")).toString(); }

  // A point of the page view in the window, where the system's mouse events
  // arrive (and Qt makes its context-menu events from them).
  QPoint InWindow(const QPoint& inView) { return RenderWidget()->mapTo(form, inView); }
  // A right click in the page; the page menu when it comes up.
  QMenu* RightClick() {
    QTest::mouseClick(form->windowHandle(), Qt::RightButton, {}, InWindow(Middle()));
    vlxtest::WaitUntil([&] { return form->PopupMenu2->isVisible(); }, 3000);
    // Null after three seconds without the menu, so callers must check before using it.
    return form->PopupMenu2->isVisible() ? form->PopupMenu2 : nullptr;
  }
  // Chooses the item of the page menu as the reader does.
  void Choose(QAction* item) {
    QMenu* menu = RightClick();
    // This assertion leaves only Choose(); the calling test goes on and fails at its own next
    // check.
    ASSERT_NE(menu, nullptr) << "no page menu";
    vlxtest::Pause(50);
    // actionGeometry() is in the menu's coordinates, so the click goes to the menu widget itself
    // and needs no mapping.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  }
  // The selector compares the attribute exactly as the book wrote it, case included. With no such
  // link the script fails and no page comes, so the WaitWritten() after it runs out.
  void FollowLink(const char* href) {
    Js(page(), QStringLiteral("document.querySelector(\"a[href='%1']\").click()").arg(QLatin1String(href)));
  }

  // Null between Stop() and the next Start().
  TForm1* form = nullptr;
  // Names of the pages written in this run, in order: the first is the start page.
  QStringList written;
};

TEST_F(PageMenuTest, RightClickShowsThePageMenuAndNeverReachesTheEngine) {
  // The listeners sit on the document in the capture phase, so they see an event even if an
  // element of the page would stop it later. The button number is appended: a left press is
  // recorded as "mousedown0", a right one would be "mousedown2".
  Js(page(), QStringLiteral("window.seen = []; ['mousedown', 'mouseup', 'contextmenu', 'auxclick'].forEach("
                            "t => document.addEventListener(t, e => window.seen.push(t + e.button), true));"));
  const QPoint at = RenderWidget()->mapToGlobal(Middle());
  QMenu* menu = RightClick();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), QLatin1String("PopupMenu2"));
  EXPECT_TRUE(OtherMenus(menu).isEmpty()) << "the engine's own menu came up";
  EXPECT_LE((menu->pos() - at).manhattanLength(), 2) << "at the cursor";
  QStringList items;
  for (QAction* a : menu->actions()) items.append(a->objectName() + '=' + (a->isSeparator() ? "-" : a->text()));
  // The whole list is compared, so a changed order, name or text fails here. The separator has no
  // text to compare and shows as "N7=-".
  EXPECT_EQ(items, (QStringList{U("N4=скопировать в заметки"), U("N6=установить закладку на текущей странице"),
                                "N7=-", "N8=50%", "N751=75%", "N1001=100%", "N1501=150%", "N5=200%", "N3001=300%"}));
  for (QAction* a : menu->actions()) {
    EXPECT_TRUE(a->shortcut().isEmpty());
    EXPECT_FALSE(a->isChecked());
  }
  if (qEnvironmentVariableIsSet("VLX_SHOTS")) {
    vlxtest::Pause(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("VLX_SHOTS") + "/page-menu.png");
  }
  menu->hide();

  // Pressed over the page, released outside it (over the left panel): no menu.
  QTest::mousePress(form->windowHandle(), Qt::RightButton, {}, InWindow(Middle()));
  QTest::mouseRelease(form->windowHandle(), Qt::RightButton, {}, form->ui.leftpanel->mapTo(form, QPoint(40, 500)));
  // There is no event to wait for when nothing should happen, so a fixed pause gives a wrong menu
  // time to appear.
  vlxtest::Pause(300);
  EXPECT_FALSE(form->PopupMenu2->isVisible());
  EXPECT_TRUE(OtherMenus(nullptr).isEmpty());
  // Must be read before the left click below, which adds its own entries to the same array.
  EXPECT_EQ(Js(page(), QStringLiteral("window.seen.join(',')")).toString().toStdString(), "")
      << "right presses and releases never reach the page";
  // Left clicks do.
  QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, InWindow(QPoint(5, 5)));
  EXPECT_TRUE(vlxtest::WaitUntil(
      [&] { return Js(page(), QStringLiteral("window.seen.join(',')")).toString().contains("mousedown0"); }, 3000));

  // The panels keep their own menu.
  QContextMenuEvent onPanel(QContextMenuEvent::Mouse, QPoint(300, 50), form->ui.nizpanel->mapToGlobal(QPoint(300, 50)));
  // Sent straight to the panel, without a mouse press, so only the panel's own handling of
  // context-menu events is tested.
  QApplication::sendEvent(form->ui.nizpanel, &onPanel);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return form->PopupMenu1->isVisible(); }, 3000));
  EXPECT_FALSE(form->PopupMenu2->isVisible());
  form->PopupMenu1->hide();
}

TEST_F(PageMenuTest, MenuKeyAndShiftF10OpenItOverTheSelectionOrTheCentreAndAZoomIsChosenWithKeys) {
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool select;  // the heading selected first
  } kCases[] = {
      {"Menu key, nothing selected", Qt::Key_Menu, Qt::NoModifier, false},
      {"Shift+F10, nothing selected", Qt::Key_F10, Qt::ShiftModifier, false},
      {"Menu key, heading selected", Qt::Key_Menu, Qt::NoModifier, true},
      {"Shift+F10, heading selected", Qt::Key_F10, Qt::ShiftModifier, true},
  };
  RenderWidget()->setFocus(Qt::TabFocusReason);
  // The unselected cases expect the centre of the view, the selected ones the lower left corner of
  // the heading's box.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QPoint want = RenderWidget()->rect().center();
    if (c.select) {
      const QVariantList at = Js(page(), QStringLiteral(
          "var r = document.createRange(); r.selectNodeContents(document.querySelector('h1'));"
          "getSelection().removeAllRanges(); getSelection().addRange(r);"
          "var b = r.getBoundingClientRect(); [b.left, b.bottom]")).toList();
      ASSERT_EQ(at.size(), 2);
      // At zoom 1 the page's coordinates are taken as the view's own. Cutting off the fractions
      // can lose up to a pixel each way, which the tolerance of 2 below covers.
      want = QPoint(int(at[0].toDouble()), int(at[1].toDouble()));
    } else {
      // The focused element is blurred as well, so that neither a selection nor a focus in the
      // page can draw the menu away from the centre.
      Js(page(), QStringLiteral("getSelection().removeAllRanges(); document.activeElement.blur(); 0"));
    }
    QTest::keyClick(RenderWidget(), c.key, c.mods);
    ASSERT_TRUE(vlxtest::WaitUntil([&] { return form->PopupMenu2->isVisible(); }, 3000)) << "no page menu";
    EXPECT_TRUE(OtherMenus(form->PopupMenu2).isEmpty()) << "the engine's own menu came up";
    EXPECT_LE((form->PopupMenu2->pos() - RenderWidget()->mapToGlobal(want)).manhattanLength(), 2)
        << form->PopupMenu2->pos().x() << "," << form->PopupMenu2->pos().y();
    form->PopupMenu2->hide();
  }

  // Zoomed, the menu still opens on the selection: the page's own hit test
  // finds the heading just above the menu's corner.
  form->N5->trigger();
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return Zoom() == QLatin1String("2"); }, 3000));
  Js(page(), QStringLiteral("var r = document.createRange(); r.selectNodeContents(document.querySelector('h1'));"
                            "getSelection().removeAllRanges(); getSelection().addRange(r); 0"));
  QTest::keyClick(RenderWidget(), Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return form->PopupMenu2->isVisible(); }, 3000)) << "no page menu";
  const QPoint corner = RenderWidget()->mapFromGlobal(form->PopupMenu2->pos());
  form->PopupMenu2->hide();
  // The probe point lies 2 pixels right of the corner and 3 above it, just inside the heading.
  // Asking the page what is there avoids converting coordinates under zoom; closest() also accepts
  // an element nested in the h1.
  EXPECT_TRUE(Js(page(), QStringLiteral("var e = document.elementFromPoint(%1, %2); !!(e && e.closest('h1'))")
                             .arg(corner.x() + 2)
                             .arg(corner.y() - 3))
                  .toBool())
      << corner.x() << "," << corner.y();

  // The real keys through the X server, where the Menu key also makes a
  // context-menu event of its own: one menu, once; Escape closes it.
  form->activateWindow();
  // xdotool sends the keys to whichever window has the focus, so the reader must be active first.
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return form->isActiveWindow(); }, 5000));
  RenderWidget()->setFocus(Qt::TabFocusReason);
  for (const char* keys : {"Menu", "shift+F10"}) {
    SCOPED_TRACE(keys);
    int shows = 0;
    const QMetaObject::Connection counting =
        QObject::connect(form->PopupMenu2, &QMenu::aboutToShow, [&] { ++shows; });
    // execute() blocks until xdotool has ended; the key events are handled only in the wait that
    // follows.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QLatin1String(keys)}), 0);
    EXPECT_TRUE(vlxtest::WaitUntil([&] { return form->PopupMenu2->isVisible(); }, 3000)) << "no page menu";
    // Leaves time for a second menu from the same key, which the count would then show as 2.
    vlxtest::Pause(300);
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(OtherMenus(form->PopupMenu2).isEmpty());
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(vlxtest::WaitUntil([&] { return !form->PopupMenu2->isVisible(); }, 3000));
    // The lambda refers to shows, which ends with this round of the loop, so the connection must
    // not outlive it.
    QObject::disconnect(counting);
  }

  // A zoom level chosen with the arrows and Enter.
  QTest::keyClick(RenderWidget(), Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return form->PopupMenu2->isVisible(); }, 3000));
  // The limit of 10 is above the menu's nine entries, so a menu that never reaches the item ends
  // in the assertion below and not in an endless loop.
  for (int i = 0; i < 10 && form->PopupMenu2->activeAction() != form->N1501; ++i)
    QTest::keyClick(form->PopupMenu2, Qt::Key_Down);
  ASSERT_EQ(form->PopupMenu2->activeAction(), form->N1501);
  QTest::keyClick(form->PopupMenu2, Qt::Key_Return);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return Zoom() == QLatin1String("1.5"); }, 3000));
  // The fractional level is compared as a Currency value counted in ten-thousandths: 15000 is 1.5.
  // Whole levels, such as 1 and 3, are compared as Integer.
  EXPECT_EQ(vlx::PageViewer().PageZoom, vlx::ZoomValue::Currency(15000));
  EXPECT_FALSE(form->PopupMenu2->isVisible());
}

TEST_F(PageMenuTest, ZoomHoldsForThePageShownAndEveryLaterPageFromItsFirstFrame) {
  EXPECT_EQ(Zoom(), QLatin1String("1"));
  Choose(form->N1501);
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return Zoom() == QLatin1String("1.5"); }, 3000)) << "at once";
  EXPECT_EQ(vlx::PageViewer().PageZoom, vlx::ZoomValue::Currency(15000));

  FollowLink("p2");
  ASSERT_TRUE(WaitWritten(2));
  EXPECT_EQ(written[1], QLatin1String("p2"));
  EXPECT_EQ(Heading(), U("Глава 2. Как листать страницы"));
  // Zoom() alone could not tell this, since it would also read 1.5 if the page had painted at 1
  // and been changed afterwards.
  EXPECT_EQ(Js(page(), QStringLiteral("window.firstFrameZoom")).toString(), QLatin1String("1.5"))
      << "the page never shows at 1 first";
  EXPECT_EQ(Zoom(), QLatin1String("1.5"));
  if (qEnvironmentVariableIsSet("VLX_SHOTS"))
    QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("VLX_SHOTS") + "/zoom-150.png");

  // N1501 is left out because it was chosen above. N3001 must stay last: the check after the loop
  // expects its level, 3.
  for (QAction* item : {form->N8, form->N751, form->N1001, form->N5, form->N3001}) {
    Choose(item);
    // The percent sign is cut off and the rest divided by 100: "75%" gives "0.75" and "200%" gives
    // "2", the form in which the page reports its zoom.
    const QString want = item->text().chopped(1).toDouble() == 100 ? "1" : QString::number(item->text().chopped(1).toDouble() / 100);
    EXPECT_TRUE(vlxtest::WaitUntil([&] { return Zoom() == want; }, 3000)) << item->text().toStdString();
  }
  EXPECT_EQ(vlx::PageViewer().PageZoom, vlx::ZoomValue::Integer(3));
  // Page zoom is set through the body's style, so the engine's factor must stay at 1; otherwise
  // the two would multiply.
  EXPECT_DOUBLE_EQ(page()->zoomFactor(), 1.0) << "the engine's own zoom is not used";

  // The next run starts at 1.
  Stop();
  Start();
  EXPECT_EQ(vlx::PageViewer().PageZoom, vlx::ZoomValue::Integer(1));
  EXPECT_EQ(Zoom(), QLatin1String("1"));
  EXPECT_EQ(Js(page(), QStringLiteral("window.firstFrameZoom")).toString(), QLatin1String("1"));
}

TEST_F(PageMenuTest, TheEnginesOwnZoomStepsThroughTheSixLevels) {
  // A delta of 120 is one notch of a common wheel. The event goes directly to the input widget,
  // with the modifiers given, so no real key needs to be held.
  auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
    const QPointF at = Middle();
    QWheelEvent e(at, RenderWidget()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(RenderWidget(), &e);
  };
  // One notch up from 100% is 150%, the next of the six levels.
  wheel(120, Qt::ControlModifier);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return Zoom() == QLatin1String("1.5"); }, 3000));
  EXPECT_EQ(vlx::PageViewer().PageZoom, vlx::ZoomValue::Currency(15000));
  // Two notches in one event move two levels: from 1.5 past 2 to 3.
  wheel(240, Qt::ControlModifier);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return Zoom() == QLatin1String("3"); }, 3000));
  wheel(120, Qt::ControlModifier);  // no level above 300%
  // One step down from 3 gives 2, which also shows that the notch above was dropped at the top and
  // not saved up.
  QTest::keyClick(RenderWidget(), Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return Zoom() == QLatin1String("2"); }, 3000));
  QTest::keyClick(RenderWidget(), Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return Zoom() == QLatin1String("3"); }, 3000));
  QTest::keyClick(RenderWidget(), Qt::Key_0, Qt::ControlModifier);
  // Ctrl+0 should change nothing, so there is no new value to wait for, only time for a wrong one
  // to show.
  vlxtest::Pause(200);
  EXPECT_EQ(Zoom(), QLatin1String("3"));
  EXPECT_EQ(vlx::PageViewer().PageZoom, vlx::ZoomValue::Integer(3));
  EXPECT_DOUBLE_EQ(page()->zoomFactor(), 1.0);
  // Without Ctrl the wheel scrolls as ever.
  wheel(-120, Qt::NoModifier);
  vlxtest::Pause(100);
  EXPECT_EQ(vlx::PageViewer().PageZoom, vlx::ZoomValue::Integer(3));
}

TEST_F(PageMenuTest, BookmarkRecordsTheBookPageShownAndTheNextStartOpensIt) {
  FollowLink("p3");
  ASSERT_TRUE(WaitWritten(2));
  EXPECT_EQ(Heading(), U("Глава 3. Иллюстрации в тексте"));
  Choose(form->N6);
  // The link says "p3" but the stored name is "P3", so the comparison must use the capital letter.
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return StoredStart() == QLatin1String("P3"); }, 3000)) << StoredStart().toStdString();
  EXPECT_EQ(Heading(), U("Глава 3. Иллюстрации в тексте")) << "the page shown does not change";

  // A page that fails to load is not the page shown.
  {
    // The failed load brings up a modal message. The closer must exist before the click, and its
    // seen list tells when the failure has been reported.
    vlxtest::ModalCloser closer;
    Js(page(), QStringLiteral("var a = document.createElement('a'); a.href = 'p99'; document.body.appendChild(a); a.click();"));
    ASSERT_TRUE(vlxtest::WaitUntil([&] { return !closer.seen.isEmpty(); }, 5000));
  }
  // The slot is called directly, without the menu. The bookmark must still name P3, the last page
  // that did load, and not p99.
  form->N6Click();
  EXPECT_EQ(StoredStart(), QLatin1String("P3"));

  // Nor is a web page; a zoom command zooms it all the same.
  vlxtest::WebSite site("<html><body><h1>Web</h1><p>A site.</p></body></html>");
  page()->LoadAsViewer(QUrl(site.url()));
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return Heading() == QLatin1String("Web"); }, 10000));
  // With a web page shown there is no book page to record, so the earlier bookmark must stay as it
  // was.
  form->N6Click();
  EXPECT_EQ(StoredStart(), QLatin1String("P3"));
  Choose(form->N5);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return Zoom() == QLatin1String("2"); }, 3000));

  // The next start opens the bookmarked page.
  Stop();
  Start();
  // The first name written in the new run is the start page, here in the stored spelling "P3" and
  // not the link's "p3".
  EXPECT_EQ(written.first(), QLatin1String("P3"));
  EXPECT_EQ(Heading(), U("Глава 3. Иллюстрации в тексте"));
}

TEST_F(PageMenuTest, CopiedSelectionGoesIntoTheNotesAndTheCloseButtonSavesIt) {
  ASSERT_NE(memoForm, nullptr);
  const std::string notesPath = memoForm->NotesPath;
  ASSERT_FALSE(notesPath.empty()) << "the show sequence settled the notes file";
  Js(page(), QStringLiteral("var r = document.createRange(); r.selectNodeContents(document.querySelector('h1'));"
                            "getSelection().removeAllRanges(); getSelection().addRange(r);"));
  // The selection reaches the page object from the engine some time after the script ran; choosing
  // the copy command earlier could find nothing selected.
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return !page()->selectedText().isEmpty(); }, 3000));

  // In the notes window (modal): what it shows, then its close button.
  QString shown;
  // The timer deals with the modal window from inside the event loop, so it works even while the
  // call that opened the window has not returned.
  QTimer inNotes;
  QObject::connect(&inNotes, &QTimer::timeout, [&] {
    // A null string means the notes have not been read yet, so later ticks do nothing and the
    // close button is pressed once.
    if (QApplication::activeModalWidget() != memoForm || !shown.isNull()) return;
    shown = memoForm->NotesText();
    if (qEnvironmentVariableIsSet("VLX_SHOTS"))
      QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("VLX_SHOTS") + "/notes.png");
    memoForm->ui.closebut->click();
  });
  inNotes.start(300);
  Choose(form->N4);
  // Both conditions are needed: before the window opens it is also not visible, so that alone
  // would end the wait too early.
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return !shown.isNull() && !memoForm->isVisible(); }, 10000));
  EXPECT_EQ(shown, U("Глава 1. Добро пожаловать\n"));
  QFile saved(QString::fromStdString(notesPath));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // The window's text ends its line with a single line feed, while the file holds the same text in
  // code page 1251 with a carriage return and line feed.
  EXPECT_EQ(saved.readAll(), QByteArray::fromStdString(vlx::Utf8ToCp1251("Глава 1. Добро пожаловать\r\n")));
}

TEST_F(PageMenuTest, ATripleClickedParagraphIsCopiedAsItsTextAlone) {
  ASSERT_NE(memoForm, nullptr);
  // Three clicks on the heading, as the reader makes them.
  const QVariantList r = Js(page(), QStringLiteral("(function(){var r=document.querySelector('h1').getBoundingClientRect();"
                                                    "return [r.left + 20, r.top + r.height / 2];})()"))
                             .toList();
  ASSERT_EQ(r.size(), 2);
  // Real clicks through the X server (Qt's test clicks never count as one
  // click after another).
  const QPoint at = RenderWidget()->mapToGlobal(QPoint(r[0].toInt(), r[1].toInt()));
  QProcess xdotool;
  // Started without blocking, so the reader can handle the clicks while xdotool still runs. The 60
  // ms between clicks keeps them close enough to count as a triple click.
  xdotool.start(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                                           "click", "--repeat", "3", "--delay", "60", "1"});
  // A program that could not be started is also not running; in that case the wait for the
  // selection below fails.
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return page()->selectedText().startsWith(U("Глава 1")); }, 3000));
  // Makes sure the selection really carries the trailing breaks; without them the last check would
  // prove nothing about their removal.
  ASSERT_TRUE(page()->selectedText().endsWith('\n')) << "the engine ends a paragraph's selection with line breaks";

  // Text already in the notes shows how the copy is joined on: one line break between the two,
  // none after the copied heading.
  memoForm->SetNotesText(U("до"));
  QString shown;
  QTimer inNotes;
  QObject::connect(&inNotes, &QTimer::timeout, [&] {
    if (QApplication::activeModalWidget() != memoForm || !shown.isNull()) return;
    shown = memoForm->NotesText();
    // Hidden directly and not through the close button, as this test looks only at the text in the
    // window.
    memoForm->hide();
  });
  inNotes.start(300);
  Choose(form->N4);
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return !shown.isNull() && !memoForm->isVisible(); }, 10000));
  EXPECT_EQ(shown, U("до\nГлава 1. Добро пожаловать"));
}

TEST(PageMenuWithoutADocument, CopyAsksForASelection) {
  auto* form = new TForm1;  // never shown: no document yet
  Form1 = form;
  // Must exist before N4Click(), whose message would otherwise wait for someone to close it.
  vlxtest::ModalCloser closer;
  form->N4Click();
  vlxtest::Pause(100);
  // The closer records the kind of dialog and its text, parted by a bar. Comparing the whole list
  // also shows that just one message came.
  EXPECT_EQ(closer.seen, QStringList{U("ShowMessage|Не задано, выделите текст, который Вы хотите скопировать")});
  // The window was never shown, so the closing handler is called directly before the form is
  // deleted.
  form->FormClose();
  delete form;
  Form1 = nullptr;
}

}  // namespace
