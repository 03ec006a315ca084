#pragma once
// The list of the reader's keys (F1): a small frameless window in the book's
// colours, like the reader's other small windows.
#include <QDialog>

class QLabel;
class QToolButton;

class KeysWindow : public QDialog {
  Q_OBJECT
public:
  explicit KeysWindow(QWidget* parent = nullptr);

  QWidget* titlePanel = nullptr;
  QLabel* title = nullptr;
  QToolButton* closebut = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
};
