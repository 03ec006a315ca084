/*
 * Gives the process its window class and icon from the book. TakeBookIdentity sets the class
 * first, through an application-wide event filter on X11 and through the desktop file name
 * elsewhere, then chooses the icon. The helpers report failure as empty bytes or a null icon,
 * which is what moves the choice on from the book's PNG to its SVG and at last to the built-in
 * drawing. The QApplication must exist by then.
 */
#include "desktop/WindowIdentity.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QPixmap>
#include <QSvgRenderer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <exception>

#include "desktop/WindowClass.h"
#include "storage/payload.h"

// The resource initialiser lives outside any namespace.
static void InitDesktopResources() { Q_INIT_RESOURCE(desktop); }

namespace vlx::desktop {

namespace {

// The sizes a drawn icon is offered in: the task bar's, the switcher's.
constexpr int kDrawnSizes[] = {16, 24, 32, 48, 64, 128, 256};

QIcon DrawnIcon(const QByteArray& svg) {
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return QIcon();
  QIcon icon;
  for (int side : kDrawnSizes) {
    QPixmap pixmap(side, side);
    // A new pixmap's contents are undefined, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    // The painter must let go of the pixmap before the icon takes it.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QIcon PictureIcon(const QByteArray& png) {
  QBuffer buffer;
  buffer.setData(png);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  // The size comes from the header, so an oversized picture is refused before its pixels are
  // decoded: 1024 by 1024 passes, 1025 by 10 does not.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxIconSide || size.height() > kMaxIconSide) return QIcon();
  const QImage image = reader.read();
  if (image.isNull()) return QIcon();
  return QIcon(QPixmap::fromImage(image));
}

// The entry's bytes, or none when it is missing, too large or unreadable.
QByteArray IconEntry(std::string_view name) {
  try {
    const Payload& payload = Payload::Self();
    const std::optional<Payload::Entry> entry = payload.Find(kIconType, name);
    // The listed size is checked before the read, so a too large entry is never loaded here.
    if (!entry || entry->size > kMaxIconBytes) return QByteArray();
    const std::string bytes = payload.Read(kIconType, name);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
  } catch (const std::exception&) {
    return QByteArray();
  }
}

// Qt's X11 platform takes WM_CLASS once, as the first window of the process
// is made (the web engine's, before the book is read): each window gets the
// book's class before it shows.
class X11Class : public QObject {
public:
  X11Class(xcb_connection_t* connection, const QString& cls) : QObject(qApp), connection_(connection) {
    const QByteArray name = cls.toUtf8();
    value_ = name + '\0' + name + '\0';  // instance and class
    // Windows that already have a platform window get the class now, as their creation event has
    // passed. The others wait for the filter; asking them for winId() here would create their
    // platform windows early.
    for (QWindow* w : QGuiApplication::allWindows())
      if (w->handle()) Set(w);
    qApp->installEventFilter(this);
  }

protected:
  // Acts once the surface exists, because the property needs a window id, and passes the event on.
  // A window whose surface is created again gets the class again.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PlatformSurface && watched->isWindowType() &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated)
      Set(static_cast<QWindow*>(watched));
    return QObject::eventFilter(watched, event);
  }

private:
  void Set(QWindow* w) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, xcb_window_t(w->winId()), XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, uint32_t(value_.size()), value_.constData());
    // xcb buffers requests; the flush sends the change without waiting for later traffic.
    xcb_flush(connection_);
  }
  xcb_connection_t* connection_;
  QByteArray value_;
};

}  // namespace

QIcon ReaderIcon() {
  InitDesktopResources();
  QFile file(QStringLiteral(":/desktop/icons/vellumex.svg"));
  if (!file.open(QIODevice::ReadOnly)) return QIcon();
  return DrawnIcon(file.readAll());
}

QIcon BookIcon() {
  // A missing or empty entry is passed over silently; one that was read but cannot be used is
  // reported, and the next kind is tried.
  if (const QByteArray png = IconEntry(kIconPng); !png.isEmpty()) {
    QIcon icon = PictureIcon(png);
    if (!icon.isNull()) return icon;
    std::fprintf(stderr, "vellumex-book: the book's icon (%s/%s) is not a usable PNG picture\n",
                 kIconType.data(), kIconPng.data());
  }
  if (const QByteArray svg = IconEntry(kIconSvg); !svg.isEmpty()) {
    QIcon icon = DrawnIcon(svg);
    if (!icon.isNull()) return icon;
    std::fprintf(stderr, "vellumex-book: the book's icon (%s/%s) is not a usable SVG picture\n",
                 kIconType.data(), kIconSvg.data());
  }
  return QIcon();
}

void TakeBookIdentity(const std::string& bookId) {
  const QString cls = QString::fromStdString(WindowClassOf(bookId));
  // The interface is null off X11. The filter belongs to qApp, so no pointer is kept.
  if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) new X11Class(x11->connection(), cls);
  // Wayland: the app id.
  QGuiApplication::setDesktopFileName(cls);
  const QIcon own = BookIcon();
  QApplication::setWindowIcon(own.isNull() ? ReaderIcon() : own);
}

}  // namespace vlx::desktop
