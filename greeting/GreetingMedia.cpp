/*
 * Keeps the playing state of a recording and of a movie and turns requests into backend calls. The
 * recording ignores Play, Pause and Seek until Opened, and takes its position from the backend
 * except at the end, where the stored length stands in. The movie has no position to ask for:
 * clock time between Play and Stop is summed, and FrameAt turns the sum into a frame.
 */
#include "greeting/GreetingMedia.h"

#include <cmath>

namespace vlx::greeting {

int FrameAt(int64_t playedMs, double frameRate, int totalFrames) {
  // Written as a negation so that a NaN rate also gives 0.
  if (totalFrames <= 0 || !(frameRate > 0) || playedMs <= 0) return 0;
  // At 12 frames a second 2500 ms makes 30 frames, which is frame 10 of a 20-frame movie.
  const double shown = std::floor(double(playedMs) * frameRate / 1000.0);
  return int(std::fmod(shown, double(totalFrames)));
}

// --- The recording -------------------------------------------------------

void Recording::Opened() {
  mode_ = Mode::Stopped;
  atEnd_ = false;
}

void Recording::EndReached() {
  if (mode_ == Mode::NotOpen) return;
  mode_ = Mode::Stopped;
  atEnd_ = true;
}

void Recording::Closed() {
  mode_ = Mode::NotOpen;
  atEnd_ = false;
}

int Recording::Length() const { return int(length_); }

void Recording::Play() {
  if (mode_ == Mode::NotOpen) return;
  // An unknown length is 0, which any position reaches, so without the length test each resume
  // would jump to the start.
  if (atEnd_)
    backend_.BackendReload();
  else if (length_ > 0 && Position() >= length_)
    backend_.BackendSeek(0);
  atEnd_ = false;
  backend_.BackendPlay();
  mode_ = Mode::Playing;
}

void Recording::Pause() {
  switch (mode_) {
    case Mode::Playing:
      backend_.BackendPause();
      mode_ = Mode::Paused;
      break;
    case Mode::Paused:
      backend_.BackendPlay();
      mode_ = Mode::Playing;
      break;
    case Mode::NotOpen:
    case Mode::Stopped:
      break;
  }
}

void Recording::Stop() {
  if (mode_ == Mode::Playing || mode_ == Mode::Paused) backend_.BackendPause();
  // atEnd_ stays set, so Play after a Stop at the end still reloads.
  if (mode_ != Mode::NotOpen) mode_ = Mode::Stopped;
}

bool Recording::Seek(int position) {
  if (mode_ == Mode::NotOpen) return false;
  backend_.BackendSeek(position < 0 ? 0 : position);
  atEnd_ = false;
  return true;
}

int Recording::Position() const {
  if (mode_ == Mode::NotOpen) return 0;
  if (atEnd_) return int(length_);
  const int64_t p = backend_.BackendPosition();
  return int(p < 0 ? 0 : p);
}

// --- The movie -----------------------------------------------------------

void Movie::SetMetadata(int totalFrames, double frameRate) {
  totalFrames_ = totalFrames < 0 ? 0 : totalFrames;
  frameRate_ = frameRate > 0 ? frameRate : 0;
}

int64_t Movie::PlayedMs() const { return playedMs_ + (playing_ ? now_() - runStart_ : 0); }

int Movie::CurrentFrame() const { return FrameAt(PlayedMs(), frameRate_, totalFrames_); }

void Movie::Restarted() {
  playing_ = false;
  failed_ = false;
  playedMs_ = 0;
}

void Movie::Failed() {
  Stop();
  failed_ = true;
}

void Movie::Play() {
  if (playing_ || failed_) return;
  runStart_ = now_();
  playing_ = true;
  backend_.MoviePlay();
}

void Movie::Stop() {
  if (playing_) {
    // Banks the finished run; the next Play sets a new runStart_, so time spent stopped is not
    // counted.
    playedMs_ += now_() - runStart_;
    playing_ = false;
  }
  backend_.MovieStop();
}

bool Movie::GotoFrame(int frame) {
  // Frame 0 is the movie's start, not a loop's: a movie that has played
  // since it was loaded loads again, even when the count of its frames
  // comes round to 0.
  if (frame == 0 && !playing_ && PlayedMs() == 0) return true;
  if (frame != 0) return frame == CurrentFrame();
  if (failed_) return false;
  const bool wasPlaying = playing_;
  backend_.MovieReload();
  // Clears playing_, without which the Play below would return at once; hence the copy in
  // wasPlaying.
  Restarted();
  if (wasPlaying) Play();
  return true;
}

}  // namespace vlx::greeting
