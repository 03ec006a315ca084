#include "desktop/WindowIdentity.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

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
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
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
    if (!entry || entry->size > kMaxIconBytes) return QByteArray();
    const std::string bytes = payload.Read(kIconType, name);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
  } catch (const std::exception&) {
    return QByteArray();
  }
}

}  // namespace

QIcon ReaderIcon() {
  InitDesktopResources();
  QFile file(QStringLiteral(":/desktop/icons/vellumex.svg"));
  if (!file.open(QIODevice::ReadOnly)) return QIcon();
  return DrawnIcon(file.readAll());
}

QIcon BookIcon() {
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
  // X11: the class part from the application's name, the instance part
  // from RESOURCE_NAME (else the file's name). The programs the reader
  // starts get the environment kept before this.
  qputenv("RESOURCE_NAME", cls.toLocal8Bit());
  QCoreApplication::setApplicationName(cls);
  // Wayland: the app id.
  QGuiApplication::setDesktopFileName(cls);
  const QIcon own = BookIcon();
  QApplication::setWindowIcon(own.isNull() ? ReaderIcon() : own);
}

}  // namespace vlx::desktop
