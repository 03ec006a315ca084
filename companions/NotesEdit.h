#pragma once
// The notes' text box (Memo1). The notes are kept in windows-1251, so a
// character it has no byte for is refused as it is typed, entered through an
// input method, pasted or dropped: what the reader sees is what is kept.
#include <QPlainTextEdit>

class NotesEdit : public QPlainTextEdit {
  Q_OBJECT
public:
  using QPlainTextEdit::QPlainTextEdit;

protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
};
