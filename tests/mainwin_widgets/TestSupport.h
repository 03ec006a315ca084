#pragma once
// Shared by the main window's widget tests.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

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

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace vlxtest
