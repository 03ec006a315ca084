#include "desktop/FirstPaint.h"

#include <QCoreApplication>
#include <QExposeEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace vlx::desktop {

FirstPaintHold::FirstPaintHold(QWidget* window, int limitMs) : QObject(window), widget_(window) {
  // The native window is made anew when the first child that paints
  // through the GPU (the web view's) comes: the hold follows it.
  widget_->installEventFilter(this);
  Watch(widget_->windowHandle());
  QTimer::singleShot(limitMs, this, &FirstPaintHold::Release);
}

void FirstPaintHold::Watch(QWindow* window) {
  if (window_ == window) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (window_) window_->installEventFilter(this);
}

void FirstPaintHold::Release() {
  if (released_) return;
  released_ = true;
  if (widget_) widget_->removeEventFilter(this);
  if (window_) window_->removeEventFilter(this);
  // Not from inside whoever released it (the engine's signal, say).
  QTimer::singleShot(0, this, &FirstPaintHold::PaintHeld);
}

void FirstPaintHold::AfterPaint(QObject* context, std::function<void()> act) {
  waiting_.emplace_back(context, std::move(act));
  if (painted_) RunWaiting();
}

void FirstPaintHold::RunWaiting() {
  for (auto& [context, act] : std::exchange(waiting_, {}))
    if (context) QTimer::singleShot(0, context, std::move(act));
}

void FirstPaintHold::PaintHeld() {
  painted_ = true;
  RunWaiting();
  // A window hidden or minimised meanwhile paints at its next exposure.
  if (!exposed_ || !window_ || !window_->isExposed()) return;
  QExposeEvent expose(QRect(QPoint(), window_->size()));
  QCoreApplication::sendEvent(window_, &expose);
  // That painted the whole window as it stands. The updates its widgets
  // asked for before they were on the screen come after it, and would only
  // paint them all again, the page's first picture waiting behind.
  if (!widget_) return;
  QCoreApplication::removePostedEvents(widget_, QEvent::UpdateLater);
  for (QWidget* w : widget_->findChildren<QWidget*>()) QCoreApplication::removePostedEvents(w, QEvent::UpdateLater);
}

bool FirstPaintHold::eventFilter(QObject* watched, QEvent* event) {
  if (!released_) {
    if (watched == widget_ && event->type() == QEvent::WinIdChange) Watch(widget_->windowHandle());
    if (watched == window_ && event->type() == QEvent::Expose) {
      exposed_ = true;
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vlx::desktop
