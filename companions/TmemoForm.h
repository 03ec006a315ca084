#pragma once
#include <QDialog>

// The notes window; its controls come with its own work.
class TmemoForm : public QDialog {
  Q_OBJECT
public:
  explicit TmemoForm(QWidget* parent = nullptr);
};
