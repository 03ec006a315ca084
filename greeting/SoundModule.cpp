// The reader's sound module: the recording through Qt Multimedia, on the
// desktop's sound server (GStreamer: PulseAudio or PipeWire).
#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QSignalBlocker>
#include <QUrl>

#include "greeting/Sound.h"

namespace {

using vlx::greeting::SoundEvents;

// Passes the player's signals on to a SoundEvents object and turns the Sound calls into player
// calls. The events object is held by reference, not owned, and must outlive this one.
class QtSound final : public vlx::greeting::Sound {
public:
  explicit QtSound(SoundEvents& events) : events_(events) {
    player_.setAudioOutput(&output_);
    QObject::connect(&player_, &QMediaPlayer::durationChanged, &player_,
                     [this](qint64 ms) { events_.SoundLength(ms); });
    QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &player_, [this](QMediaPlayer::MediaStatus s) {
      // Qt tells that the file can seek right after this status.
      if (s == QMediaPlayer::LoadedMedia) events_.SoundLoaded();
      if (s == QMediaPlayer::EndOfMedia) events_.SoundEnded();
    });
    QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_,
                     [this](QMediaPlayer::Error, const QString& message) { events_.SoundFailed(message); });
  }
  ~QtSound() override { player_.stop(); }

  void Load(const QString& path, bool again) override {
    // On a repeated load the player's signals are blocked until Load returns, so the brief empty
    // source is not reported to the events object. With a null pointer the blocker does nothing.
    const QSignalBlocker quiet(again ? &player_ : nullptr);
    // Setting the URL the player already has would not load it again, so the source is emptied
    // first.
    if (again) player_.setSource(QUrl());
    player_.setSource(QUrl::fromLocalFile(path));
  }
  int64_t Length() const override { return player_.duration(); }
  int64_t Position() const override { return player_.position(); }
  void SetPosition(int64_t ms) override { player_.setPosition(ms); }
  void Play() override { player_.play(); }
  void Pause() override { player_.pause(); }
  void Stop() override { player_.stop(); }
  // A null device means that the output has no audio device to play on.
  bool HasOutput() const override { return !output_.device().isNull(); }
  QObject* Player() override { return &player_; }

private:
  SoundEvents& events_;
  QAudioOutput output_;
  QMediaPlayer player_;  // after its output: goes first
};

}  // namespace

// C linkage and default visibility keep the name plain and exported, so it can be looked up in the
// built module. The caller owns the returned object, and events must not be null.
extern "C" __attribute__((visibility("default"))) vlx::greeting::Sound* vlx_make_sound(SoundEvents* events) {
  return new QtSound(*events);
}
