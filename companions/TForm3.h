#pragma once
// The author card: who made the book, with live site and e-mail lines and
// the author's photo.
#include <QDialog>

#include "ui_TForm3.h"

namespace vlx::desktop {
class FadeIn;
}

class TForm3 : public QDialog {
  Q_OBJECT
public:
  explicit TForm3(QWidget* parent = nullptr);

  // The controls, by their design names.
  Ui::TForm3 ui;
  vlx::desktop::FadeIn* fadeIn() const { return fadeIn_; }

  // Handlers, named after control and event.
  void FormShow();
  void SpeedButton1Click();
  void saitlabelClick();
  void saitlabelMouseMove();
  void saitlabelMouseLeave();
  void emlabelClick();
  void emlabelMouseMove();
  void emlabelMouseLeave();

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Loads the photo into Image1; raises std::runtime_error (UTF-8) when it
  // cannot be read.
  void LoadPhoto(const QString& path);
  void SetHoverColor(QLabel* label);

  vlx::desktop::FadeIn* fadeIn_ = nullptr;
  QObject* pressedLine_ = nullptr;
};
