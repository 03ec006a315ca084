#include "companions/NotesEdit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

#include "desktop/QtText.h"

bool NotesEdit::event(QEvent* event) {
  // Ctrl+Tab and Ctrl+Shift+Tab move the focus out, as Tab does.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::ShiftModifier;
    if (mods == Qt::ControlModifier && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
      focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
      return true;
    }
  }
  return QPlainTextEdit::event(event);
}

void NotesEdit::keyPressEvent(QKeyEvent* event) {
  if (!vlx::FitsCp1251(event->text())) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void NotesEdit::inputMethodEvent(QInputMethodEvent* event) {
  if (vlx::FitsCp1251(event->commitString())) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  // The composition goes on; only the text it commits is refused.
  QInputMethodEvent kept(event->preeditString(), event->attributes());
  QPlainTextEdit::inputMethodEvent(&kept);
  event->accept();
}

// A paste or a drop brings all of its text or none of it, as a name box's
// validator has it.
bool NotesEdit::canInsertFromMimeData(const QMimeData* source) const {
  return QPlainTextEdit::canInsertFromMimeData(source) && (!source->hasText() || vlx::FitsCp1251(source->text()));
}

void NotesEdit::insertFromMimeData(const QMimeData* source) {
  if (source->hasText() && !vlx::FitsCp1251(source->text())) return;
  QPlainTextEdit::insertFromMimeData(source);
}
