#pragma once
// What the reader's windows share in look and feel: colours from the book's
// colour strings, the design properties of the form descriptions, the
// fade-in of the small windows and their drag by panels and labels.
#include <QColor>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>

class QAbstractButton;
class QLabel;
class QStyle;
class QWidget;

namespace vlx::desktop {

// A colour string of the book settings; raises ConvertError when it is
// neither a colour name nor an integer.
QColor ColorOf(const std::string& colorString);

void SetFontColor(QWidget* w, const QColor& color);
void SetBackColor(QWidget* w, const QColor& color);

// Applies the dynamic properties the .ui files carry to the widget and its
// children: fontPx (font height in pixels), fontColor, backColor. Every
// label shows its text as it is: the book's and the reader's texts may hold
// anything that looks like markup. Flat buttons get FlatButtonStyle() and
// act on Enter; those that take focus are reached with Tab.
// svgPicture: the label's picture (DrawnPicture).
void ApplyDesignProperties(QWidget* root);

// A picture drawn from its SVG source for a screen of the pixel ratio, size
// in the window's (logical) pixels; the .ui files name a label's picture in
// its svgPicture property, which ApplyDesignProperties draws.
QPixmap DrawnPicture(const QString& svg, const QSize& size, qreal devicePixelRatio);

// A picture of the book's at its own (logical) size on a screen of the
// pixel ratio: scaled smoothly beforehand, not by the painter pixel by pixel.
QPixmap SmoothPicture(const QImage& image, qreal devicePixelRatio);

// A hint that shows the text as it is.
void SetPlainToolTip(QWidget* w, const QString& text);

// Shows the text on the label, cut with an ellipsis when it is wider than
// width, and then whole in the label's hint.
void SetFittedText(QLabel* label, const QString& text, int width);

// The style of the flat (auto-raise) buttons of every window: under the
// mouse a flat button keeps its colours and caption and shows a raised edge,
// pressed a sunken one, as the design's flat speed buttons do. With the
// keyboard's focus it shows a one-pixel frame in its caption's colour
// instead of the platform's mark, which ignores the book's colours.
QStyle* FlatButtonStyle();

// Keyboard use of a window's controls. A button acts on Enter as on Space.
void ActOnEnter(QAbstractButton* button);
// The widget shows the keyboard's focus with a one-pixel frame in its font
// colour (its panel's, unless set), drawn over what the widget draws.
void ShowFocusFrame(QWidget* w);
// A label that acts as a button: reachable with Tab, framed while focused,
// acting on Enter and Space as on a click.
void MakeLabelButton(QLabel* label, std::function<void()> act);
// The colour of the focus frame of w.
QColor FocusFrameColor(const QWidget* w);

// The application's title, which message boxes carry (the book's title once
// the main window shows). Kept apart from Qt's display name, which Qt would
// add to every window's title.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// Minimises every visible window of the reader, as the application's
// Minimize does.
void MinimiseAllWindows();

// The reader's windows come back together: once the main window is restored
// from its minimised state (by a task bar, say), every window of the reader
// minimised with it is shown again over it, so that a modal window never
// blocks the main window out of sight. Window managers do the same for the
// companion windows, which are transient for the main window; this holds
// where one does not.
void KeepWindowsTogether(QWidget* mainWindow);

// Moves the window to wanted (its top-left corner) where it fits inside the
// free area of the screen there, else as near as fits (PlaceInside).
void PlaceWindow(QWidget* window, const QPoint& wanted);

// The alpha after one fade-in tick: 15 more, at most 255 (opaque after 17).
constexpr int NextFadeAlpha(int alpha) { return std::min(alpha + 15, 255); }

// The display is a Wayland compositor's (Qt's wayland platforms).
bool OnWayland();
// Whether the display's platform can make a window translucent.
bool PlatformSetsWindowOpacity();

// The fade-in of a small window: a 5 ms timer from creation to the end of the
// program raises the alpha by 15 each tick; Restart() (every show) sets it
// to 0. Where the platform sets no window opacity the window shows at once.
class FadeIn : public QObject {
  Q_OBJECT
public:
  explicit FadeIn(QWidget* window);
  void Restart();
  int alpha() const { return alpha_; }
  QTimer* timer() { return &timer_; }  // Timer1 of the window

private:
  void Tick();
  QWidget* window_;
  QTimer timer_;
  int alpha_ = 255;
};

// A mouse-down with any button on one of the widgets moves the window, as a
// drag of its title bar would, until the button is released.
class WindowDrag : public QObject {
  Q_OBJECT
public:
  WindowDrag(QWidget* window, const QList<QWidget*>& handles);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* window_;
  bool dragging_ = false;
  QPoint grab_;  // the pointer's place in the window when pressed
};

}  // namespace vlx::desktop
