#include "companions/TForm4.h"

#include <QShowEvent>
#include <QValidator>
#include <exception>
#include <string>

#include "book/BookSettings.h"
#include "book/Registry.h"
#include "companions/ClosePicture.h"
#include "desktop/ErrorBox.h"
#include "desktop/QtText.h"
#include "desktop/WindowLook.h"
#include "run/Globals.h"

using vlx::desktop::ColorOf;

namespace {
// Where the design puts the window on the screen.
constexpr QPoint kDesignPlace(505, 456);

// The name is kept in windows-1251: a character it has no form for is
// refused as it is typed, so what is stored is what the reader sees.
class Cp1251Validator : public QValidator {
public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override { return vlx::FitsCp1251(input) ? Acceptable : Invalid; }
};
}  // namespace

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
  ui.setupUi(this);
  setWindowFlag(Qt::FramelessWindowHint, true);
  vlx::desktop::ApplyDesignProperties(this);
  ui.SpeedButton1->setIcon(vlx::companions::ClosePicture());
  ui.Label1->adjustSize();
  // The box is named by its label, for a screen reader.
  ui.Label1->setBuddy(ui.Edit1);
  // A label keeps the window's mouse-down to itself; the edit box and the
  // buttons take theirs.
  for (QWidget* w : {static_cast<QWidget*>(ui.Panel2), static_cast<QWidget*>(ui.Label1)})
    w->setAttribute(Qt::WA_NoMousePropagation);
  ui.Edit1->setFocusPolicy(Qt::StrongFocus);
  ui.Edit1->setValidator(new Cp1251Validator(ui.Edit1));
  // Its own place: not centred over the main window; inside the screen
  // where that is too small.
  vlx::desktop::PlaceWindow(this, kDesignPlace);

  fadeIn_ = new vlx::desktop::FadeIn(this);
  new vlx::desktop::WindowDrag(this, {ui.Panel1, ui.Panel2});
  connect(ui.SpeedButton1, &QToolButton::clicked, this, &TForm4::SpeedButton1Click);
  connect(ui.SpeedButton2, &QToolButton::clicked, this, &TForm4::SpeedButton2Click);
  // Enter in the box saves, as the dialog's default button; Tab goes on to
  // the save and close buttons.
  connect(ui.Edit1, &QLineEdit::returnPressed, ui.SpeedButton2, &QToolButton::click);
  setTabOrder(ui.Edit1, ui.SpeedButton2);
  setTabOrder(ui.SpeedButton2, ui.SpeedButton1);
}

void TForm4::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TForm4::FormShow() {
  fadeIn_->Restart();
  const vlx::BookSettings& book = Book();
  ui.Edit1->setText(vlx::ToQt(book.ReaderName));
  ui.Edit1->setFocus(Qt::OtherFocusReason);
  try {
    const QColor col1 = ColorOf(book.col1);
    vlx::desktop::SetBackColor(ui.Panel1, col1);
    vlx::desktop::SetBackColor(ui.Label1, col1);
    vlx::desktop::SetFontColor(ui.Label1, ColorOf(book.col2));
  } catch (const std::exception& e) {
    vlx::desktop::ShowErrorBox(e);
  }
}

void TForm4::SpeedButton1Click() { close(); }

void TForm4::SpeedButton2Click() {
  // The name exactly as typed, the empty text included. Nothing changes
  // and nothing restarts unless it is on disk.
  const std::string name = vlx::FromQt(ui.Edit1->text());
  try {
    UserRegistry().WriteString(vlx::kNameGroup, vlx::kNameKey, name);
  } catch (const std::exception& e) {
    vlx::desktop::ShowErrorBox(e);
    return;
  }
  Book().ReaderName = name;
  const vlx::run::MainWindowActions& main = vlx::run::MainWindow();
  if (Form1 && main.readerNameSaved) main.readerNameSaved(*Form1, vlx::ToQt(name));
  close();
  if (Form1 && main.close) main.close(*Form1);
}
