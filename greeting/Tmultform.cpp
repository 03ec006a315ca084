#include "greeting/Tmultform.h"

#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <exception>

#include "book/BookSettings.h"
#include "desktop/ErrorBox.h"
#include "desktop/QtText.h"
#include "desktop/WindowLook.h"
#include "greeting/FlashPlayer.h"
#include "greeting/GreetingFile.h"
#include "greeting/MediaPlayer.h"
#include "greeting/PositionBar.h"
#include "run/Globals.h"
#include "storage/RyStorage.h"
#include "storage/utf.h"

using vlx::ToQt;
using vlx::greeting::GreetingKind;
using vlx::greeting::GreetingLayout;

// The pictures and the player's page live in the static GUI library
// (outside any namespace, as the resource initialiser must be).
static void InitGreetingResources() { Q_INIT_RESOURCE(greeting); }

Tmultform::Tmultform(QWidget* parent) : QDialog(parent) {
  InitGreetingResources();
  ui.setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // The main window ends the program even while this one is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  vlx::desktop::ApplyDesignProperties(this);
  ApplyLayout(vlx::greeting::DesignLayout());

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(vlx::greeting::kTimerIntervalMs);
  mp3 = new vlx::greeting::MediaPlayer(this);

  connect(ui.playbut, &QToolButton::clicked, this, &Tmultform::playbutClick);
  connect(ui.pausebut, &QToolButton::clicked, this, &Tmultform::pausebutClick);
  connect(ui.stopbut, &QToolButton::clicked, this, &Tmultform::stopbutClick);
  connect(ui.closebut, &QToolButton::clicked, this, &Tmultform::closebutClick);
  connect(ui.trbar, &QSlider::valueChanged, this, &Tmultform::trbarChange);
  connect(Timer1, &QTimer::timeout, this, &Tmultform::Timer1Timer);
  connect(mp3, &vlx::greeting::MediaPlayer::failed, this,
          [this](const QString& message) { MediaFailed(GreetingKind::Audio, message); });
  connect(mp3, &vlx::greeting::MediaPlayer::unplayable, this, [](const QString& why) {
    qWarning().noquote() << why;
    vlx::desktop::ShowErrorBox(ToQt(vlx::greeting::NoPlayerText()));
  });
  connect(ui.Flash1, &vlx::greeting::FlashPlayer::failed, this,
          [this](const QString& message) { MediaFailed(GreetingKind::Video, message); });
  new vlx::desktop::WindowDrag(this, {ui.Panel1, ui.Panel2, ui.Label1, ui.micrim});
  // From the keyboard: the buttons, the bar (framed while focused), then
  // the close button; the first showing starts at play.
  vlx::desktop::ShowFocusFrame(ui.trbar);
  ui.trbar->setFocusPolicy(Qt::StrongFocus);
  setTabOrder(ui.playbut, ui.pausebut);
  setTabOrder(ui.pausebut, ui.stopbut);
  setTabOrder(ui.stopbut, ui.trbar);
  setTabOrder(ui.trbar, ui.closebut);
}

Tmultform::~Tmultform() = default;

bool Tmultform::flashIsPlaying() const { return ui.Flash1->IsPlaying(); }
void Tmultform::stopFlash() { ui.Flash1->Stop(); }
bool Tmultform::mediaIsPlaying() const { return mp3->Mode() == vlx::greeting::Recording::Mode::Playing; }
void Tmultform::stopMedia() { mp3->Stop(); }

void Tmultform::setVisible(bool visible) {
  bool first = false;
  if (visible && !isVisible()) {
    if (!FormShow()) return;  // closed at once: it never appears
    if (!centred_) {
      centred_ = first = true;
      const QRect screen = QGuiApplication::primaryScreen()->geometry();
      vlx::desktop::PlaceWindow(this, screen.center() - QPoint(width() / 2, height() / 2));
    }
  }
  QDialog::setVisible(visible);
  if (first && ui.playbut->isVisible()) ui.playbut->setFocus(Qt::OtherFocusReason);
}

bool Tmultform::FormShow() {
  const vlx::BookSettings& book = Book();
  if (!book.Media) return false;
  if (GreetingPrepared) return true;
  try {
    using vlx::desktop::ColorOf;
    ui.Label1->setText(ToQt(book.MultText));
    ui.Label1->adjustSize();
    vlx::desktop::SetBackColor(this, ColorOf(book.col1));
    vlx::desktop::SetBackColor(ui.Label1, ColorOf(book.col1));
    vlx::desktop::SetFontColor(ui.Label1, ColorOf(book.col2));
    vlx::desktop::SetFontColor(ui.closebut, ColorOf(book.col3));
    const GreetingKind kind = vlx::greeting::KindOf(book.KindMedia);
    // Any other kind only shows the design.
    return kind == GreetingKind::None || Prepare(kind);
  } catch (const std::exception& e) {
    vlx::desktop::ShowErrorBox(e);
    return false;
  }
}

bool Tmultform::Prepare(GreetingKind kind) {
  const vlx::BookSettings& book = Book();
  const vlx::package::Stream& stream = *vlx::greeting::GreetingStream(kind);
  const std::string file = book.UnpackDir + "/" + std::string(stream.file);
  // Mode 0600: the file is the run's own.
  if (!vlx::CopyPackageStream(book.UnpackDir + "/" + std::string(vlx::package::kPackageFile), stream.name, file)) {
    vlx::desktop::ShowMessage(ToQt(vlx::greeting::MissingGreetingText(kind)));
    return false;
  }
  ApplyLayout(vlx::greeting::LayoutFor(kind));
  // A file that is not what the kind needs never reaches a player, whose
  // messages would be technical or send the reader to install something:
  // the window says what is wrong and stays, with nothing to play.
  const vlx::greeting::GreetingCheck check = vlx::greeting::CheckGreetingFile(kind, file);
  if (check.fault != vlx::greeting::GreetingFault::None) {
    GreetingPrepared = true;
    vlx::desktop::ShowErrorBox(ToQt(vlx::greeting::GreetingFaultText(kind, check.fault)));
    return true;
  }
  const QString path = QFile::decodeName(QByteArray::fromStdString(file));
  if (kind == GreetingKind::Video) {
    vlx::greeting::FlashPlayer* flash = ui.Flash1;
    flash->SetMovie(path);
    bar_ = std::make_unique<vlx::greeting::PositionBar>(flash->media());
    // The frame count arrives with the movie's header, after loading.
    bar_->SetMaximum(flash->TotalFrames());
    connect(flash, &vlx::greeting::FlashPlayer::metadataLoaded, this,
            [this](int frames, double) { bar_->SetMaximum(frames); });
    flash->Stop();
  } else {
    mp3->Open(path);  // stopped at its start
    bar_ = std::make_unique<vlx::greeting::PositionBar>(mp3->media());
    // So does the length of a recording.
    bar_->SetMaximum(mp3->Length());
    connect(mp3, &vlx::greeting::MediaPlayer::lengthChanged, this,
            [this](int ms) { bar_->SetMaximum(ms); });
  }
  bar_->changed = [this] { ShowBar(); };
  bar_->Attach();
  ShowBar();
  GreetingPrepared = true;
  return true;
}

// The layout places the panels for the window's size too: only a layout
// resizes this frameless window.
void Tmultform::ApplyLayout(const GreetingLayout& layout) {
  resize(layout.width, layout.height);
  for (const vlx::greeting::ControlPlace& c : layout.controls) {
    QWidget* w = findChild<QWidget*>(QString::fromLatin1(c.name.data(), int(c.name.size())));
    if (!w) continue;
    w->setGeometry(c.rect.left, c.rect.top, c.rect.width, c.rect.height);
    w->setVisible(c.visible);
  }
}

void Tmultform::ShowBar() {
  showingBar_ = true;
  ui.trbar->setMaximum(bar_->maximum());
  ui.trbar->setSingleStep(bar_->singleStep());
  ui.trbar->setPageStep(bar_->pageStep());
  ui.trbar->setValue(bar_->position());
  showingBar_ = false;
  if (!bar_->timerEnabled())
    Timer1->stop();
  else if (!Timer1->isActive())
    Timer1->start();
}

// The player's own message is for the log; the reader is told which file
// failed, in the system's words.
void Tmultform::MediaFailed(GreetingKind kind, const QString& message) {
  const std::string_view file = vlx::greeting::GreetingFileName(kind);
  qWarning().noquote() << QLatin1String(file.data(), qsizetype(file.size())) << message;
  vlx::desktop::ShowErrorBox(ToQt(vlx::greeting::GreetingFaultText(kind, vlx::greeting::GreetingFault::Damaged)));
}

void Tmultform::playbutClick() {
  if (!bar_) return;
  // Without a sound output the recording plays unheard: said once, when the
  // reader first asks to hear it.
  if (!soundMissingTold_ && mp3->Mode() != vlx::greeting::Recording::Mode::NotOpen && !mp3->HasSoundOutput()) {
    soundMissingTold_ = true;
    vlx::desktop::ShowErrorBox(ToQt(vlx::greeting::NoSoundText()));
  }
  bar_->playbutClick();
}

void Tmultform::pausebutClick() {
  if (bar_) bar_->pausebutClick();
}

void Tmultform::stopbutClick() {
  if (bar_) bar_->stopbutClick();
}

// The reader moved the bar (the window's own assignments do not count).
void Tmultform::trbarChange(int position) {
  if (bar_ && !showingBar_) bar_->SetPosition(position);
}

void Tmultform::Timer1Timer() {
  if (bar_) bar_->Timer1Timer();
}

void Tmultform::closebutClick() { close(); }

// Closing the window stops the greeting however it is closed: QDialog's
// close and its Esc both end here.
void Tmultform::reject() {
  if (bar_) bar_->closebutClick();
  QDialog::reject();
}
