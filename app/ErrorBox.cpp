/*
 * Shows text in modal boxes, decoding an exception's bytes into a QString first; exec blocks, so
 * each call returns once its box is closed.
 */
#include "app/ErrorBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

#include "book/cp1251.h"

namespace vlx::app {

// Core messages are windows-1251; those that carry a file path are UTF-8.
QString DecodeMessage(const std::string& text) {
  const QByteArray bytes = QByteArray::fromStdString(text);
  QString utf8 = QString::fromUtf8(bytes);
  // Bytes that are not valid UTF-8 leave U+FFFD in the result, which marks the text as
  // windows-1251: CF F0 is no UTF-8 sequence, so it is decoded again.
  if (!utf8.contains(QChar::ReplacementCharacter)) return utf8;
  return QString::fromUtf8(Cp1251ToUtf8(text));
}

void ShowErrorBox(const QString& message) {
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message, QMessageBox::Ok);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

void ShowErrorBox(const std::exception& error) { ShowErrorBox(DecodeMessage(error.what())); }

void ShowMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
  box.setObjectName(QStringLiteral("ShowMessage"));
  box.exec();
}

}  // namespace vlx::app
