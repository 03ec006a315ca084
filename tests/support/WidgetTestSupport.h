#pragma once
// Shared by the widget tests of every folder: a private home, and waiting
// with the event loop running.
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <QTimer>
#include <cstdlib>

namespace vlxtest {

// HOME and the XDG folders of the run under home, the runtime folder made
// as a session's (owner only); before the application starts.
inline void UsePrivateHome(const QString& home) {
  const QByteArray h = QFile::encodeName(home);
  ::setenv("HOME", h.constData(), 1);
  ::setenv("XDG_CONFIG_HOME", (h + "/config").constData(), 1);
  ::setenv("XDG_DATA_HOME", (h + "/data").constData(), 1);
  ::setenv("XDG_CACHE_HOME", (h + "/cache").constData(), 1);
  ::setenv("XDG_RUNTIME_DIR", (h + "/runtime").constData(), 1);
  QDir().mkpath(home + "/runtime");
  QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Waits for pred with the event loop running all the time: the web engine's
// work arrives as posted tasks, and polling with sleeps in between slows a
// page load down a hundredfold.
template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs = 5000) {
  if (pred()) return true;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (pred()) loop.quit();
  });
  poll.start(2);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return pred();
}

inline void Pause(int ms) { WaitUntil([] { return false; }, ms); }

// Counts the paints a widget gets; made before the widget shows, it misses
// none. A window exposed is not painted yet: the main window's first paint
// waits for its start page.
class PaintCount : public QObject {
public:
  explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

// Shows a window and waits until it is on the screen: exposed and painted.
inline bool ShowPainted(QWidget* window, int timeoutMs = 5000) {
  PaintCount painted(window);
  window->show();
  return WaitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed() && painted.paints > 0; },
                   timeoutMs);
}

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The middle pixels of the four edges of what shows of the widget, read off
// the screen as the X server has them (where a focus frame is drawn).
inline QList<QColor> ScreenEdgePixels(QWidget* w) {
  Pause(60);  // painted and flushed
  const QRect r = w->visibleRegion().boundingRect();
  const QPoint at = w->mapToGlobal(r.topLeft());
  const QImage shot = w->screen()->grabWindow(0, at.x(), at.y(), r.width(), r.height()).toImage();
  return {shot.pixelColor(r.width() / 2, 0), shot.pixelColor(0, r.height() / 2),
          shot.pixelColor(r.width() / 2, r.height() - 1), shot.pixelColor(r.width() - 1, r.height() / 2)};
}

}  // namespace vlxtest
