// The reader's name window on the sample book: as designed and placed, the
// question at the first start, the save and its restart, the close button,
// a store that cannot be written, and the drag.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "CompanionSupport.h"
#include "book/BookSettings.h"
#include "book/Registry.h"
#include "book/cp1251.h"
#include "companions/TForm4.h"
#include "desktop/QtText.h"
#include "desktop/WindowLook.h"
#include "run/Globals.h"
#include "viewer/BookPage.h"

using vlxtest::U;

namespace {

QColor FontColor(QWidget* w) { return w->palette().color(QPalette::WindowText); }
QColor BackColor(QWidget* w) { return w->palette().color(QPalette::Window); }

const QColor kCol1(0x14, 0x42, 0x70);  // the sample book's $00704214

class NameWindowTest : public ::testing::Test {
protected:
  void TearDown() override {
    CloseBook();
    // Back to what every window test starts from.
    QFile::remove(vlxtest::ConfigFile());
    QDir().rmdir(vlxtest::ConfigFile());
    UserRegistry().WriteString(vlx::kNameGroup, vlx::kNameKey, vlx::NoNameText());
  }
  void StoreName(const QString& name) {
    UserRegistry().WriteString(vlx::kNameGroup, vlx::kNameKey, vlx::FromQt(name));
  }
  // A run of the book, shown; names a modal window that came up meanwhile.
  void OpenBook(const std::function<void(QWidget*)>& onModal = [](QWidget* m) { m->close(); }) {
    CloseBook();
    form = new TForm1;
    Form1 = form;
    restarts = 0;
    form->startNewInstance = [this] { ++restarts; };
    vlxtest::OnModal modal(onModal);
    ASSERT_TRUE(vlxtest::ShowPainted(form));
    vlxtest::Pause(150);  // the last step of the show sequence has run
    askedAtShow = modal.seen;
  }
  void CloseBook() {
    if (!form) return;
    if (form->isVisible()) form->close();
    delete form;
    form = nullptr;
    Form1 = nullptr;
  }
  // Clicks the name label; the handler meets the name window.
  QStringList ClickName(const std::function<void(QWidget*)>& onModal) {
    vlxtest::OnModal modal(onModal);
    QTest::mouseClick(form->ui.userlabel, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    return modal.seen;
  }
  // Types into the edit box key by key, as a keyboard would.
  static void Type(const QString& text) {
    Form4->ui.Edit1->selectAll();
    QTest::keyClick(Form4->ui.Edit1, Qt::Key_Backspace);
    for (QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(Form4->ui.Edit1, &press);
      QApplication::sendEvent(Form4->ui.Edit1, &release);
    }
    ASSERT_EQ(Form4->ui.Edit1->text(), text);
  }

  TForm1* form = nullptr;
  int restarts = 0;
  QStringList askedAtShow;
};

TEST_F(NameWindowTest, AsDesignedAtItsPlace) {
  OpenBook();
  TForm4& w = *Form4;
  EXPECT_EQ(w.windowTitle(), U("Имя"));
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  // A 2-pixel black frame around the 324 x 175 client area.
  EXPECT_EQ(w.size(), QSize(328, 179));
  EXPECT_EQ(BackColor(&w), QColor(0, 0, 0));
  const struct {
    QWidget* w;
    QWidget* parent;
    QRect geometry;  // width < 0: sized by the caption
  } kDesign[] = {
      {w.ui.Panel1, &w, {2, 2, 324, 175}},
      {w.ui.Panel2, w.ui.Panel1, {1, 1, 322, 40}},
      {w.ui.SpeedButton1, w.ui.Panel2, {286, 2, 33, 33}},
      {w.ui.Label1, w.ui.Panel1, {16, 64, -1, -1}},
      {w.ui.Edit1, w.ui.Panel1, {16, 88, 273, 26}},
      {w.ui.SpeedButton2, w.ui.Panel1, {246, 144, 73, 22}},
  };
  for (const auto& d : kDesign) {
    SCOPED_TRACE(d.w->objectName().toStdString());
    EXPECT_EQ(d.w->parentWidget(), d.parent);
    EXPECT_EQ(d.w->pos(), d.geometry.topLeft());
    if (d.geometry.width() > 0) EXPECT_EQ(d.w->size(), d.geometry.size());
    EXPECT_TRUE(d.w->toolTip().isEmpty());
  }
  EXPECT_EQ(w.ui.Label1->text(), U("Ваше имя:"));
  EXPECT_EQ(w.ui.Label1->font().pixelSize(), 15);
  EXPECT_TRUE(w.ui.Label1->font().bold());
  EXPECT_EQ(w.ui.Edit1->font().pixelSize(), 15);
  EXPECT_FALSE(w.ui.Edit1->hasFrame());
  EXPECT_EQ(w.ui.SpeedButton2->text(), U("сохранить"));
  EXPECT_EQ(w.ui.SpeedButton2->font().pixelSize(), 11);
  EXPECT_EQ(FontColor(w.ui.SpeedButton2), QColor(255, 255, 255));
  EXPECT_FALSE(w.ui.SpeedButton1->icon().isNull());

  // Shown: at the designed place of the screen, not centred; the book's
  // colours; the name in the edit box, which has the focus; fading in.
  QRect shownAt;
  ClickName([&](QWidget* m) {
    vlxtest::Pause(300);
    shownAt = m->frameGeometry();
    EXPECT_TRUE(w.isModal());
    EXPECT_EQ(BackColor(w.ui.Panel1), kCol1);
    EXPECT_EQ(BackColor(w.ui.Label1), kCol1);
    EXPECT_EQ(FontColor(w.ui.Label1), QColor(255, 255, 255)) << "col2 clWhite";
    EXPECT_EQ(FontColor(w.ui.SpeedButton2), QColor(255, 255, 255));
    EXPECT_EQ(w.ui.Edit1->text(), U("Не задано"));
    EXPECT_EQ(QApplication::focusWidget(), w.ui.Edit1);
    EXPECT_TRUE(vlxtest::WaitUntil([&] { return w.fadeIn()->alpha() == 255; }, 3000)) << "opaque after 17 ticks";
    w.ui.SpeedButton1->click();
  });
  EXPECT_EQ(shownAt, QRect(505, 456, 328, 179));
}

TEST_F(NameWindowTest, EveryShowRefillsTheEditBoxAndFadesIn) {
  StoreName(U("Анна"));
  OpenBook();
  EXPECT_TRUE(askedAtShow.isEmpty()) << "a stored name is not asked for";
  for (int show = 0; show < 2; ++show) {
    const QStringList seen = ClickName([&](QWidget*) {
      EXPECT_EQ(Form4->ui.Edit1->text(), U("Анна")) << "what was typed and not saved is forgotten";
      Type(U("Борис"));
      Form4->ui.SpeedButton1->click();
    });
    EXPECT_EQ(seen, QStringList{"Form4"});
  }
  // Each show starts the fade-in from transparent.
  for (int show = 0; show < 2; ++show) {
    Form4->show();
    EXPECT_EQ(Form4->fadeIn()->alpha(), 0);
    EXPECT_TRUE(vlxtest::WaitUntil([] { return Form4->fadeIn()->alpha() == 255; }, 3000));
    Form4->hide();
  }
  // The close button writes nothing and ends nothing.
  EXPECT_EQ(vlxtest::StoredName(), U("Анна"));
  EXPECT_EQ(vlx::Cp1251ToUtf8(Book().ReaderName), "Анна");
  EXPECT_EQ(restarts, 0);
  EXPECT_TRUE(form->isVisible());
}

TEST_F(NameWindowTest, TakesOnlyWhatTheStoredNameCanHold) {
  // The name is kept in windows-1251: "é" and "😀" have no form there and
  // are refused as they are typed; Cyrillic, Latin and "?" are taken.
  OpenBook();
  ClickName([&](QWidget*) {
    Form4->ui.Edit1->clear();
    for (const char* key : {"J", "o", "s", "é", "?", " ", "Ё", "😀"}) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, U(key));
      QApplication::sendEvent(Form4->ui.Edit1, &press);
    }
    EXPECT_EQ(Form4->ui.Edit1->text(), U("Jos? Ё"));
    Form4->ui.SpeedButton2->click();
  });
  EXPECT_EQ(vlxtest::StoredName(), U("Jos? Ё"));
}

TEST_F(NameWindowTest, FirstStartAsksOverTheMainWindowAndClosingLeavesTheNameUnset) {
  StoreName(QString());  // nothing stored: a first start
  QString shownText;
  bool mainWindowShown = false;
  OpenBook([&](QWidget* m) {
    shownText = Form4->ui.Edit1->text();
    mainWindowShown = form->isVisible() && !form->isMinimized();
    m->close();
  });
  EXPECT_EQ(askedAtShow, QStringList{"Form4"});
  EXPECT_TRUE(mainWindowShown);
  EXPECT_EQ(shownText, U("Не задано"));
  EXPECT_TRUE(Book().NameNotSet);
  EXPECT_EQ(vlxtest::StoredName(), QString());
  EXPECT_EQ(restarts, 0);
  EXPECT_TRUE(form->isVisible());

  // And the next start asks again.
  OpenBook();
  EXPECT_EQ(askedAtShow, QStringList{"Form4"});
}

TEST_F(NameWindowTest, SaveStoresExactlyWhatWasTypedAndRestartsOnce) {
  const struct {
    const char* typed;
    const char* nextTitle;  // the next run's title, its name filled in
    bool nextAsks;
  } kCases[] = {
      {"Анна Петровна", "Путеводитель по книге для Анна Петровна", false},
      {"", "Путеводитель по книге для Не задано", true},
      {"<VlxUser>", "Путеводитель по книге для <VlxUser>", false},
      {"  Иван  ", "Путеводитель по книге для   Иван  ", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    OpenBook();
    const std::string unpackDir = Book().UnpackDir;
    const QStringList seen = ClickName([&](QWidget*) {
      Type(U(c.typed));
      Form4->ui.SpeedButton2->click();
    });
    EXPECT_EQ(seen, QStringList{"Form4"}) << "no error box";
    EXPECT_EQ(vlxtest::StoredName(), U(c.typed));
    EXPECT_EQ(UserRegistry().ReadString(vlx::kNameGroup, vlx::kNameKey), vlx::Utf8ToCp1251(c.typed));
    EXPECT_EQ(vlx::Cp1251ToUtf8(Book().ReaderName), c.typed);
    EXPECT_EQ(vlxtest::ShownName(form->ui.userlabel), U(c.typed));
    EXPECT_EQ(restarts, 1) << "one new instance";
    EXPECT_FALSE(Form4->isVisible());
    EXPECT_FALSE(form->isVisible()) << "the run ends";
    EXPECT_FALSE(QDir(QString::fromStdString(unpackDir)).exists()) << "and cleans up";

    // The next run: the name as stored, put into the texts once.
    OpenBook();
    EXPECT_EQ(!askedAtShow.isEmpty(), c.nextAsks);
    EXPECT_EQ(form->ui.proektname->text(), U(c.nextTitle));
    EXPECT_EQ(vlxtest::ShownName(form->ui.userlabel), *c.typed ? U(c.typed) : U("Не задано"));
  }
}

TEST_F(NameWindowTest, FromTheKeyboardTabReachesTheButtonsAndEnterSaves) {
  OpenBook();
  // Tab from the box: save, close, the box again; each button framed on the
  // screen in its caption's colour, the save button's white on the book's.
  QList<QWidget*> chain;
  QList<QColor> frames;
  bool closedWithEnter = false, closedWithEscape = false;
  ClickName([&](QWidget*) {
    // Every handler here ends with the window closed, or the test would
    // wait on it for ever.
    Form4->activateWindow();
    vlxtest::WaitUntil([] { return Form4->isActiveWindow() && Form4->windowOpacity() > 0.99; }, 10000);
    for (int i = 0; i < 3; ++i) {
      QTest::keyClick(Form4->focusWidget() ? Form4->focusWidget() : Form4, Qt::Key_Tab);
      chain.append(Form4->focusWidget());
      if (chain.last() && chain.last() != Form4->ui.Edit1) frames.append(vlxtest::ScreenEdgePixels(chain.last()));
    }
    // Enter on the close button closes without saving.
    Form4->ui.SpeedButton1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Form4->ui.SpeedButton1, Qt::Key_Return);
    closedWithEnter = !Form4->isVisible();
    Form4->close();
  });
  EXPECT_EQ(chain, (QList<QWidget*>{Form4->ui.SpeedButton2, Form4->ui.SpeedButton1, Form4->ui.Edit1}));
  ASSERT_EQ(frames.size(), 8);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(frames[i], QColor(255, 255, 255)) << "save, edge " << i;
  for (int i = 4; i < 8; ++i)
    EXPECT_EQ(frames[i], vlx::desktop::FocusFrameColor(Form4->ui.SpeedButton1)) << "close, edge " << i;
  EXPECT_TRUE(closedWithEnter);
  EXPECT_EQ(restarts, 0);
  ClickName([&](QWidget*) {
    QTest::keyClick(Form4->focusWidget() ? Form4->focusWidget() : Form4, Qt::Key_Escape);
    closedWithEscape = !Form4->isVisible();
    Form4->close();
  });
  EXPECT_TRUE(closedWithEscape);
  EXPECT_EQ(restarts, 0);

  // A name typed and Enter in the box: saved, and the book restarts with it.
  ClickName([&](QWidget*) {
    Form4->ui.Edit1->setText(U("Анна"));
    EXPECT_EQ(Form4->focusWidget(), Form4->ui.Edit1);
    QTest::keyClick(Form4->ui.Edit1, Qt::Key_Return);
    Form4->close();
  });
  EXPECT_EQ(vlxtest::StoredName(), U("Анна"));
  EXPECT_EQ(restarts, 1);
  EXPECT_FALSE(form->isVisible()) << "the run ends";
  OpenBook();
  EXPECT_TRUE(askedAtShow.isEmpty());
  EXPECT_EQ(vlxtest::ShownName(form->ui.userlabel), U("Анна"));
}

TEST_F(NameWindowTest, AStoreThatCannotBeWrittenShowsItsErrorAndChangesNothing) {
  OpenBook();
  // The settings file's place is taken by a folder.
  ASSERT_TRUE(QFile::remove(vlxtest::ConfigFile()));
  ASSERT_TRUE(QDir().mkdir(vlxtest::ConfigFile()));
  QString error;
  bool stillOpenAfterError = false;
  const QStringList seen = ClickName([&](QWidget* m) {
    if (m != Form4) {
      error = static_cast<QMessageBox*>(m)->text();
      m->close();
    } else if (error.isEmpty()) {
      Type(U("Анна"));
      // The error box comes up inside the click: click from the loop.
      QTimer::singleShot(0, Form4, [] { Form4->ui.SpeedButton2->click(); });
    } else {
      stillOpenAfterError = Form4->isVisible();
      Form4->ui.SpeedButton1->click();
    }
  });
  ASSERT_EQ(seen, (QStringList{"Form4", "ErrorBox", "Form4"}));
  EXPECT_TRUE(error.contains(vlxtest::ConfigFile())) << error.toStdString();
  EXPECT_TRUE(stillOpenAfterError);
  EXPECT_EQ(vlx::Cp1251ToUtf8(Book().ReaderName), "Не задано");
  EXPECT_EQ(form->ui.userlabel->text(), U("Не задано"));
  EXPECT_EQ(restarts, 0);
  EXPECT_TRUE(form->isVisible());
  EXPECT_NE(UserRegistry().ReadString(vlx::kNameGroup, vlx::kNameKey), vlx::Utf8ToCp1251("Анна"))
      << "the name that was not saved is not kept either";
  // Once the file can be written again, a later write does not bring it back.
  ASSERT_TRUE(QDir().rmdir(vlxtest::ConfigFile()));
  UserRegistry().WriteString("vlx-sample-0001", "Start", "P2");
  EXPECT_EQ(vlxtest::StoredName(), QString());
}

TEST_F(NameWindowTest, DragsByItsPanelsOnly) {
  OpenBook();
  Form4->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form4));
  vlxtest::Pause(300);
  const struct {
    QWidget* w;
    QPoint at;
    bool drags;
  } kCases[] = {
      {Form4->ui.Panel2, {100, 20}, true},
      {Form4->ui.Panel1, {150, 160}, true},
      {Form4->ui.Label1, {10, 8}, false},
      {Form4->ui.Edit1, {100, 10}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.w->objectName().toStdString());
    const QPoint before = Form4->pos();
    ASSERT_TRUE(vlxtest::DragWithPointer(c.w, c.at, -60, -40));
    EXPECT_EQ(Form4->pos() != before, c.drags) << Form4->pos().x() << "," << Form4->pos().y();
  }
  Form4->hide();
  Form4->move(505, 456);
}

}  // namespace
