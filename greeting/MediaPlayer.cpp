#include "greeting/MediaPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QSignalBlocker>
#include <QUrl>

namespace vlx::greeting {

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
      if (s == QMediaPlayer::EndOfMedia) recording_.EndReached();
    });
    connect(player_.get(), &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& message) { emit failed(message); });
  }
  player_->setSource(QUrl::fromLocalFile(path));
  recording_.SetLength(player_->duration());
  recording_.Opened();
}

void MediaPlayer::BackendPlay() { player_->play(); }
void MediaPlayer::BackendPause() { player_->pause(); }
void MediaPlayer::BackendSeek(int64_t ms) { player_->setPosition(ms); }
int64_t MediaPlayer::BackendPosition() const { return player_->position(); }

void MediaPlayer::BackendReload() {
  const QUrl source = player_->source();
  // Quietly: the length and the status of the same file come back anew.
  const QSignalBlocker quiet(player_.get());
  player_->setSource(QUrl());
  player_->setSource(source);
}

}  // namespace vlx::greeting
