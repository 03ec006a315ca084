// The notes window on real widgets: its design, the show, the notes file
// through the per-user store, saving on every close, the characters the box
// takes, the lines it displays, the copy to the desktop's word processor,
// and coming back with the main window.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <gtest/gtest.h>

#include "book/BookSettings.h"
#include "book/cp1251.h"
#include "companions/TmemoForm.h"
#include "desktop/WindowLook.h"
#include "run/Globals.h"
#include "support.h"

using vlxtest::U;

namespace {

// These tests drive the one notes window that main creates before they run, through its widgets,
// its events and the files it leaves in the private home. Small helpers read and write raw bytes,
// type text and look into the settings file. MemoFormTest hides and empties the window after each
// test, but its NotesPath, the settings and the files stay, so a test that saves sets its own path
// or prepares it first. CopyToWordTest adds a pretend desktop whose word processor is a script
// that records what it is given.
QByteArray FileBytes(const QString& path) {
  QFile f(path);
  // A missing file gives a marker and not empty bytes, so a test that wants an empty file cannot
  // pass when there is none.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns void because ASSERT_TRUE needs that; a failure ends only this helper, and the calling
// test runs on. The file is closed, and so flushed, when f goes out of scope.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

QByteArray Cp1251(const char* utf8) { return QByteArray::fromStdString(vlx::Utf8ToCp1251(utf8)); }

// Types the text as a keyboard layout does: one key event per character,
// carrying it.
void TypeText(QWidget* w, const QString& text) {
  for (int i = 0; i < text.size(); ++i) {
    // A character beyond the basic plane is two units in a QString, and both must travel in one
    // event. The skip of n - 1 below, together with the loop's own step, then moves past the pair.
    const int n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString c = text.mid(i, n);
    i += n - 1;
    // The key is unknown on purpose: only the text carried by the event says what was typed.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, c);
    QApplication::sendEvent(w, &release);
  }
}

QString ConfigValue(const QString& key) {
  // Opens the settings by their file path, so a test checks where the value is kept as well as
  // what it is.
  QSettings s(vlxtest::HomeDir + "/config/Vellumex/Vellumex.conf", QSettings::IniFormat);
  return s.value(key).toString();
}

class MemoFormTest : public ::testing::Test {
protected:
  void TearDown() override {
    // Hidden and not closed, because closing a visible window saves its text, and clean-up must
    // not write any file.
    memoForm->hide();
    memoForm->SetNotesText({});
  }
  TmemoForm& form() { return *memoForm; }
  // Follows from the data folder and the book id that main gives to the book.
  QString DefaultPath() const { return vlxtest::HomeDir + "/data/vlx-test-book.txt"; }
};

TEST_F(MemoFormTest, DesignAsDescribed) {
  EXPECT_EQ(form().objectName(), QLatin1String("memoForm"));
  EXPECT_TRUE(form().windowFlags() & Qt::FramelessWindowHint);
  // The design's client area, 553 x 376, inside the 2-pixel border.
  EXPECT_EQ(form().size(), QSize(557, 380));
  EXPECT_EQ(form().font().family(), QLatin1String("MS Sans Serif"));
  EXPECT_EQ(form().font().pixelSize(), 11);
  const struct {
    const char* name;
    // A width and height of -1 mean that only the corner is checked, as for the caption, whose
    // size depends on its text and font.
    QRect geometry;  // in the window
    const char* text;
    const char* hint;
    const char* family;
    int px;
    bool bold;
  } controls[] = {
      {"toppanel", {2, 2, 553, 35}, "", "", "MS Sans Serif", 11, false},
      {"proektname", {10, 7, -1, -1}, "> заметки", "", "Tahoma", 16, true},
      {"printbut", {328, 5, 52, 30}, "печать", "Распечатать заметки", "Tahoma", 13, false},
      {"vword", {386, 5, 129, 30}, "скопировать в word", "скопировать содержимое заметок в word", "Tahoma", 13, false},
      {"closebut", {522, 5, 30, 30}, "X", "Закрыть Заметки", "Tahoma", 16, true},
      {"Panel1", {2, 37, 553, 341}, "", "", "MS Sans Serif", 11, false},
      {"Memo1", {2, 37, 553, 341}, "", "", "Tahoma", 15, false},
  };
  form().show();
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    auto* w = form().findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(w, nullptr);
    // The controls have different parents, so their positions are mapped to the window before they
    // are compared.
    const QRect r(w->mapTo(&form(), QPoint(0, 0)), w->size());
    EXPECT_EQ(r.topLeft(), c.geometry.topLeft());
    if (c.geometry.width() > 0) EXPECT_EQ(r.size(), c.geometry.size());
    if (auto* label = qobject_cast<QLabel*>(w)) EXPECT_EQ(label->text(), U(c.text));
    if (auto* button = qobject_cast<QToolButton*>(w)) {
      EXPECT_EQ(button->text(), U(c.text));
      EXPECT_TRUE(button->autoRaise()) << "flat";
    }
    EXPECT_EQ(w->toolTip(), U(c.hint)) << "hints on the three buttons only";
    EXPECT_EQ(w->font().family(), QLatin1String(c.family));
    EXPECT_EQ(w->font().pixelSize(), c.px);
    EXPECT_EQ(w->font().bold(), c.bold);
  }
  // The panels lie one above the other, 35 and 341 pixels high, and together give the 376 of the
  // client area.
  const QRect client = QRect(form().ui.toppanel->geometry()).united(form().ui.Panel1->geometry());
  EXPECT_EQ(client, QRect(2, 2, 553, 376)) << "the client area";
  EXPECT_TRUE(form().ui.toppanel->rect().contains(form().ui.closebut->geometry())) << "the close button is whole";
  QPlainTextEdit* memo = form().ui.Memo1;
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(memo->toPlainText(), QString());
  EXPECT_EQ(form().ui.Panel1->palette().color(QPalette::Window), QColor(255, 255, 255));
  QTimer* timer = form().Timer1;
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->objectName(), QLatin1String("Timer1"));
  EXPECT_EQ(timer->interval(), 5);
  // The window was shown above, and the timer has to be running after that.
  EXPECT_TRUE(timer->isActive());
}

TEST_F(MemoFormTest, EveryShowTakesTheBooksColoursCentresAndFadesIn) {
  // The book's colours are written as blue, green, red: $00704214 is blue 70, green 42, red 14,
  // hence the reversed order in col1 here. In the same way $000000FF is pure red.
  const QColor col1(0x14, 0x42, 0x70), yellow(255, 255, 0), red(255, 0, 0);
  // The second round changes the colour on a window that has already been shown, which fails if
  // colours are read only once.
  for (const char* accent : {"$00704214", "clRed"}) {
    Book().col1 = accent;
    form().show();
    // Has to come right after the show, before the event loop gets time to raise the opacity.
    EXPECT_LT(form().windowOpacity(), 0.1) << "fades in from transparent";
    const QColor want = std::string(accent) == "clRed" ? red : col1;
    EXPECT_EQ(form().palette().color(QPalette::Window), want);
    EXPECT_EQ(form().ui.toppanel->palette().color(QPalette::Window), want);
    EXPECT_EQ(form().ui.proektname->palette().color(QPalette::Window), want);
    for (QWidget* w : {static_cast<QWidget*>(form().ui.proektname), static_cast<QWidget*>(form().ui.printbut),
                       static_cast<QWidget*>(form().ui.vword)})
      EXPECT_EQ(w->palette().color(QPalette::WindowText), yellow) << w->objectName().toStdString();
    EXPECT_EQ(form().ui.closebut->palette().color(QPalette::ButtonText), QColor(255, 0, 0)) << "col3 $000000FF";
    EXPECT_EQ(form().ui.proektname->text(), U("> заметки"));
    // The centre is that of the whole screen, not of the area that panels leave free.
    EXPECT_EQ(form().geometry().center(), form().screen()->geometry().center());
    EXPECT_TRUE(vlxtest::WaitUntil([&] { return form().windowOpacity() > 0.99; }, 3000));
    form().hide();
  }
  // The book's settings are shared by the tests, so the usual colour is put back.
  Book().col1 = "$00704214";
}

TEST_F(MemoFormTest, EnterBreaksTheLineAndTheTextIsKeptBetweenShows) {
  // Escape saves below, so the window needs a path that can be written first.
  form().NotesPath = (vlxtest::HomeDir + "/typed.txt").toStdString();
  form().show();
  form().ui.Memo1->setFocus();
  QTest::keyClicks(form().ui.Memo1, QStringLiteral("first"));
  QTest::keyClick(form().ui.Memo1, Qt::Key_Return);
  QTest::keyClicks(form().ui.Memo1, QStringLiteral("second"));
  EXPECT_EQ(form().NotesText(), QLatin1String("first\nsecond"));
  // Escape closes the window, saving; the text is kept for the next show.
  QTest::keyClick(form().ui.Memo1, Qt::Key_Escape);
  EXPECT_FALSE(form().isVisible());
  // The box holds a bare LF between the lines, and the file gets CR LF.
  EXPECT_EQ(FileBytes(vlxtest::HomeDir + "/typed.txt"), QByteArray("first\r\nsecond"));
  form().show();
  EXPECT_EQ(form().NotesText(), QLatin1String("first\nsecond"));
}

TEST_F(MemoFormTest, TabAndCtrlTabLeaveTheBoxForTheButtonsFramedInTheirColoursAndEnterActs) {
  form().NotesPath = (vlxtest::HomeDir + "/keys.txt").toStdString();
  form().show();
  form().activateWindow();
  // Activation takes effect later, through events, and there is no focus widget to ask for until
  // the window is active.
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return form().isActiveWindow(); }, 3000));
  QPlainTextEdit* memo = form().ui.Memo1;
  EXPECT_EQ(QApplication::focusWidget(), memo) << "the keys go to the notes from the start";
  QTest::keyClicks(memo, QStringLiteral("a"));
  // Tab goes round: the three buttons, the box again; no tab is typed.
  const QList<QWidget*> round{form().ui.printbut, form().ui.vword, form().ui.closebut, memo};
  for (QWidget* want : round) {
    SCOPED_TRACE(want->objectName().toStdString());
    // The key goes to whatever has the focus now, so each step starts where the last one really
    // ended.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), want);
    if (want == memo) continue;
    // A frame in the caption's colour: col2 ($00FFFFFF... as the book has
    // it) for print and Word, col3 for the close button.
    const QImage drawn = want->grab().toImage();
    const QColor frame = vlx::desktop::FocusFrameColor(want);
    EXPECT_EQ(frame, vlx::desktop::ColorOf(want == form().ui.closebut ? Book().col3 : Book().col2));
    // The middle of each of the four edges is looked at, so a frame with a side missing is
    // noticed.
    for (const QPoint& p : {QPoint(drawn.width() / 2, 0), QPoint(0, drawn.height() / 2),
                            QPoint(drawn.width() / 2, drawn.height() - 1), QPoint(drawn.width() - 1, drawn.height() / 2)})
      EXPECT_EQ(drawn.pixelColor(p), frame) << p.x() << "," << p.y();
  }
  EXPECT_EQ(form().NotesText(), QLatin1String("a"));
  // Ctrl+Tab and Ctrl+Shift+Tab from the box, as in the desktop's editors.
  QTest::keyClick(memo, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), form().ui.printbut);
  memo->setFocus(Qt::OtherFocusReason);
  // Backwards from the box leads to the close button, the last stop before the box in the round
  // above.
  QTest::keyClick(memo, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), form().ui.closebut);
  EXPECT_EQ(form().NotesText(), QLatin1String("a"));
  // Enter on the close button saves and closes; so does Escape from a button.
  QTest::keyClick(form().ui.closebut, Qt::Key_Return);
  EXPECT_FALSE(form().isVisible());
  EXPECT_EQ(FileBytes(vlxtest::HomeDir + "/keys.txt"), QByteArray("a"));
  form().show();
  // Changed text makes the save visible: the file held "a" and must hold "b" once Escape is
  // pressed on the Word button.
  form().SetNotesText(QStringLiteral("b"));
  form().ui.vword->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form().ui.vword, Qt::Key_Escape);
  EXPECT_FALSE(form().isVisible());
  EXPECT_EQ(FileBytes(vlxtest::HomeDir + "/keys.txt"), QByteArray("b"));
}

TEST_F(MemoFormTest, CharactersWindows1251CannotHoldAreRefusedAsTheyAreTypedOrPasted) {
  form().show();
  QPlainTextEdit* memo = form().ui.Memo1;
  memo->setFocus();
  TypeText(memo, U("Ёж №1 € «x»"));
  // None of these four is in windows-1251. The last is a surrogate pair, so refusing just one half
  // of it would leave a stray unit in the text.
  TypeText(memo, U("中é\u2603\U0001F600"));
  QTest::keyClick(memo, Qt::Key_Return);
  EXPECT_EQ(form().NotesText(), U("Ёж №1 € «x»\n")) << "typed";
  // An input method commits text as a whole.
  for (const char* commit : {"中文", "да"}) {
    // The text still being composed is not yet part of the notes. Only the commit that follows is
    // judged, and it is taken or refused as one piece.
    QInputMethodEvent composing(QStringLiteral("zh"), {});
    QApplication::sendEvent(memo, &composing);
    QInputMethodEvent done;
    done.setCommitString(U(commit));
    QApplication::sendEvent(memo, &done);
  }
  EXPECT_EQ(form().NotesText(), U("Ёж №1 € «x»\nда")) << "input method";
  // A paste (or a drop) brings all of its text or none of it.
  const struct {
    const char* clip;
    const char* notes;
  } pastes[] = {
      {"; вставка", "Ёж №1 € «x»\nда; вставка"},
      {" и 中", "Ёж №1 € «x»\nда; вставка"},
      {" \xF0\x9F\x98\x80", "Ёж №1 € «x»\nда; вставка"},
      {"\nконец", "Ёж №1 € «x»\nда; вставка\nконец"},
  };
  for (const auto& p : pastes) {
    QGuiApplication::clipboard()->setText(U(p.clip));
    memo->paste();
    EXPECT_EQ(form().NotesText(), U(p.notes)) << p.clip;
  }
  for (const char* dropped : {"中", "ё"}) {
    QMimeData data;
    data.setText(U(dropped));
    // A point near the lower right corner lies behind the short text, so the drop lands at its
    // end.
    const QPoint end = memo->viewport()->rect().bottomRight() - QPoint(5, 5);
    QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo->viewport(), &enter);
    // A drop that cannot be taken is refused as soon as it enters the box. The loop then sends no
    // drop event, just as a real drag would deliver none.
    EXPECT_EQ(enter.isAccepted(), std::string(dropped) == "ё") << dropped;
    if (!enter.isAccepted()) continue;
    QDropEvent drop(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo->viewport(), &drop);
  }
  EXPECT_EQ(form().NotesText(), U("Ёж №1 € «x»\nда; вставка\nконецё")) << "dropped";
}

TEST_F(MemoFormTest, FirstRunStoresThePathAndCreatesAnEmptyFile) {
  // Counts on a store without a path for this book and on no file at the default place; with a
  // stored path the step would go another way.
  form().PrepareNotesFile();
  EXPECT_EQ(QString::fromStdString(form().NotesPath), DefaultPath());
  EXPECT_EQ(ConfigValue("vlx-test-book/Memofile"), DefaultPath());
  EXPECT_EQ(FileBytes(DefaultPath()), QByteArray());
  EXPECT_EQ(form().NotesText(), QString());
}

TEST_F(MemoFormTest, StoredNotesLoadWithEveryKindOfLineBreak) {
  const QString elsewhere = vlxtest::HomeDir + U("/Заметки о книге.txt");
  WriteBytes(elsewhere, Cp1251("Первая\r\nвторая\rтретья\nчетвёртая\r\n"));
  {
    // The braces matter: the settings object writes its value out when it is destroyed, before the
    // window reads the store.
    QSettings s(vlxtest::HomeDir + "/config/Vellumex/Vellumex.conf", QSettings::IniFormat);
    s.setValue("vlx-test-book/Memofile", elsewhere);
  }
  form().PrepareNotesFile();
  EXPECT_EQ(QString::fromStdString(form().NotesPath), elsewhere);
  EXPECT_EQ(form().NotesText(), U("Первая\nвторая\nтретья\nчетвёртая\n"));
  // Four breaks make five blocks, the last one empty, so the final line break of the file is kept.
  EXPECT_EQ(form().ui.Memo1->document()->blockCount(), 5);
  // The close button writes it back with CR LF only.
  form().show();
  form().ui.closebut->click();
  EXPECT_FALSE(form().isVisible());
  // The second and third lines ended in CR and LF alone. Opening and closing the window is enough
  // to turn them into CR LF, without any edit.
  EXPECT_EQ(FileBytes(elsewhere), Cp1251("Первая\r\nвторая\r\nтретья\r\nчетвёртая\r\n"));
  // With a stored path whose file exists, no empty file may appear at the default place.
  EXPECT_FALSE(QFile::exists(DefaultPath()));
}

TEST_F(MemoFormTest, EveryCloseSavesAsTheCloseButtonDoes) {
  form().PrepareNotesFile();
  const QString path = DefaultPath();
  form().show();
  form().SetNotesText(U("Заметка\nс «кавычками» и №"));
  // Goes through the window's close event and not through the button, and has to save just the
  // same.
  form().close();  // the system's close, as the window manager's
  EXPECT_FALSE(form().isVisible());
  // windows-1251 with CR LF.
  EXPECT_EQ(FileBytes(path), Cp1251("Заметка\r\nс «кавычками» и №"));
  form().show();
  EXPECT_EQ(form().NotesText(), U("Заметка\nс «кавычками» и №"));
  form().SetNotesText(U("по кнопке"));
  form().ui.closebut->click();
  EXPECT_FALSE(form().isVisible());
  EXPECT_EQ(FileBytes(path), Cp1251("по кнопке"));
  // A close of the window when it is not shown saves nothing.
  form().SetNotesText(U("не показано"));
  // The text differs from the file at this point, so a save by the hidden window would show in the
  // bytes.
  form().close();
  EXPECT_EQ(FileBytes(path), Cp1251("по кнопке"));
  // Empty notes are an empty file.
  form().show();
  form().SetNotesText({});
  form().ui.closebut->click();
  EXPECT_EQ(FileBytes(path), QByteArray());
  // Hidden files are listed too, because the save's temporary file has a name that starts with a
  // dot.
  EXPECT_EQ(QDir(vlxtest::HomeDir + "/data").entryList(QDir::Files | QDir::Hidden),
            QStringList{"vlx-test-book.txt"})
      << "no temporary file left";
}

TEST_F(MemoFormTest, AFailedSaveShowsTheErrorAndKeepsTheWindowAndItsText) {
  // The folder does not exist, so the save cannot create its file and has to report that.
  form().NotesPath = (vlxtest::HomeDir + U("/нет такой папки/notes.txt")).toStdString();
  form().show();
  form().SetNotesText(QStringLiteral("precious"));
  // Must be in place before the click, as the error box appears during the close; the texts of the
  // boxes are gathered in seen.
  vlxtest::BoxCloser boxes;
  const QString error = "Cannot create file \"" + vlxtest::HomeDir +
                        U("/нет такой папки/notes.txt\". No such file or directory");
  // The close button and the system's close alike.
  form().ui.closebut->click();
  form().close();
  // Two entries, one for each way of closing: a failed save is reported every time, not just the
  // first.
  EXPECT_EQ(boxes.seen, QStringList({error, error}));
  // The close is refused after a failed save, because the window holds the only copy of the text.
  EXPECT_TRUE(form().isVisible());
  EXPECT_EQ(form().NotesText(), QLatin1String("precious"));
  // With no path at all it fails the same way.
  form().NotesPath.clear();
  form().ui.closebut->click();
  EXPECT_EQ(boxes.seen.size(), 3);
  EXPECT_TRUE(form().isVisible());
}

TEST_F(MemoFormTest, TheEndOfTheRunSavesWhatWasChangedSinceTheLastSave) {
  const QString path = vlxtest::HomeDir + "/unsaved.txt";
  WriteBytes(path, "loaded");
  form().NotesPath = path.toStdString();
  // Text set straight from the file counts as already saved, so the next call has nothing to
  // write.
  form().SetNotesText(LoadNotes(form().NotesPath));
  form().SaveUnsavedNotes();
  // The file is changed behind the window's back, so any write by the call that follows would be
  // seen.
  WriteBytes(path, "changed by another run");
  form().SaveUnsavedNotes();
  EXPECT_EQ(FileBytes(path), QByteArray("changed by another run")) << "nothing changed here: not written";
  form().AppendLines(vlx::Utf8ToCp1251("из книги"));
  form().SaveUnsavedNotes();
  // Appending marks the notes as changed, and the save then writes the box's whole text over what
  // the other run had put there. As "loaded" had no final break, one goes in front of the added
  // line.
  EXPECT_EQ(FileBytes(path), Cp1251("loaded\r\nиз книги"));
  WriteBytes(path, "x");
  form().SaveUnsavedNotes();
  // The save before has settled the change, so a further call leaves the file alone.
  EXPECT_EQ(FileBytes(path), QByteArray("x")) << "saved once";
}

TEST_F(MemoFormTest, MinimisedWithTheMainWindowItComesBackWithIt) {
  QWidget main;
  main.setWindowTitle(QStringLiteral("main"));
  // This call ties the other windows to the main one; it is made before either is shown.
  vlx::desktop::KeepWindowsTogether(&main);
  main.show();
  form().show();
  vlx::desktop::MinimiseAllWindows();
  ASSERT_TRUE(main.isMinimized());
  ASSERT_TRUE(form().isMinimized());
  main.showNormal();  // as a task bar restores it
  // Nothing was called on the notes window itself, so it can only have come back by following the
  // main window.
  EXPECT_FALSE(form().isMinimized());
  EXPECT_TRUE(form().isVisible());
}

TEST_F(MemoFormTest, DisplayedLinesFollowTheWordWrap) {
  form().show();
  QString paragraph;
  // The numbers make every word different, so a line that is lost, doubled or out of place shows
  // when the lines are joined again.
  for (int i = 1; i <= 40; ++i) paragraph += U("слово%1 ").arg(i);
  paragraph = paragraph.trimmed();
  form().SetNotesText(U("Заголовок\n") + paragraph + U("\n\nконец\n"));
  const QStringList lines = form().DisplayedLines();
  // Six is the least that proves a wrap: the heading, the long paragraph's lines, the empty line
  // and the last word. It is an ASSERT because the lines are picked by index below.
  ASSERT_GE(lines.size(), 6) << "the long paragraph wraps";
  EXPECT_EQ(lines.first(), U("Заголовок"));
  EXPECT_EQ(lines.last(), U("конец")) << "the empty last line is not counted";
  EXPECT_EQ(lines[lines.size() - 2], QString());
  // The paragraph's lines give it back whole, each narrower than the box.
  const QStringList wrapped = lines.mid(1, lines.size() - 3);
  EXPECT_GT(wrapped.size(), 1);
  // Joined with nothing between them, because each wrapped line keeps the space at which it was
  // broken.
  EXPECT_EQ(wrapped.join(QString()).trimmed(), paragraph);
  const QFontMetrics fm(form().ui.Memo1->font());
  // The width is measured without the space at the end, which may hang over the edge where a line
  // wraps.
  for (const QString& l : wrapped) EXPECT_LE(fm.horizontalAdvance(l.trimmed()), form().ui.Memo1->viewport()->width());

  form().SetNotesText({});
  EXPECT_TRUE(form().DisplayedLines().isEmpty());
}

TEST_F(MemoFormTest, AppendedLinesGoAtTheEndAsAMemoAddsThem) {
  form().AppendLines(vlx::Utf8ToCp1251("Глава 1"));
  EXPECT_EQ(form().NotesText(), U("Глава 1\n"));
  // The text ends in a break by now, so the new lines start at once and get a break behind them.
  // The CR LF within them becomes a single break in the box.
  form().AppendLines(vlx::Utf8ToCp1251("строка\r\nещё одна"));
  EXPECT_EQ(form().NotesText(), U("Глава 1\nстрока\nещё одна\n"));
  form().SetNotesText(QStringLiteral("typed"));
  form().AppendLines("x");
  // Here the text has no final break, so one goes before "x" and none after it.
  EXPECT_EQ(form().NotesText(), QLatin1String("typed\nx"));
}

// A desktop whose default program for RTF documents records what it is
// asked to open (the entries are there before anything asks for them).
class CopyToWordTest : public MemoFormTest {
protected:
  void SetUp() override {
    received = vlxtest::HomeDir + "/received";
    QDir().mkpath(received);
    const QString apps = vlxtest::HomeDir + "/data/applications";
    QDir().mkpath(apps);
    const QString script = vlxtest::HomeDir + "/recorder.sh";
    // The script copies the document first and writes its path to the log afterwards. A test that
    // waits for the log can therefore count on the copy being complete.
    WriteBytes(script, ("#!/bin/sh\ncp \"$1\" '" + received + "/'\necho \"$1\" >> '" + received + "/log'\n").toUtf8());
    // Without the owner's right to execute, the desktop entry could not start the script.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteBytes(apps + "/vlx-recorder.desktop",
               ("[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script +
                " %f\nMimeType=application/rtf;text/rtf;\n")
                   .toUtf8());
    // Names a program that does not exist, for the test of a word processor that cannot be
    // started.
    WriteBytes(apps + "/vlx-broken.desktop",
               QByteArray("[Desktop Entry]\nType=Application\nName=Broken\nExec=/nonexistent/word %f\n"
                          "MimeType=application/rtf;text/rtf;\n"));
    SetDefault("vlx-recorder.desktop");
    // The copy goes beside the notes file, so this path decides that it lands in the data folder,
    // where Copies looks.
    form().NotesPath = DefaultPath().toStdString();
  }
  void TearDown() override {
    // Copies left here would make the next copy take another name, so they go after each test.
    for (const QString& f : Copies()) QFile::remove(vlxtest::HomeDir + "/data/" + f);
    MemoFormTest::TearDown();
  }
  void SetDefault(const QString& entry) {
    QByteArray list = "[Default Applications]\n";
    // An empty entry leaves the section without any line for RTF, which stands for a desktop with
    // no default word processor.
    if (!entry.isEmpty()) list += ("application/rtf=" + entry + "\ntext/rtf=" + entry + "\n").toUtf8();
    WriteBytes(vlxtest::HomeDir + "/config/mimeapps.list", list);
  }
  QStringList Received() const {
    QFile f(received + "/log");
    // Until the script has run there is no log, and that reads as an empty list, so the tests can
    // poll this.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  // The documents beside the notes file.
  QStringList Copies() const {
    // Sorted by name, so that the result can be compared with a fixed list.
    return QDir(vlxtest::HomeDir + "/data").entryList({"*.rtf"}, QDir::Files | QDir::Hidden, QDir::Name);
  }
  QString CopyPath(const char* name) const { return vlxtest::HomeDir + "/data/" + name; }
  QString received;
};

TEST_F(CopyToWordTest, TheWordProcessorGetsTheNotesAsAnRtfDocument) {
  const QString notes = U("Заметки к главе 1\nЦитата: «Добро пожаловать»\n\n{скобки} \\ и é, € №\nконец");
  form().show();
  form().SetNotesText(notes);
  form().vwordClick();
  // The program runs in a process of its own, so its log has to be waited for. Everything below
  // needs the logged path, hence the ASSERT.
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return !Received().isEmpty(); }, 15000)) << "nothing was opened";
  const QStringList opened = Received();
  ASSERT_EQ(opened.size(), 1);
  // Beside the notes file, named after the book: never in the run's folder.
  EXPECT_EQ(opened[0], CopyPath("vlx-test-book.rtf"));
  EXPECT_TRUE(QDir(vlxtest::HomeDir + "/unpack").entryList({"*.rtf"}, QDir::Files).isEmpty());
  // The clipboard holds the whole text, which stays selected; the windows
  // make way for the word processor.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), notes);
  // Qt gives the breaks in a selection as paragraph separators, which are turned into LF before
  // comparing.
  EXPECT_EQ(form().ui.Memo1->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n'), notes);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return form().isMinimized(); }, 3000));

  // LibreOffice reads the document back as the notes' text.
  const QString copy = received + "/" + QFileInfo(opened[0]).fileName();
  const QString out = vlxtest::HomeDir + "/converted";
  // The conversion gets a user profile of its own inside the private home, so it neither uses nor
  // disturbs one that is already there.
  const QString converted = vlxtest::Run(
      "soffice", {"-env:UserInstallation=file://" + vlxtest::HomeDir + "/lo", "--headless", "--convert-to",
                  "txt:Text (encoded):UTF8", "--outdir", out, copy});
  ASSERT_FALSE(converted.isNull()) << "soffice failed";
  QString text = QString::fromUtf8(FileBytes(out + "/" + QFileInfo(copy).completeBaseName() + ".txt"));
  // The converted text may start with a byte order mark and end in extra line breaks. Both are
  // removed here and below, which costs nothing because the notes end in a letter.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  text.replace("\r\n", "\n");
  while (text.endsWith('\n')) text.chop(1);
  EXPECT_EQ(text, notes);

  // A second copy takes the place of the first, which no program has open
  // and nobody changed.
  const auto copyAgain = [&](const QString& notes) {
    // Counted before the click, so the wait ends when exactly one more path has arrived, and that
    // path is the entry at this index.
    const int before = Received().size();
    // The copy before this one has minimised the window, so it is brought back first.
    form().showNormal();
    form().SetNotesText(notes);
    form().vwordClick();
    EXPECT_TRUE(vlxtest::WaitUntil([&] { return Received().size() == before + 1; }, 15000));
    // value gives an empty string when the entry never came, so the caller's comparison fails and
    // nothing is read past the end of the list.
    return Received().value(before);
  };
  EXPECT_EQ(copyAgain(QStringLiteral("second")), CopyPath("vlx-test-book.rtf"));
  EXPECT_EQ(Copies(), QStringList{"vlx-test-book.rtf"});
  EXPECT_TRUE(FileBytes(CopyPath("vlx-test-book.rtf")).contains("second"));
  // Open in LibreOffice (its lock beside it): a new name, the open one kept.
  WriteBytes(CopyPath(".~lock.vlx-test-book.rtf#"), "Tester,host,7,01.01.2024 10:00,file:///x;");
  // The lock file alone is enough to rule out the first name, although its contents are still an
  // unchanged copy.
  EXPECT_EQ(copyAgain(QStringLiteral("third")), CopyPath("vlx-test-book2.rtf"));
  EXPECT_TRUE(FileBytes(CopyPath("vlx-test-book.rtf")).contains("second"));
  // Closed after the reader saved work into it: kept; the next free copy
  // of ours goes instead.
  QFile::remove(CopyPath(".~lock.vlx-test-book.rtf#"));
  const QByteArray saved = "{\\rtf1\\ansi\\deff3\\adeflang1025 the reader's work\\par }";
  WriteBytes(CopyPath("vlx-test-book.rtf"), saved);
  // The lock is gone, but the first file now has bytes that our writer would not produce. The
  // second still holds "third" unchanged and is replaced, so no third file appears.
  EXPECT_EQ(copyAgain(QStringLiteral("fourth")), CopyPath("vlx-test-book2.rtf"));
  EXPECT_EQ(FileBytes(CopyPath("vlx-test-book.rtf")), saved);
  EXPECT_TRUE(FileBytes(CopyPath("vlx-test-book2.rtf")).contains("fourth"));
  EXPECT_EQ(Copies(), QStringList({"vlx-test-book.rtf", "vlx-test-book2.rtf"}));
}

TEST_F(CopyToWordTest, WithoutAWordProcessorTheErrorShowsAndNothingChanges) {
  // The first round has no default program at all, the second one that cannot start. Both must end
  // in the same message.
  for (const char* entry : {"", "vlx-broken.desktop"}) {
    SCOPED_TRACE(entry);
    SetDefault(QString::fromLatin1(entry));
    // A marker, to show that the clipboard is left as it was when the copy fails.
    QGuiApplication::clipboard()->setText(QStringLiteral("what was there"));
    form().show();
    form().SetNotesText(QStringLiteral("notes"));
    vlxtest::BoxCloser boxes;
    form().vwordClick();
    ASSERT_EQ(boxes.seen, QStringList{U("Неверный формат Word-файла")});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QLatin1String("what was there"));
    EXPECT_FALSE(form().isMinimized());
    EXPECT_TRUE(form().isVisible());
    // The document may have been written before the program failed to start; either way none may
    // remain in the folder.
    EXPECT_TRUE(Copies().isEmpty()) << Copies().join(' ').toStdString();
    EXPECT_TRUE(Received().isEmpty());
    // Hides the window without saving, so the next round starts with a fresh show.
    form().hide();
  }
}

}  // namespace
