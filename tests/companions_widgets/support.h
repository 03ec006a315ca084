#pragma once
// Shared by the notes window's tests.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "../support/WidgetTestSupport.h"

namespace vlxtest {

// The private home of the test run.
extern QString HomeDir;

// Closes every message box that comes up and records its text.
class BoxCloser : public QObject {
public:
  BoxCloser() {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen.append(box->text());
        box->close();
      }
    });
    timer_.start();
  }
  QStringList seen;

private:
  QTimer timer_;
};

// Runs a program to its end; its standard output, or a null string when it fails.
inline QString Run(const QString& program, const QStringList& args, int timeoutMs = 120000) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  return out.isNull() ? QString(QLatin1String("")) : out;
}

}  // namespace vlxtest
