#pragma once
#include <QDialog>

// The multimedia greeting window. The close handler asks it whether its
// players run and stops them; the players come with the greeting's own work.
class Tmultform : public QDialog {
  Q_OBJECT
public:
  explicit Tmultform(QWidget* parent = nullptr);

  bool flashIsPlaying() const { return false; }
  void stopFlash() {}
  bool mediaIsPlaying() const { return false; }
  void stopMedia() {}
};
