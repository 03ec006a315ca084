/*
 * Builds a small frameless dialog with a title strip above a two-column grid, one row for each
 * entry of ReaderKeys(). The constructor makes the widgets and their design look once. Each time
 * the program shows the window, showEvent puts the focus on the close button and applies the
 * book's current colours over that look.
 */
#include "mainwin/KeysWindow.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "run/Globals.h"
#include "book/BookSettings.h"
#include "desktop/WindowLook.h"
#include "mainwin/KeyList.h"

namespace {
// The length is passed along because a string_view need not end in a zero byte.
QString Utf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

KeysWindow::KeysWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("keysForm"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setWindowTitle(QString::fromUtf8("Клавиши"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(2, 2, 2, 2);  // the frame in the window's colour
  outer->setSpacing(0);

  titlePanel = new QFrame(this);
  titlePanel->setObjectName(QStringLiteral("toppanel"));
  auto* top = new QHBoxLayout(titlePanel);
  top->setContentsMargins(8, 3, 3, 3);
  title = new QLabel(QString::fromUtf8("> клавиши"), titlePanel);
  title->setObjectName(QStringLiteral("proektname"));
  title->setProperty("fontPx", 16);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  closebut = new QToolButton(titlePanel);
  closebut->setObjectName(QStringLiteral("closebut"));
  closebut->setText(QStringLiteral("X"));
  closebut->setAutoRaise(true);
  // The button can be reached with Tab but does not take the focus on a mouse click.
  closebut->setFocusPolicy(Qt::TabFocus);
  closebut->setFixedSize(30, 30);
  closebut->setFont(bold);
  closebut->setProperty("fontPx", 16);
  top->addWidget(title);
  top->addStretch();
  top->addWidget(closebut);
  outer->addWidget(titlePanel);

  auto* list = new QFrame(this);
  list->setObjectName(QStringLiteral("Panel1"));
  // The list sets its own black on white, and showEvent leaves these two colours alone, so the
  // rows do not depend on the book's colours.
  list->setProperty("backColor", QColor(Qt::white));
  list->setProperty("fontColor", QColor(Qt::black));
  auto* grid = new QGridLayout(list);
  grid->setContentsMargins(12, 10, 12, 12);
  grid->setHorizontalSpacing(16);
  int row = 0;
  for (const vlx::KeyListEntry& k : vlx::ReaderKeys()) {
    auto* keys = new QLabel(Utf8(k.keys), list);
    // The font is copied, changed and set back, because a widget's own font can't be edited in
    // place.
    QFont f = keys->font();
    f.setBold(true);
    keys->setFont(f);
    grid->addWidget(keys, row, 0);
    grid->addWidget(new QLabel(Utf8(k.action), list), row, 1);
    ++row;
  }
  outer->addWidget(list);

  // This walks over finished widgets: the fontPx, backColor and fontColor properties set above are
  // only stored values until they are applied, so it stays after the last of them.
  vlx::desktop::ApplyDesignProperties(this);
  // A frameless window has no system title bar to move it by, so the title strip and its label
  // serve instead.
  new vlx::desktop::WindowDrag(this, {titlePanel, title});
  connect(closebut, &QToolButton::clicked, this, &QDialog::accept);
}

void KeysWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example after minimising, and must not
  // move the focus.
  if (event->spontaneous()) return;
  closebut->setFocus(Qt::OtherFocusReason);
  // The book's colours, as the notes window has them; a colour string that
  // does not convert was reported when the main window showed.
  try {
    // The colours are applied one by one, so a string that fails keeps what was set before it.
    // With a bad col2 the backgrounds have col1, while the title and the close button keep their
    // earlier colours.
    const vlx::BookSettings& book = Book();
    const QColor col1 = vlx::desktop::ColorOf(book.col1);
    vlx::desktop::SetBackColor(this, col1);
    vlx::desktop::SetBackColor(titlePanel, col1);
    vlx::desktop::SetFontColor(title, vlx::desktop::ColorOf(book.col2));
    vlx::desktop::SetFontColor(closebut, vlx::desktop::ColorOf(book.col3));
  } catch (const std::exception&) {
  }
}
