#pragma once
#include <QDialog>

// The author card; its controls come with its own work.
class TForm3 : public QDialog {
  Q_OBJECT
public:
  explicit TForm3(QWidget* parent = nullptr);
};
