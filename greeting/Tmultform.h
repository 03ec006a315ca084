#pragma once
// The multimedia greeting window: a small frameless window, shown without
// being modal, that plays the book's Flash movie (Ruffle) or MP3 recording
// with play, pause and stop buttons and a position bar. The first showing
// unpacks the greeting and lays the window out for its kind; later showings
// find it as the reader left it.
#include <QDialog>
#include <memory>

#include "greeting/GreetingRules.h"
#include "ui_Tmultform.h"

class QTimer;

namespace vlx::greeting {
class MediaPlayer;
class PositionBar;
}  // namespace vlx::greeting

class Tmultform : public QDialog {
  Q_OBJECT
public:
  explicit Tmultform(QWidget* parent = nullptr);
  ~Tmultform() override;

  Ui::Tmultform ui;
  QTimer* Timer1 = nullptr;
  vlx::greeting::MediaPlayer* mp3 = nullptr;
  // Set by the first showing that unpacked the greeting; never cleared.
  bool GreetingPrepared = false;

  // Asked by the main window's close handler.
  bool flashIsPlaying() const;
  void stopFlash();
  bool mediaIsPlaying() const;
  void stopMedia();

  // The show sequence runs before the window appears; it may keep the
  // window from appearing at all.
  void setVisible(bool visible) override;
  // Every close (the close button, Esc, the window manager's) comes here.
  void reject() override;

  // Null until the greeting is prepared (tests).
  vlx::greeting::PositionBar* bar() const { return bar_.get(); }

  // Handlers.
  bool FormShow();
  void playbutClick();
  void pausebutClick();
  void stopbutClick();
  void trbarChange(int position);
  void Timer1Timer();
  void closebutClick();

private:
  bool Prepare(vlx::greeting::GreetingKind kind);
  void ApplyLayout(const vlx::greeting::GreetingLayout& layout);
  void ShowBar();
  void MediaFailed(vlx::greeting::GreetingKind kind, const QString& message);

  std::unique_ptr<vlx::greeting::PositionBar> bar_;
  bool centred_ = false;
  bool showingBar_ = false;
  bool soundMissingTold_ = false;
};
