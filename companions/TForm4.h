#pragma once
#include <QDialog>

// The reader's name window; its controls come with its own work.
class TForm4 : public QDialog {
  Q_OBJECT
public:
  explicit TForm4(QWidget* parent = nullptr);
};
