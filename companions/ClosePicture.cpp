#include "companions/ClosePicture.h"

#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace vlx::companions {

QIcon ClosePicture() {
  QPixmap picture(17, 17);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(64, 64, 64), 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(3, 3), QPointF(14, 14));
  p.drawLine(QPointF(14, 3), QPointF(3, 14));
  p.end();
  return QIcon(picture);
}

}  // namespace vlx::companions
