#pragma once
// What the mouse and keys may do to the page view before the web engine sees
// them. Right clicks never reach the engine (its own menu never shows): the
// page menu comes up where the right button is released over the view. The
// engine's own zoom (Ctrl and the wheel, Ctrl and + or -) never runs: it
// becomes a step through the page menu's zoom levels. The Menu key and
// Shift+F10 ask for the page menu.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QWebEngineView;
class QWidget;

namespace vlx::viewer {

class PageViewFilter : public QObject {
  Q_OBJECT
public:
  explicit PageViewFilter(QWebEngineView* view);

  // The right button was released over the view, at this screen point.
  std::function<void(const QPoint& globalPos)> popupMenu;
  // The keyboard asked for the page menu.
  std::function<void()> keyboardMenu;
  // Zoom in (steps > 0) or out by so many levels.
  std::function<void(int steps)> stepZoom;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The engine makes its render widget anew at times: every child of the
  // view is watched.
  void Watch(QObject* child);
  bool FilterRenderWidget(QWidget* widget, QEvent* event);

  QWebEngineView* view_;
  int wheelDelta_ = 0;  // a wheel's eighths of a degree not yet a step
};

}  // namespace vlx::viewer
