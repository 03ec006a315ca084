#pragma once
// The greeting's position bar with its timer, as the window's handlers
// drive them, without Qt. The bar's change handler is attached and
// detached at run time: while the greeting plays it is detached, so the
// timer's updates never seek, and moving the bar does not change what is
// heard or seen; after a pause or a stop it is attached again and a move
// of the bar seeks.
#include <algorithm>
#include <functional>

#include "greeting/GreetingMedia.h"
#include "greeting/GreetingRules.h"

namespace vlx::greeting {

class PositionBar {
public:
  explicit PositionBar(GreetingMedia& media) : media_(media) {}

  int position() const { return position_; }
  int maximum() const { return maximum_; }
  bool attached() const { return attached_; }
  bool timerEnabled() const { return timerEnabled_; }
  // The keys' steps: an arrow moves the bar by a hundredth of its length,
  // Page Up and Page Down by a tenth, at least one unit each. A key's move
  // is a move by the reader (SetPosition), as a drag is.
  int singleStep() const { return std::max(maximum_ / 100, 1); }
  int pageStep() const { return std::max(maximum_ / 10, 1); }

  // The track bar's own rules: a position is first brought into 0..maximum;
  // an assignment that changes the position runs the change handler when it
  // is attached. A move by the reader is such an assignment.
  void SetPosition(int position);
  void SetMaximum(int maximum);

  // The show sequence's last step.
  void Attach() { attached_ = true; }

  void playbutClick();
  void pausebutClick();
  void stopbutClick();
  void Timer1Timer();
  // The close button stops the media and leaves the timer as it was.
  void closebutClick() { media_.Stop(); }

  // Runs after every change of position, maximum or timer, so the window
  // can show them.
  std::function<void()> changed;

private:
  void trbarChange();
  void Changed() {
    if (changed) changed();
  }

  GreetingMedia& media_;
  int position_ = 0;
  int maximum_ = kDesignBarMaximum;
  bool attached_ = false;
  bool timerEnabled_ = false;
};

}  // namespace vlx::greeting
