/*
 * Lays out child widgets by cutting strips off a shrinking rectangle. Each pass starts from the
 * parent's rectangle less the margins, lets the edge children take their strips in the order
 * added, and gives the client child the remainder. An event filter on the edge children starts a
 * new pass when one is resized, and placing_ keeps a pass from starting another through its own
 * resizes.
 */
#include "mainwin/AlignLayout.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>
#include <QWidgetItem>

namespace vlx {

AlignLayout::AlignLayout(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSizeConstraint(QLayout::SetNoConstraint);
}

// The entries are freed here because QLayout's destructor can no longer reach this class's takeAt.
// Deleting a QWidgetItem leaves its widget alone.
AlignLayout::~AlignLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

// The widget is not reparented, so it should already be a child of the layout's parent. Only edge
// children are watched, since the client's size is a result of the pass.
void AlignLayout::add(QWidget* w, Align align) {
  entries_.append({new QWidgetItem(w), align, false});
  if (align != Align::None && align != Align::Client) w->installEventFilter(this);
  invalidate();
}

void AlignLayout::addAutoSize(QWidget* w) {
  entries_.append({new QWidgetItem(w), Align::None, true});
  invalidate();
}

void AlignLayout::addItem(QLayoutItem* item) { entries_.append({item, Align::None, false}); }

QLayoutItem* AlignLayout::itemAt(int index) const {
  return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

// The caller takes ownership of the item. An index out of range gives null, which is also what
// ends the destructor's loop.
QLayoutItem* AlignLayout::takeAt(int index) {
  if (index < 0 || index >= entries_.size()) return nullptr;
  QLayoutItem* item = entries_.takeAt(index).item;
  if (QWidget* w = item->widget()) w->removeEventFilter(this);
  return item;
}

int AlignLayout::count() const { return int(entries_.size()); }

QSize AlignLayout::sizeHint() const {
  return parentWidget() ? parentWidget()->size() : QSize(0, 0);
}

QSize AlignLayout::minimumSize() const { return QSize(0, 0); }

void AlignLayout::apply() {
  if (QWidget* w = parentWidget()) setGeometry(w->rect());
}

void AlignLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  if (placing_) return;
  placing_ = true;
  const QMargins m = contentsMargins();
  QRect area = rect.marginsRemoved(m);
  for (const Entry& e : entries_) {
    QWidget* w = e.item->widget();
    if (!w) continue;
    switch (e.align) {
      case Align::Top: {
        const int h = w->height();
        w->setGeometry(area.left(), area.top(), area.width(), h);
        area.setTop(area.top() + h);
        break;
      }
      case Align::Bottom: {
        const int h = w->height();
        // QRect::bottom() is the last row inside, hence the + 1. With rows 0 to 599 and a height
        // of 99, the child starts at 501 and the area then ends at 500.
        w->setGeometry(area.left(), area.bottom() + 1 - h, area.width(), h);
        area.setBottom(area.bottom() - h);
        break;
      }
      case Align::Left: {
        const int wd = w->width();
        // Top and bottom children may already have used up more than the whole height, so it is
        // held at 0 or more.
        w->setGeometry(area.left(), area.top(), wd, qMax(0, area.height()));
        area.setLeft(area.left() + wd);
        break;
      }
      case Align::Client:
        break;
      case Align::None:
        if (e.autoSize) w->setGeometry(QRect(w->pos(), w->sizeHint()));
        break;
    }
  }
  // The client child takes what the aligned ones left.
  for (const Entry& e : entries_) {
    // A second loop makes the client last wherever it was added. If nothing is left, it shrinks to
    // zero size instead of getting a negative one.
    if (e.align == Align::Client && e.item->widget())
      e.item->widget()->setGeometry(area.isValid() ? area : QRect(area.topLeft(), QSize(0, 0)));
  }
  placing_ = false;
}

bool AlignLayout::eventFilter(QObject* watched, QEvent* event) {
  // A panel given a new height (or width) moves its neighbours at once.
  if (event->type() == QEvent::Resize && !placing_) {
    auto* re = static_cast<QResizeEvent*>(event);
    if (re->size() != re->oldSize()) apply();
  }
  return QLayout::eventFilter(watched, event);
}

}  // namespace vlx
