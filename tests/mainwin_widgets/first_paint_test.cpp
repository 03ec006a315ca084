// A window's first paint held back: until it is released or its limit
// passes, and through the new native window a web view's arrival makes.
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QWebEngineView>
#include <QWindow>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include "../support/WidgetTestSupport.h"
#include "desktop/FirstPaint.h"
#include "mainwin/TForm1.h"
#include "run/Globals.h"
#include "viewer/BookPage.h"

namespace {

// A top-level window that counts its paints; the hold starts in its first
// show event, as the main window's does.
class Window : public QWidget {
public:
  Window(int limitMs, bool withView) : limitMs_(limitMs) {
    resize(320, 240);
    if (withView) {
      view = new QWebEngineView(this);
      view->setGeometry(20, 20, 200, 150);
    }
  }
  // Null until the first show event, so a test must call show() before it uses the hold.
  vlx::desktop::FirstPaintHold* hold = nullptr;
  QWebEngineView* view = nullptr;
  int paints = 0;
  // Milliseconds on the shown clock, or -1 while nothing has been painted.
  qint64 firstPaintMs = -1;
  QElapsedTimer shown;

protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // A second show keeps the first hold and its clock. Without this, a window released while
    // hidden would be held afresh when it is shown again.
    if (hold) return;
    // Started before the hold is made, so a paint at the hold's limit cannot measure as earlier
    // than that limit.
    shown.start();
    hold = new vlx::desktop::FirstPaintHold(this, limitMs_);
    // The view's render widget comes with its first load, and the window
    // gets a new native window for it.
    if (view) view->setHtml(QStringLiteral("<p>page</p>"));
  }
  void paintEvent(QPaintEvent*) override {
    if (paints++ == 0) firstPaintMs = shown.elapsed();
  }

private:
  int limitMs_;
};

struct HoldCase {
  const char* name;
  int limitMs;
  int releaseAfterMs;  // -1: never released
  bool withView;
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class FirstPaint : public ::testing::TestWithParam<HoldCase> {};

// Checks both sides of the hold's end: no paint up to quietMs, then a first paint no earlier than
// paintFrom, with the hold over.
TEST_P(FirstPaint, WindowPaintsOnlyOnceReleasedOrAtItsLimit) {
  const HoldCase& c = GetParam();
  auto window = std::make_unique<Window>(c.limitMs, c.withView);
  window->show();
  // Exposed to the system, but not painted while held.
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
  // Without a release, the check comes 50 ms before the limit, at 350 for a limit of 400, so that
  // the hold is still on when the paints are counted.
  const int quietMs = c.releaseAfterMs >= 0 ? c.releaseAfterMs : c.limitMs - 50;
  vlxtest::WaitUntil([&] { return window->shown.elapsed() >= quietMs; }, quietMs + 1000);
  EXPECT_EQ(window->paints, 0) << "painted " << window->firstPaintMs << " ms after the show";
  qint64 paintFrom = c.limitMs;
  if (c.releaseAfterMs >= 0) {
    // Read before Release(), so that a paint the release brings about at once still counts as
    // later.
    paintFrom = window->shown.elapsed();
    window->hold->Release();
  }
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return window->paints > 0; }, 5000));
  EXPECT_GE(window->firstPaintMs, paintFrom);
  EXPECT_FALSE(window->hold->Holding());
}

// The released cases have a limit of 60000 ms, far beyond the waits, so only the release can end
// the hold. The case with a view is held for 1500 ms, to give the new native window time to arrive
// meanwhile.
INSTANTIATE_TEST_SUITE_P(Cases, FirstPaint,
                         ::testing::Values(HoldCase{"Released", 60000, 400, false},
                                           HoldCase{"AtItsLimit", 400, -1, false},
                                           HoldCase{"ThroughTheViewsNewWindow", 60000, 1500, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Changes a label's text and colours during the hold, then compares the screen's pixels with a
// fresh rendering, so that stale content from before the change would show up.
TEST(FirstPaintHold, ScreenShowsWhatChangedWhileHeld) {
  Window window(60000, false);
  auto* label = new QLabel(QStringLiteral("before"), &window);
  label->setGeometry(10, 10, 200, 40);
  vlxtest::PaintCount labelPaints(label);
  window.show();
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return window.windowHandle()->isExposed(); }));
  label->setText(QStringLiteral("after, while held"));
  label->setStyleSheet(QStringLiteral("color: #c00000; background: #00c000"));
  vlxtest::Pause(50);
  window.hold->Release();
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return labelPaints.paints > 0; }));
  // The paint count rises before the picture need have reached the screen, which grabWindow reads,
  // hence the pause.
  vlxtest::Pause(200);
  // The label on the screen is the label as it draws itself now.
  const QImage shown = label->screen()->grabWindow(0, label->mapToGlobal(QPoint()).x(), label->mapToGlobal(QPoint()).y(),
                                                   label->width(), label->height()).toImage().convertToFormat(QImage::Format_RGB32);
  // Both pictures are brought to one format, since a difference in format alone would make equal
  // pictures compare unequal.
  const QImage drawn = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown, drawn);
}

TEST(FirstPaintHold, MainWindowPaintsItsLabelsOnceWithTheStartPage) {
  auto* form = new TForm1;
  // The global points to the form while it lives and is cleared after the delete, so that later
  // tests find no dangling pointer.
  Form1 = form;
  // An empty function takes the hook's place, so calling it starts nothing.
  form->startNewInstance = [] {};
  // The counters and the load handler are attached before show(), so that no early paint or
  // finished load is missed.
  vlxtest::PaintCount link(form->ui.rebr4), name(form->ui.userlabel);
  bool loaded = false;
  QObject::connect(form->page(), &QWebEnginePage::loadFinished, [&] { loaded = true; });
  form->show();
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return loaded && link.paints > 0; }, 15000));
  // Leaves time for a surplus repaint to arrive; the counts below must be exactly one.
  vlxtest::Pause(300);
  EXPECT_EQ(link.paints, 1);
  EXPECT_EQ(name.paints, 1);
  form->close();
  delete form;
  Form1 = nullptr;
}

TEST(FirstPaintHold, WhatWaitsForThePaintRunsAfterIt) {
  Window window(60000, false);
  window.show();
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return window.windowHandle()->isExposed(); }));
  // -1 means that the callback has not run. Each callback stores the paint count of its moment, so
  // 1 proves that the first paint came before it.
  int paintsBefore = -1, paintsLater = -1;
  window.hold->AfterPaint(&window, [&] { paintsBefore = window.paints; });
  vlxtest::Pause(100);
  EXPECT_EQ(paintsBefore, -1) << "ran while the window was held";
  window.hold->Release();
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return paintsBefore >= 0; }));
  EXPECT_EQ(paintsBefore, 1);
  // Once painted, at once.
  window.hold->AfterPaint(&window, [&] { paintsLater = window.paints; });
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return paintsLater >= 1; }, 1000));
}

// A release while the window is hidden paints nothing by itself, yet it must not be lost: the next
// show paints without another release.
TEST(FirstPaintHold, WindowHiddenWhileHeldPaintsWhenShownAgain) {
  Window window(60000, false);
  window.show();
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return window.windowHandle()->isExposed(); }));
  window.hide();
  window.hold->Release();
  vlxtest::Pause(100);
  EXPECT_EQ(window.paints, 0);
  window.show();
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return window.paints > 0; }));
}

}  // namespace
