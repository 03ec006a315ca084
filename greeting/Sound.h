#pragma once
// The recording's sound, as the reader and its sound module share it. The
// module (greeting/SoundModule.cpp) is Qt Multimedia's side: it is built
// apart, carried inside the reader and opened at the first audio greeting,
// so that Qt Multimedia and the sound server's libraries are not loaded
// with every start. Only virtual calls cross; neither side looks up the
// other's symbols but the module's one maker.
#include <QString>
#include <cstdint>

class QObject;

namespace vlx::greeting {

// What the sound tells, on the GUI thread.
class SoundEvents {
public:
  virtual void SoundLength(int64_t ms) = 0;
  // Loaded: it can seek and play.
  virtual void SoundLoaded() = 0;
  virtual void SoundEnded() = 0;
  // The backend's own message; one failure may come as several.
  virtual void SoundFailed(const QString& message) = 0;

protected:
  ~SoundEvents() = default;
};

class Sound {
public:
  virtual ~Sound() = default;
  // Loads the file. Again: loads it anew, at its start, and quietly (the
  // length and status of the same file are not told again).
  virtual void Load(const QString& path, bool again) = 0;
  virtual int64_t Length() const = 0;
  virtual int64_t Position() const = 0;
  virtual void SetPosition(int64_t ms) = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  // Whether the desktop has a sound output to play on.
  virtual bool HasOutput() const = 0;
  // The backend's player object (a QMediaPlayer), for those who watch it.
  virtual QObject* Player() = 0;
};

// The module's maker: a new sound telling events (which outlives it).
using MakeSoundCall = Sound*(SoundEvents* events);
inline constexpr char kMakeSoundName[] = "vlx_make_sound";

}  // namespace vlx::greeting
