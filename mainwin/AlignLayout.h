#pragma once
// Places a widget's children the way the original forms do: by alignment.
// Top and bottom children span the full width at their own height, left
// children run between them at their own width, the client child fills the
// rest. Unaligned children keep their place; auto-size ones (labels) take
// their size hint there. Changing an aligned child's height or width
// realigns at once, as on the original platform.
#include <QLayout>
#include <QList>

namespace vlx {

class AlignLayout : public QLayout {
  Q_OBJECT
public:
  enum class Align { None, Top, Bottom, Left, Client };

  explicit AlignLayout(QWidget* parent);
  ~AlignLayout() override;

  // Children are placed in the order added, as alignment order decides
  // which one gets the edge first.
  void add(QWidget* w, Align align);
  void addAutoSize(QWidget* w);  // Align::None, size from the size hint

  // Places the children now (a hidden window does not lay itself out).
  void apply();

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct Entry {
    QLayoutItem* item;
    Align align;
    bool autoSize;
  };
  QList<Entry> entries_;
  bool placing_ = false;
};

}  // namespace vlx
