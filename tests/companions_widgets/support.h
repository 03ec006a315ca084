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

namespace vlxtest {

// The private home of the test run.
extern QString HomeDir;

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Waits for pred with the event loop running.
template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs = 5000) {
  if (pred()) return true;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (pred()) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return pred();
}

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
