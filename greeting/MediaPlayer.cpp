#include "greeting/MediaPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QSignalBlocker>
#include <QUrl>

namespace vlx::greeting {

// Qt's pipeline runs on the system clock, and the sound server's stream
// keeps time from when it was made ready: one that waited (the window open
// a while, a stop, a seek while paused) plays late, skips its beginning or
// stays silent. So the recording plays only from a load made for that
// start: while it does not play, the position is only held here, and every
// start loads the file anew, goes to that position and plays.

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent), recording_(*this) {
  setObjectName(QStringLiteral("mp3"));
}

MediaPlayer::~MediaPlayer() {
  if (player_) player_->stop();
}

void MediaPlayer::Open(const QString& path) {
  if (!player_) {
    // Made on first use: a book without an audio greeting never starts the
    // multimedia back end.
    output_ = std::make_unique<QAudioOutput>();
    player_ = std::make_unique<QMediaPlayer>();
    player_->setAudioOutput(output_.get());
    connect(player_.get(), &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
      recording_.SetLength(ms);
      emit lengthChanged(recording_.Length());
    });
    connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
      // Qt tells that the file can seek right after this status: the start
      // goes on once that is told.
      if (s == QMediaPlayer::LoadedMedia && starting_) QMetaObject::invokeMethod(this, &MediaPlayer::Loaded, Qt::QueuedConnection);
      if (s == QMediaPlayer::EndOfMedia && playing_) {
        playing_ = false;
        held_ = recording_.Length();
        recording_.EndReached();
      }
    });
    connect(player_.get(), &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& message) {
      // One failure often comes as several messages at once.
      if (failed_) return;
      failed_ = true;
      starting_ = playing_ = false;
      recording_.Closed();
      emit failed(message);
    });
  }
  path_ = path;
  held_ = 0;
  starting_ = playing_ = failed_ = false;
  player_->setSource(QUrl::fromLocalFile(path));
  recording_.SetLength(player_->duration());
  recording_.Opened();
}

bool MediaPlayer::HasSoundOutput() const { return output_ && !output_->device().isNull(); }

void MediaPlayer::Load() {
  // Quietly: the length and the status of the same file come back anew.
  const QSignalBlocker quiet(player_.get());
  player_->setSource(QUrl());
  player_->setSource(QUrl::fromLocalFile(path_));
}

void MediaPlayer::Loaded() {
  if (!starting_) return;  // paused or stopped meanwhile
  starting_ = false;
  playing_ = true;
  if (held_ > 0) player_->setPosition(held_);
  player_->play();
}

void MediaPlayer::BackendPlay() {
  if (playing_ || starting_) return;
  starting_ = true;
  Load();
}

void MediaPlayer::BackendPause() {
  if (playing_) {
    held_ = player_->position();
    player_->pause();
  }
  starting_ = playing_ = false;
}

void MediaPlayer::BackendSeek(int64_t ms) {
  held_ = ms;
  if (playing_) player_->setPosition(ms);
}

int64_t MediaPlayer::BackendPosition() const { return playing_ ? player_->position() : held_; }

// Every start loads the file anew; a rewind is all that is left to do.
void MediaPlayer::BackendReload() { held_ = 0; }

}  // namespace vlx::greeting
