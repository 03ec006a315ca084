#include "desktop/WindowLook.h"

#include <QApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QFont>
#include <QPalette>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include "book/Colors.h"

namespace vlx::desktop {

QColor ColorOf(const std::string& colorString) {
  const Rgb rgb = ColorToRgb(StringToColor(colorString));
  return QColor(rgb.r, rgb.g, rgb.b);
}

void SetFontColor(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::ButtonText, color);
  p.setColor(QPalette::Text, color);
  w->setPalette(p);
}

void SetBackColor(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, color);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

void ApplyDesignProperties(QWidget* root) {
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    if (const QVariant px = w->property("fontPx"); px.isValid()) {
      QFont f = w->font();
      f.setPixelSize(px.toInt());
      w->setFont(f);
    }
    if (const QVariant c = w->property("fontColor"); c.isValid()) SetFontColor(w, c.value<QColor>());
    if (const QVariant c = w->property("backColor"); c.isValid()) SetBackColor(w, c.value<QColor>());
    if (auto* label = qobject_cast<QLabel*>(w)) label->setTextFormat(Qt::PlainText);
  }
}

void SetPlainToolTip(QWidget* w, const QString& text) {
  // A hint is rich text whenever it looks like it: escaped, it shows as is.
  w->setToolTip(text.isEmpty() ? text
                               : QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
                                     QStringLiteral("</p>"));
}

void MinimiseAllWindows() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && !qobject_cast<QMenu*>(w)) w->showMinimized();
}

FadeIn::FadeIn(QWidget* window) : QObject(window), window_(window) {
  timer_.setObjectName(QStringLiteral("Timer1"));
  timer_.setInterval(5);
  connect(&timer_, &QTimer::timeout, this, &FadeIn::Tick);
  timer_.start();
}

void FadeIn::Restart() {
  alpha_ = 0;
  window_->setWindowOpacity(0.0);
}

void FadeIn::Tick() {
  if (alpha_ >= 255) return;
  alpha_ = NextFadeAlpha(alpha_);
  window_->setWindowOpacity(alpha_ / 255.0);
}

WindowDrag::WindowDrag(QWidget* window, const QList<QWidget*>& handles)
    : QObject(window), window_(window) {
  for (QWidget* h : handles) h->installEventFilter(this);
}

bool WindowDrag::eventFilter(QObject* watched, QEvent* event) {
  const auto* mouse = static_cast<const QMouseEvent*>(event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:  // the second press of a quick pair
      // Only a Wayland compositor lets no client place its window; it runs
      // the move itself and ends it with the release. On X11 the window
      // manager's move would start after a quick click's release and follow
      // the pointer until the next click: the window moves itself there.
      if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        if (QWindow* w = window_->windowHandle()) w->startSystemMove();
      } else {
        dragging_ = true;
        grab_ = mouse->globalPosition().toPoint() - window_->pos();
      }
      break;
    case QEvent::MouseMove:
      // A release the window never saw ends the drag too.
      if (dragging_ && mouse->buttons() == Qt::NoButton) dragging_ = false;
      if (dragging_) window_->move(mouse->globalPosition().toPoint() - grab_);
      break;
    case QEvent::MouseButtonRelease:
      if (mouse->buttons() == Qt::NoButton) dragging_ = false;
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vlx::desktop
