#include "companions/NotesEdit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

#include "desktop/QtText.h"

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
