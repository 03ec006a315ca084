#include "greeting/MediaPlayer.h"

#include <string>

#include "storage/LateLibrary.h"

// The sound module's bytes, put into the program where it is built.
extern "C" const unsigned char vlx_sound_module[];
extern "C" const unsigned char vlx_sound_module_end[];

namespace vlx::greeting {

namespace {

Sound* MakeSound(SoundEvents* events, std::string* why) {
  const size_t size = size_t(vlx_sound_module_end - vlx_sound_module);
  auto* make = reinterpret_cast<MakeSoundCall*>(
      storage::CarriedSymbol("vellumex-sound", vlx_sound_module, size, kMakeSoundName, why));
  return make ? make(events) : nullptr;
}

}  // namespace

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
  if (sound_) sound_->Stop();
}

void MediaPlayer::Open(const QString& path) {
  path_ = path;
  held_ = 0;
  starting_ = playing_ = failed_ = false;
  if (!sound_) {
    std::string why;
    sound_.reset(MakeSound(this, &why));
    if (!sound_) {
      // Nothing to play it with (Qt Multimedia is not installed): the
      // recording stays closed, and the window says so.
      failed_ = true;
      recording_.Closed();
      emit unplayable(QString::fromStdString(why));
      return;
    }
  }
  sound_->Load(path, false);
  recording_.SetLength(sound_->Length());
  recording_.Opened();
}

bool MediaPlayer::HasSoundOutput() const { return sound_ && sound_->HasOutput(); }

void MediaPlayer::SoundLength(int64_t ms) {
  recording_.SetLength(ms);
  emit lengthChanged(recording_.Length());
}

void MediaPlayer::SoundLoaded() {
  if (starting_) QMetaObject::invokeMethod(this, &MediaPlayer::Loaded, Qt::QueuedConnection);
}

void MediaPlayer::SoundEnded() {
  if (!playing_) return;
  playing_ = false;
  held_ = recording_.Length();
  recording_.EndReached();
}

void MediaPlayer::SoundFailed(const QString& message) {
  // One failure often comes as several messages at once.
  if (failed_) return;
  failed_ = true;
  starting_ = playing_ = false;
  recording_.Closed();
  emit failed(message);
}

void MediaPlayer::Loaded() {
  if (!starting_) return;  // paused or stopped meanwhile
  starting_ = false;
  playing_ = true;
  if (held_ > 0) sound_->SetPosition(held_);
  sound_->Play();
}

void MediaPlayer::BackendPlay() {
  if (playing_ || starting_ || !sound_) return;
  starting_ = true;
  sound_->Load(path_, true);
}

void MediaPlayer::BackendPause() {
  if (playing_) {
    held_ = sound_->Position();
    sound_->Pause();
  }
  starting_ = playing_ = false;
}

void MediaPlayer::BackendSeek(int64_t ms) {
  held_ = ms;
  if (playing_) sound_->SetPosition(ms);
}

int64_t MediaPlayer::BackendPosition() const { return playing_ ? sound_->Position() : held_; }

// Every start loads the file anew; a rewind is all that is left to do.
void MediaPlayer::BackendReload() { held_ = 0; }

}  // namespace vlx::greeting
