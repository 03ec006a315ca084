#include "companions/TForm3.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QScreen>
#include <QShowEvent>
#include <cerrno>
#include <exception>
#include <stdexcept>

#include "book/BookSettings.h"
#include "book/Messages.h"
#include "book/PackageNames.h"
#include "book/cp1251.h"
#include "companions/ClosePicture.h"
#include "desktop/Accessibility.h"
#include "desktop/Desktop.h"
#include "desktop/ErrorBox.h"
#include "desktop/QtText.h"
#include "desktop/WindowLook.h"
#include "run/Globals.h"
#include "run/Lifecycle.h"
#include "run/StartUp.h"

using vlx::ToQt;
using vlx::desktop::ColorOf;
using vlx::desktop::SetBackColor;
using vlx::desktop::SetFontColor;

namespace {
const QColor kBlack(0, 0, 0);  // clBlack
}  // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  ui.setupUi(this);
  setWindowFlag(Qt::FramelessWindowHint, true);
  vlx::desktop::ApplyDesignProperties(this);
  ui.SpeedButton1->setIcon(vlx::companions::ClosePicture());
  for (QLabel* l : {ui.Label2, ui.Label3, ui.Label4, ui.Label5, ui.authorlabel, ui.saitlabel, ui.emlabel,
                    ui.tellabel})
    l->adjustSize();

  // The drag handles and the live lines inside Panel1 keep a mouse-down to
  // themselves, so a press on a live line never reaches Panel1's drag.
  const QList<QWidget*> handles{ui.Panel1, ui.Panel2,  ui.Image1, ui.Label2,  ui.authorlabel,
                                ui.Label3, ui.Label4, ui.Label5, ui.tellabel};
  for (QWidget* w : handles)
    if (w != ui.Panel1) w->setAttribute(Qt::WA_NoMousePropagation);
  vlx::desktop::SetAccessibleRole(ui.saitlabel, QAccessible::Link, [this] { saitlabelClick(); });
  vlx::desktop::SetAccessibleRole(ui.emlabel, QAccessible::Link, [this] { emlabelClick(); });
  for (QLabel* line : {ui.saitlabel, ui.emlabel}) {
    line->setAttribute(Qt::WA_NoMousePropagation);
    line->setMouseTracking(true);
    line->installEventFilter(this);
  }

  fadeIn_ = new vlx::desktop::FadeIn(this);
  new vlx::desktop::WindowDrag(this, handles);
  connect(ui.SpeedButton1, &QToolButton::clicked, this, &TForm3::SpeedButton1Click);
  // The live lines from the keyboard, then the close button.
  vlx::desktop::MakeLabelButton(ui.saitlabel, [this] { saitlabelClick(); });
  vlx::desktop::MakeLabelButton(ui.emlabel, [this] { emlabelClick(); });
  setTabOrder(ui.saitlabel, ui.emlabel);
  setTabOrder(ui.emlabel, ui.SpeedButton1);
}

void TForm3::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  // Centred over all screens together.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    vlx::desktop::PlaceWindow(this, screen->virtualGeometry().center() - rect().center());
  FormShow();
}

void TForm3::FormShow() {
  fadeIn_->Restart();
  const vlx::BookSettings& book = Book();
  // The book's texts as they are: no placeholder is filled in here.
  const std::pair<QLabel*, const std::string*> texts[] = {
      {ui.authorlabel, &book.AuthorName}, {ui.saitlabel, &book.Sait},
      {ui.emlabel, &book.Email},          {ui.tellabel, &book.Tel}};
  for (const auto& [label, text] : texts) {
    label->setText(ToQt(*text));
    label->adjustSize();
  }
  try {
    if (book.Photo) LoadPhoto(QFile::decodeName(QByteArray::fromStdString(book.UnpackDir + "/" + std::string(vlx::package::kPhoto.file))));
    const QColor col1 = ColorOf(book.col1);
    SetBackColor(this, col1);
    SetBackColor(ui.Panel2, col1);
    for (QLabel* l : {ui.Label2, ui.Label3, ui.Label4, ui.Label5}) SetFontColor(l, col1);
  } catch (const std::exception& e) {
    // The card keeps the colours it had and is shown all the same.
    vlx::desktop::ShowErrorBox(e);
  }
}

void TForm3::LoadPhoto(const QString& path) {
  ui.Image1->clear();
  const std::string file = QFile::encodeName(path).toStdString();
  if (!QFileInfo(path).isFile()) throw std::runtime_error(vlx::FileErrorMessage("Cannot open file", file, ENOENT));
  // A JPEG picture, as its name says; drawn at its own size from the
  // top-left corner and cut at the edges of Image1.
  QImageReader reader(path, "jpeg");
  reader.setAutoTransform(false);
  const QImage photo = reader.read();
  if (photo.isNull())
    throw std::runtime_error("Cannot load the picture \"" + vlx::SystemTextToCp1251(file) +
                             "\": " + vlx::FromQt(reader.errorString()));
  ui.Image1->setPixmap(vlx::desktop::SmoothPicture(photo, ui.Image1->devicePixelRatioF()));
}

void TForm3::SpeedButton1Click() { close(); }

void TForm3::SetHoverColor(QLabel* label) {
  // A colour string that does not convert was reported at show; the hover
  // then keeps the line as it is.
  try {
    SetFontColor(label, ColorOf(Book().col1));
  } catch (const std::exception&) {
  }
}

void TForm3::saitlabelMouseMove() { SetHoverColor(ui.saitlabel); }
void TForm3::saitlabelMouseLeave() { SetFontColor(ui.saitlabel, kBlack); }
void TForm3::emlabelMouseMove() { SetHoverColor(ui.emlabel); }
void TForm3::emlabelMouseLeave() { SetFontColor(ui.emlabel, kBlack); }

// The card stays open; what the desktop makes of the address is its own.
void TForm3::saitlabelClick() { vlx::desktop::OpenWebSite(vlx::run::Card().CardSait); }
void TForm3::emlabelClick() { vlx::desktop::OpenMailAddress(vlx::run::Card().CardEmail); }

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  const bool sait = watched == ui.saitlabel;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) pressedLine_ = watched;
      return true;
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() == Qt::LeftButton && pressedLine_ == watched) {
        pressedLine_ = nullptr;
        if (static_cast<QWidget*>(watched)->rect().contains(me->position().toPoint()))
          sait ? saitlabelClick() : emlabelClick();
      }
      return true;
    }
    case QEvent::MouseMove:
      sait ? saitlabelMouseMove() : emlabelMouseMove();
      break;
    case QEvent::Leave:
      sait ? saitlabelMouseLeave() : emlabelMouseLeave();
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}
