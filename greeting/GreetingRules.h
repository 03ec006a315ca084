#pragma once
// The greeting window's rules without Qt: which kind of greeting a book
// carries, where its file comes from, and where every control sits once the
// window is laid out for that kind.
#include <string>
#include <string_view>
#include <vector>

#include "book/PackageNames.h"

namespace vlx::greeting {

enum class GreetingKind { None, Video, Audio };

// "Video" and "Audio", compared exactly (letter case counts); any other
// text is no kind, and the window then only shows its design.
GreetingKind KindOf(std::string_view kindMedia);

// The package stream of the kind; null for None.
const package::Stream* GreetingStream(GreetingKind kind);
// Its file's name in the unpack folder; empty for None.
std::string_view GreetingFileName(GreetingKind kind);

// The message shown when the package lacks the kind's stream (windows-1251);
// empty for None.
const std::string& MissingGreetingText(GreetingKind kind);

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height;
  }
};

// A control's place inside its parent and whether it shows.
struct ControlPlace {
  std::string_view name;
  Rect rect;
  bool visible = false;
};

// The window's size (its 2-pixel frame included) and its controls' places:
// Panel1 inside the frame, Panel2 across its top, and the controls the show
// sequence moves.
struct GreetingLayout {
  int width = 0, height = 0;
  std::vector<ControlPlace> controls;
  // Null when the layout has no control of that name.
  const ControlPlace* Find(std::string_view name) const;
  ControlPlace* Find(std::string_view name);
};

// The frame around Panel1, in the window's colour.
constexpr int kBorderWidth = 2;
// The design's position interval of the timer.
constexpr int kTimerIntervalMs = 59;
// The track bar's own range before the show sequence sets its maximum.
constexpr int kDesignBarMaximum = 10;

// The window as designed: a client area of 423 x 245.
GreetingLayout DesignLayout();
// The window after the first showing for the kind; the design for None.
GreetingLayout LayoutFor(GreetingKind kind);

}  // namespace vlx::greeting
