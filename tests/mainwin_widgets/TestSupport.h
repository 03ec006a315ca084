#pragma once
// Shared by the main window's widget tests.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "../support/WidgetTestSupport.h"
#include "mainwin/TForm1.h"

namespace vlxtest {

// Closes every modal window that comes up (message boxes, companion
// dialogs) and records its name and text.
class ModalCloser : public QObject {
public:
  ModalCloser() {
    timer_.setInterval(30);
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      QString text;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text();
      seen.append(modal->objectName() + QLatin1Char('|') + text);
      modal->close();
    });
    timer_.start();
  }
  QStringList seen;

private:
  QTimer timer_;
};

// Stands in for the desktop: records the addresses it is asked to open.
class UrlRecorder : public QObject {
  Q_OBJECT
public:
  QList<QUrl> opened;
public slots:
  void open(const QUrl& url) { opened.append(url); }
};

// What a hint shows: the text a tool tip renders from it.
inline QString ShownHint(const QWidget* w) {
  QTextDocument doc;
  if (Qt::mightBeRichText(w->toolTip())) doc.setHtml(w->toolTip());
  else doc.setPlainText(w->toolTip());
  return doc.toPlainText();
}

// The reader's name as the tool bar shows it: the label, or its hint where
// the label is cut with an ellipsis (empty when the label is not the
// name's beginning then).
inline QString ShownName(const QLabel* label) {
  const QString text = label->text(), hint = ShownHint(label);
  if (hint.isEmpty()) return text;
  return text.endsWith(QChar(0x2026)) && hint.startsWith(text.chopped(1)) ? hint : QString();
}

}  // namespace vlxtest
