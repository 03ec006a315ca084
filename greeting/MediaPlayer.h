#pragma once
// mp3, the greeting's media player: the sound module's player (Qt
// Multimedia on the desktop's sound server), driven with the media
// player's modes. Positions and the length are milliseconds.
#include <QObject>
#include <QString>
#include <memory>

#include "greeting/GreetingMedia.h"
#include "greeting/Sound.h"

namespace vlx::greeting {

class MediaPlayer : public QObject, private RecordingBackend, private SoundEvents {
  Q_OBJECT
public:
  explicit MediaPlayer(QObject* parent = nullptr);
  ~MediaPlayer() override;

  // Opens the file, standing at its start. The sound module is opened on
  // the first: a book without an audio greeting never loads it.
  void Open(const QString& path);
  void Play() { recording_.Play(); }
  void Pause() { recording_.Pause(); }
  void Stop() { recording_.Stop(); }
  int Position() const { return recording_.Position(); }
  void SetPosition(int ms) { recording_.Seek(ms); }
  // 0 until the backend knows it (lengthChanged).
  int Length() const { return recording_.Length(); }
  Recording::Mode Mode() const { return recording_.mode(); }
  // Whether the desktop has a sound output to play on; without one the
  // recording plays unheard.
  bool HasSoundOutput() const;

  GreetingMedia& media() { return recording_; }
  // The sound's QMediaPlayer; nullptr until a file was opened.
  QObject* player() const { return sound_ ? sound_->Player() : nullptr; }

signals:
  void lengthChanged(int ms);
  // The backend's own message, once for an opening: the recording is then
  // closed.
  void failed(const QString& message);
  // The sound module could not be opened (why: the dynamic linker's
  // words): the recording stays closed.
  void unplayable(const QString& why);

private:
  void BackendPlay() override;
  void BackendPause() override;
  void BackendSeek(int64_t ms) override;
  int64_t BackendPosition() const override;
  void BackendReload() override;
  void SoundLength(int64_t ms) override;
  void SoundLoaded() override;
  void SoundEnded() override;
  void SoundFailed(const QString& message) override;
  void Loaded();

  Recording recording_;
  std::unique_ptr<Sound> sound_;
  QString path_;
  // Where the recording stands while it does not play.
  int64_t held_ = 0;
  bool starting_ = false;  // loaded anew, to play once it is ready
  bool playing_ = false;
  bool failed_ = false;
};

}  // namespace vlx::greeting
