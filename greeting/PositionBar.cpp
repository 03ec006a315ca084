#include "greeting/PositionBar.h"

#include <algorithm>

namespace vlx::greeting {

void PositionBar::SetPosition(int position) {
  position = std::clamp(position, 0, maximum_);
  if (position == position_) return;
  position_ = position;
  Changed();
  if (attached_) trbarChange();
}

void PositionBar::SetMaximum(int maximum) {
  maximum_ = std::max(maximum, 0);
  if (position_ > maximum_) {
    SetPosition(maximum_);
    return;
  }
  Changed();
}

void PositionBar::trbarChange() {
  // A place the media cannot go to (a frame of the movie other than its
  // first): the bar goes back to where the media is.
  if (!media_.Seek(position_)) {
    position_ = std::clamp(media_.Position(), 0, maximum_);
    Changed();
  }
}

void PositionBar::playbutClick() {
  attached_ = false;
  timerEnabled_ = true;
  Changed();
  media_.Play();
}

void PositionBar::pausebutClick() {
  media_.Pause();
  timerEnabled_ = false;
  attached_ = true;
  Changed();
}

void PositionBar::stopbutClick() {
  timerEnabled_ = false;
  attached_ = true;
  Changed();
  media_.Stop();
  SetPosition(0);
  media_.Seek(0);
}

void PositionBar::Timer1Timer() {
  attached_ = false;
  SetPosition(media_.Position());
}

}  // namespace vlx::greeting
