/*
 * Intercepts input on a web view before the engine handles it, so that right clicks, the menu keys
 * and zoom input reach the owner's callbacks instead. The filter sits on the view and on its
 * direct child widgets; child events on the view bring in widgets added later. Mouse, wheel and
 * key events on those children are decided in one switch, where true swallows the event and false
 * lets the engine have it. The callbacks may be unset: the input is swallowed all the same.
 */
#include "viewer/PageViewFilter.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWebEngineView>
#include <QWheelEvent>
#include <optional>

namespace vlx::viewer {
namespace {

constexpr int kWheelStep = 120;  // one notch

bool IsRightButtonEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    default:
      return false;
  }
}

// The steps of the engine's zoom keys: +1 in, -1 out, and 0 for its
// "actual size" (Ctrl+0), which is kept away too; nullopt for other keys.
std::optional<int> ZoomKeySteps(const QKeyEvent* key) {
  // Other modifiers are not looked at, so Ctrl+Shift with the plus key counts too.
  if (!(key->modifiers() & Qt::ControlModifier)) return std::nullopt;
  switch (key->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      return 1;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      return -1;
    case Qt::Key_0:
      return 0;
    default:
      return std::nullopt;
  }
}

bool IsMenuKey(const QKeyEvent* key) {
  // The keypad flag is masked out because the comparisons below need the exact modifiers.
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  return (key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
         (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

}  // namespace

// The view is the QObject parent and so deletes the filter with itself.
PageViewFilter::PageViewFilter(QWebEngineView* view) : QObject(view), view_(view) {
  view_->installEventFilter(this);
  for (QObject* child : view_->children()) Watch(child);
}

void PageViewFilter::Watch(QObject* child) {
  // A child may come here twice, on being added and on being polished; Qt drops the earlier
  // installation, so events are not filtered twice.
  if (child && child->isWidgetType()) child->installEventFilter(this);
}

bool PageViewFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
      Watch(static_cast<QChildEvent*>(event)->child());
    // The view itself gets what its render widget passes up.
    if (IsRightButtonEvent(event) || event->type() == QEvent::ContextMenu) return true;
    return QObject::eventFilter(watched, event);
  }
  // The filter stays installed on a widget that moves to another parent, hence the check at each
  // event.
  if (auto* w = qobject_cast<QWidget*>(watched); w && w->parent() == view_)
    if (FilterRenderWidget(w, event)) return true;
  return QObject::eventFilter(watched, event);
}

bool PageViewFilter::FilterRenderWidget(QWidget* widget, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      return IsRightButtonEvent(event);
    case QEvent::MouseButtonRelease: {
      if (!IsRightButtonEvent(event)) return false;
      const auto* me = static_cast<QMouseEvent*>(event);
      // Released elsewhere after a press over the view: no menu.
      if (widget->rect().contains(me->position().toPoint()) && popupMenu)
        popupMenu(me->globalPosition().toPoint());
      return true;
    }
    case QEvent::ContextMenu:  // the Menu key's too: its key press opens the menu
      return true;
    case QEvent::Wheel: {
      auto* we = static_cast<QWheelEvent*>(event);
      if (!(we->modifiers() & Qt::ControlModifier)) return false;
      const int dy = we->angleDelta().y();
      // A change of direction drops the remainder, so the new direction starts from zero.
      if ((dy > 0) != (wheelDelta_ > 0)) wheelDelta_ = 0;
      wheelDelta_ += dy;
      const int steps = wheelDelta_ / kWheelStep;
      // Keeps the part below a notch: deltas 50, 50, 50 add up to 150, giving one step and leaving
      // 30.
      wheelDelta_ -= steps * kWheelStep;
      if (steps != 0 && stepZoom) stepZoom(steps);
      return true;
    }
    case QEvent::NativeGesture:
      return static_cast<QNativeGestureEvent*>(event)->gestureType() == Qt::ZoomNativeGesture;
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (IsMenuKey(key)) {
        // A held key is swallowed but opens the menu only once.
        if (keyboardMenu && !key->isAutoRepeat()) keyboardMenu();
        return true;
      }
      const std::optional<int> steps = ZoomKeySteps(key);
      if (!steps) return false;
      if (*steps != 0 && stepZoom) stepZoom(*steps);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vlx::viewer
