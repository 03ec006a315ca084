#pragma once
// The two players of the greeting as the window drives them, without Qt:
// the recording with the media player's modes, and the movie whose frame
// follows its playing time. Each sits on a small backend (QMediaPlayer,
// Ruffle in a web view) that the shell provides.
#include <cstdint>
#include <functional>
#include <utility>

namespace vlx::greeting {

// What the position bar drives. Positions are frames for the movie and
// milliseconds for the recording.
class GreetingMedia {
public:
  virtual ~GreetingMedia() = default;
  virtual void Play() = 0;
  // The pause button: the movie stops at its frame; the recording pauses,
  // or resumes when it is paused.
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  // False when the media cannot go there (the movie only goes back to its
  // start); nothing changes then.
  virtual bool Seek(int position) = 0;
  virtual int Position() const = 0;
};

// The frame shown after playedMs of playing: the movie loops, as the Flash
// control plays it; 0 while the count or the rate is unknown.
int FrameAt(int64_t playedMs, double frameRate, int totalFrames);

// --- The recording -------------------------------------------------------

class RecordingBackend {
public:
  virtual ~RecordingBackend() = default;
  virtual void BackendPlay() = 0;
  virtual void BackendPause() = 0;  // holds the position
  virtual void BackendSeek(int64_t ms) = 0;
  virtual int64_t BackendPosition() const = 0;
  // Loads the recording again, at its start, once the backend has played
  // to its end: a seek after the end does not always bring the sound back.
  virtual void BackendReload() = 0;
};

// The media player's modes and operations over the backend: Stop holds the
// position, Pause toggles, Play at the end starts from the beginning.
class Recording : public GreetingMedia {
public:
  enum class Mode { NotOpen, Stopped, Playing, Paused };

  explicit Recording(RecordingBackend& backend) : backend_(backend) {}

  // The file is open; the recording stands at its start.
  void Opened();
  // The length became known (or changed).
  void SetLength(int64_t ms) { length_ = ms < 0 ? 0 : ms; }
  // The backend played to the end: the position stays there, stopped.
  void EndReached();
  // The backend failed on the file: nothing plays until it is opened again.
  void Closed();

  Mode mode() const { return mode_; }
  int Length() const;

  void Play() override;
  void Pause() override;
  void Stop() override;
  bool Seek(int position) override;
  int Position() const override;

private:
  RecordingBackend& backend_;
  Mode mode_ = Mode::NotOpen;
  int64_t length_ = 0;
  bool atEnd_ = false;
};

// --- The movie -----------------------------------------------------------

class MovieBackend {
public:
  virtual ~MovieBackend() = default;
  virtual void MoviePlay() = 0;
  virtual void MovieStop() = 0;
  // Loads the movie again, stopped at its first frame.
  virtual void MovieReload() = 0;
};

// The Flash control's operations over a player that can play, stop and load
// again but cannot seek: the current frame is counted from the playing time
// and the frame rate, and going to frame 0 loads the movie again.
class Movie : public GreetingMedia {
public:
  // now: a monotonic clock in milliseconds.
  Movie(MovieBackend& backend, std::function<int64_t()> now)
      : backend_(backend), now_(std::move(now)) {}

  // The movie's header arrived.
  void SetMetadata(int totalFrames, double frameRate);
  int TotalFrames() const { return totalFrames_; }
  double FrameRate() const { return frameRate_; }
  bool IsPlaying() const { return playing_; }
  int CurrentFrame() const;
  // Frame 0 (the movie's start), and the frame the movie is at, can be
  // reached; no other.
  bool GotoFrame(int frame);
  // The movie was set anew: stopped at its first frame.
  void Restarted();
  // The player failed on the movie: it stands still until the movie is set
  // anew.
  void Failed();

  void Play() override;
  void Pause() override { Stop(); }
  void Stop() override;
  bool Seek(int position) override { return GotoFrame(position); }
  int Position() const override { return CurrentFrame(); }

private:
  int64_t PlayedMs() const;

  MovieBackend& backend_;
  std::function<int64_t()> now_;
  int totalFrames_ = 0;
  double frameRate_ = 0;
  bool playing_ = false;
  bool failed_ = false;
  int64_t playedMs_ = 0;  // before the current run
  int64_t runStart_ = 0;  // when the current run began
};

}  // namespace vlx::greeting
