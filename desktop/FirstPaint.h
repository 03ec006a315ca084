#pragma once
// Holding back a window's first paint. The web engine's browser side runs on
// the main thread: a window painted first keeps the engine's work on its
// page waiting behind the paint. Held, the window comes up once, with its
// page in it.
#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>
#include <vector>

class QWidget;
class QWindow;

namespace vlx::desktop {

class FirstPaintHold : public QObject {
 public:
  // Holds the paint of the widget's window from its first exposure until
  // Release() or limitMs, whichever comes first. Made before the window is
  // first exposed (its show event); it goes with the widget.
  FirstPaintHold(QWidget* window, int limitMs);

  // Ends the hold; the window paints from the event loop. Again: nothing.
  void Release();
  bool Holding() const { return !released_; }
  // Runs act from the event loop once the window has had its first paint
  // (at once when that is over), while context lives.
  void AfterPaint(QObject* context, std::function<void()> act);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Watch(QWindow* window);
  void PaintHeld();
  void RunWaiting();

  QPointer<QWidget> widget_;
  QPointer<QWindow> window_;
  bool released_ = false;
  bool exposed_ = false;  // an exposure came while held
  bool painted_ = false;
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting_;
};

}  // namespace vlx::desktop
