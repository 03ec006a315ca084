/*
 * Shows modal message boxes; each call runs a nested event loop and returns only when the reader
 * closes the box.
 */
#include "desktop/ErrorBox.h"

#include <QMessageBox>
#include <QString>

#include "desktop/QtText.h"
#include "desktop/WindowLook.h"

namespace vlx::desktop {

void ShowErrorBox(const QString& message) {
  QMessageBox box(QMessageBox::Critical, desktop::ApplicationTitle(), message, QMessageBox::Ok);
  // Both boxes use plain text because Qt's default guesses the format and could render "<b>" as
  // markup.
  box.setObjectName(QStringLiteral("ErrorBox"));
  // A message quotes book texts and names: shown as they are.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// ToQt yields a QString, so this reaches the overload above, not itself.
void ShowErrorBox(const std::exception& error) { ShowErrorBox(ToQt(error.what())); }

void ShowMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, desktop::ApplicationTitle(), text, QMessageBox::Ok);
  box.setObjectName(QStringLiteral("ShowMessage"));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace vlx::desktop
