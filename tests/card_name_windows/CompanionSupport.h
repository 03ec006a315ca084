#pragma once
// Shared by the tests of the author card and the name window.
#include <QApplication>
#include <QCursor>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "../mainwin_widgets/TestSupport.h"

namespace vlxtest {

// Hands every modal window that comes up to a handler, once per time it
// comes up, while the event loop runs (inside exec() too).
class OnModal : public QObject {
public:
  explicit OnModal(std::function<void(QWidget*)> handler) : handler_(std::move(handler)) {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == last_) return;
      last_ = modal;
      if (modal) {
        seen.append(modal->objectName());
        handler_(modal);
      }
    });
    timer_.start();
  }
  QStringList seen;

private:
  std::function<void(QWidget*)> handler_;
  QWidget* last_ = nullptr;
  QTimer timer_;
};

// A real press of the first button at a point of the widget, a move by
// (dx, dy) and the release, as the X server sees a reader's hand; the event
// loop runs meanwhile so the window can answer.
inline bool DragWithPointer(QWidget* w, QPoint at, int dx, int dy) {
  const QPoint g = w->mapToGlobal(at);
  QProcess xdo;
  xdo.start(QStringLiteral("xdotool"),
            {"mousemove", "--sync", QString::number(g.x()), QString::number(g.y()), "sleep", "0.2",
             "mousedown", "1", "sleep", "0.4", "mousemove", QString::number(g.x() + dx / 2),
             QString::number(g.y() + dy / 2), "sleep", "0.2", "mousemove", QString::number(g.x() + dx),
             QString::number(g.y() + dy), "sleep", "0.4", "mouseup", "1", "sleep", "0.3"});
  if (!xdo.waitForStarted()) return false;
  WaitUntil([&] { return xdo.state() == QProcess::NotRunning; }, 15000);
  Pause(200);
  return xdo.exitStatus() == QProcess::NormalExit && xdo.exitCode() == 0;
}

inline QString ConfigFile() {
  return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Vellumex/Vellumex.conf");
}

// The stored reader's name, read from the file itself; null when absent.
inline QString StoredName() {
  QSettings raw(ConfigFile(), QSettings::IniFormat);
  return raw.value(QStringLiteral("Name/Value")).toString();
}

}  // namespace vlxtest
