#include "desktop/WindowLook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QAbstractButton>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QProxyStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVariant>
#include <QWidget>
#include <QWindowStateChangeEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "book/Colors.h"
#include "desktop/WindowPlace.h"

namespace vlx::desktop {

namespace {

void DrawFocusFrame(QPainter* painter, QRect rect, const QColor& color, const QWidget* widget);

// The platform's style but for the flat buttons' panel: no fill of its own,
// so that the button shows its parent's colour and its own caption colour
// whatever the mouse does; a one-pixel edge, raised under the mouse, sunken
// while pressed.
class FlatButtons : public QProxyStyle {
public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_PanelButtonTool || !(option->state & State_AutoRaise)) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    const bool sunken = option->state & (State_Sunken | State_On);
    const bool raised = (option->state & State_MouseOver) && (option->state & State_Enabled);
    if (!sunken && !raised) return;
    const QRect r = option->rect.adjusted(0, 0, -1, -1);
    const QColor light(255, 255, 255), shadow(128, 128, 128);  // clBtnHighlight, clBtnShadow
    painter->save();
    painter->setPen(sunken ? shadow : light);
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.topLeft(), r.bottomLeft());
    painter->setPen(sunken ? light : shadow);
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
  }

  // The focus frame instead of the platform's mark.
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    if (control != CC_ToolButton || !tool || !(option->state & State_AutoRaise)) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    QStyleOptionToolButton unfocused(*tool);
    unfocused.state &= ~State_HasFocus;
    QProxyStyle::drawComplexControl(control, &unfocused, painter, widget);
    if (option->state & State_HasFocus)
      DrawFocusFrame(painter, option->rect, option->palette.color(QPalette::ButtonText), widget);
  }
};

// Draws over what the widget drew while it has the focus; repaints it when
// the focus comes or goes.
class FocusFrameFilter : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::Paint:
        if (!w->hasFocus()) break;
        static_cast<QObject*>(w)->event(event);  // the widget's own painting first
        {
          QPainter painter(w);
          DrawFocusFrame(&painter, w->rect(), FocusFrameColor(w), w);
        }
        return true;
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        w->update();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }
};

bool IsEnterKey(const QKeyEvent* key) {
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  return mods == Qt::NoModifier && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
}

class EnterClicks : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && IsEnterKey(static_cast<QKeyEvent*>(event))) {
      auto* button = static_cast<QAbstractButton*>(watched);
      if (button->isEnabled()) button->click();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

class LabelKeys : public QObject {
public:
  LabelKeys(QObject* parent, std::function<void()> act) : QObject(parent), act_(std::move(act)) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool space = key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier;
      if (space || IsEnterKey(key)) {
        if (!key->isAutoRepeat() && act_) act_();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> act_;
};

void DrawFocusFrame(QPainter* painter, QRect rect, const QColor& color, const QWidget* widget) {
  // Round what shows of the widget: a toggle strip runs past its panel.
  if (widget) rect &= widget->visibleRegion().boundingRect();
  if (rect.isEmpty()) return;
  painter->save();
  painter->setPen(color);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(rect.adjusted(0, 0, -1, -1));
  painter->restore();
}

QString& TheApplicationTitle() {
  static QString title;
  return title;
}

}  // namespace

QStyle* FlatButtonStyle() {
  // One for the whole program; it goes with the application.
  static QPointer<QStyle> style;
  if (!style) {
    style = new FlatButtons;
    style->setParent(qApp);
  }
  return style;
}

QColor FocusFrameColor(const QWidget* w) {
  return w->palette().color(qobject_cast<const QAbstractButton*>(w) ? QPalette::ButtonText : QPalette::WindowText);
}

void ActOnEnter(QAbstractButton* button) { button->installEventFilter(new EnterClicks(button)); }

void ShowFocusFrame(QWidget* w) { w->installEventFilter(new FocusFrameFilter(w)); }

void MakeLabelButton(QLabel* label, std::function<void()> act) {
  label->setFocusPolicy(Qt::TabFocus);
  label->installEventFilter(new LabelKeys(label, std::move(act)));
  ShowFocusFrame(label);
}

void SetApplicationTitle(const QString& title) { TheApplicationTitle() = title; }

QString ApplicationTitle() { return TheApplicationTitle(); }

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
    if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setTextFormat(Qt::PlainText);
      if (const QVariant svg = label->property("svgPicture"); svg.isValid())
        label->setPixmap(DrawnPicture(svg.toString(), label->size(), label->devicePixelRatioF()));
    }
    if (auto* button = qobject_cast<QToolButton*>(w); button && button->autoRaise()) {
      button->setStyle(FlatButtonStyle());
      ActOnEnter(button);
    }
  }
}

QPixmap DrawnPicture(const QString& svg, const QSize& size, qreal devicePixelRatio) {
  QPixmap picture(size * devicePixelRatio);
  picture.fill(Qt::transparent);
  QSvgRenderer renderer(svg);
  QPainter painter(&picture);
  renderer.render(&painter);
  painter.end();
  picture.setDevicePixelRatio(devicePixelRatio);
  return picture;
}

QPixmap SmoothPicture(const QImage& image, qreal devicePixelRatio) {
  if (devicePixelRatio == 1.0) return QPixmap::fromImage(image);
  QPixmap picture = QPixmap::fromImage(
      image.scaled(image.size() * devicePixelRatio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  picture.setDevicePixelRatio(devicePixelRatio);
  return picture;
}

void SetPlainToolTip(QWidget* w, const QString& text) {
  // A hint is rich text whenever it looks like it: escaped, it shows as is.
  w->setToolTip(text.isEmpty() ? text
                               : QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
                                     QStringLiteral("</p>"));
  // A screen reader gets the text itself; a picture button is named by it.
  w->setAccessibleDescription(text);
  if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->text().isEmpty())
    button->setAccessibleName(text);
}

void SetFittedText(QLabel* label, const QString& text, int width) {
  const QString shown = QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, width);
  label->setText(shown);
  SetPlainToolTip(label, shown == text ? QString() : text);
  label->setAccessibleName(text);
}

namespace {

// Qt's X11 platform minimises a full-screen window in three requests: out of
// full screen, to an icon, back to full screen. The window manager brings
// the icon back up for the last one and minimises it again; Qt can read the
// state in between, and the windows that come back with the main window
// then keep it up for good. The window manager's own request (what
// XIconifyWindow sends) minimises it in one step; Qt learns of it as of any
// minimising by the desktop.
bool AskX11ToMinimise(QWidget* w) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  QWindow* window = w->windowHandle();
  if (!x11 || !window || !window->handle()) return false;
  xcb_connection_t* c = x11->connection();
  const auto id = xcb_window_t(window->winId());
  static const char kChangeState[] = "WM_CHANGE_STATE";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kChangeState - 1, kChangeState), nullptr);
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr);
  const bool asked = atom && tree;
  if (asked) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom->atom;
    event.data.data32[0] = 3;  // IconicState
    xcb_send_event(c, 0, tree->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
  }
  std::free(atom);
  std::free(tree);
  return asked;
}

}  // namespace

void MinimiseAllWindows() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || qobject_cast<QMenu*>(w)) continue;
    if (w->isFullScreen() && AskX11ToMinimise(w)) continue;
    w->showMinimized();
  }
}

namespace {

class WindowsTogether : public QObject {
public:
  explicit WindowsTogether(QWidget* mainWindow) : QObject(mainWindow), main_(mainWindow) {
    mainWindow->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == main_ && event->type() == QEvent::WindowStateChange &&
        (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) &&
        !main_->isMinimized()) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main_ && w->isVisible() && w->isMinimized() && !qobject_cast<QMenu*>(w)) w->showNormal();
      if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  QWidget* main_;
};

}  // namespace

void KeepWindowsTogether(QWidget* mainWindow) { new WindowsTogether(mainWindow); }

void PlaceWindow(QWidget* window, const QPoint& wanted) {
  const QSize size = window->frameGeometry().size();
  const QPoint middle = wanted + QPoint(size.width() / 2, size.height() / 2);
  QScreen* screen = QGuiApplication::screenAt(middle);
  if (!screen) screen = QGuiApplication::screenAt(wanted);
  if (!screen) screen = window->screen();
  if (!screen) {
    window->move(wanted);
    return;
  }
  const QRect area = screen->availableGeometry();
  const PlacePoint p = PlaceInside({wanted.x(), wanted.y()}, size.width(), size.height(),
                                   {area.x(), area.y(), area.width(), area.height()});
  window->move(p.x, p.y);
}

FadeIn::FadeIn(QWidget* window) : QObject(window), window_(window) {
  timer_.setObjectName(QStringLiteral("Timer1"));
  timer_.setInterval(5);
  connect(&timer_, &QTimer::timeout, this, &FadeIn::Tick);
  timer_.start();
}

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool PlatformSetsWindowOpacity() {
  // Qt's Wayland platform warns on every change and shows the window opaque.
  return !OnWayland();
}

void FadeIn::Restart() {
  if (!PlatformSetsWindowOpacity()) {
    alpha_ = 255;  // shown at once
    return;
  }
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
      if (OnWayland()) {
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
