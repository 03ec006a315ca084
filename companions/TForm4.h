#pragma once
// The reader's name window: asks for the name, stores it and restarts the
// book so that the new run fills it in everywhere.
#include <QDialog>

#include "ui_TForm4.h"

namespace vlx::desktop {
class FadeIn;
}

class TForm4 : public QDialog {
  Q_OBJECT
public:
  explicit TForm4(QWidget* parent = nullptr);

  // The controls, by their design names.
  Ui::TForm4 ui;
  vlx::desktop::FadeIn* fadeIn() const { return fadeIn_; }

  // Handlers, named after control and event.
  void FormShow();
  void SpeedButton1Click();
  void SpeedButton2Click();

protected:
  void showEvent(QShowEvent* event) override;

private:
  vlx::desktop::FadeIn* fadeIn_ = nullptr;
};
