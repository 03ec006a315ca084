/*
 * Supplies an icon whose engine redraws a cross for each requested size instead of scaling a
 * stored bitmap.
 */
#include "companions/ClosePicture.h"

#include <QIconEngine>
#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace vlx::companions {

namespace {

// The cross drawn as lines at whatever size and pixel ratio it is shown,
// designed on 17 x 17.
class CrossEngine : public QIconEngine {
public:
  void paint(QPainter* p, const QRect& rect, QIcon::Mode, QIcon::State) override {
    // The shorter side sets the scale: in a 34 x 34 rect the unit is 2, the pen 5 wide and the
    // first stroke runs from (6, 6) to (28, 28).
    const qreal unit = qMin(rect.width(), rect.height()) / 17.0;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->translate(rect.topLeft());
    p->setPen(QPen(QColor(64, 64, 64), 2.5 * unit, Qt::SolidLine, Qt::RoundCap));
    p->drawLine(QPointF(3, 3) * unit, QPointF(14, 14) * unit);
    p->drawLine(QPointF(14, 3) * unit, QPointF(3, 14) * unit);
    p->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap picture(size);
    // A new QPixmap has undefined content, so it is cleared before painting.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return picture;
  }
  QIconEngine* clone() const override { return new CrossEngine; }
};

}  // namespace

// The QIcon takes ownership of the engine.
QIcon ClosePicture() { return QIcon(new CrossEngine); }

}  // namespace vlx::companions
