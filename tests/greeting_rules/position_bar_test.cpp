// The position bar, its timer and its change handler over the two players,
// as state tables: each step is a press, a tick, a move of the bar by the
// reader or time passing, and what the bar and the media show after it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "greeting/GreetingMedia.h"
#include "greeting/PositionBar.h"

namespace vlx::greeting {
namespace {

enum class Act { Prepared, Play, Pause, Stop, Tick, Move, Pass, Close };

const char* Name(Act a) {
  switch (a) {
    case Act::Prepared: return "prepared";
    case Act::Play: return "play";
    case Act::Pause: return "pause";
    case Act::Stop: return "stop";
    case Act::Tick: return "tick";
    case Act::Move: return "move";
    case Act::Pass: return "pass";
    case Act::Close: return "close";
  }
  return "?";
}

// A sound player standing in for QMediaPlayer: its position runs while it
// plays and stops at the end, which it reports.
class FakeSound : public RecordingBackend {
public:
  void BackendPlay() override { playing = true; }
  void BackendPause() override { playing = false; }
  void BackendSeek(int64_t ms) override {
    position = ms;
    ++seeks;
  }
  int64_t BackendPosition() const override { return position; }
  void BackendReload() override {
    position = 0;
    playing = false;
    ++reloads;
  }
  // Time passes; true when the recording ran to its end.
  bool Pass(int64_t ms, int64_t length) {
    if (!playing) return false;
    position += ms;
    if (position < length) return false;
    // Players differ: some rewind when they reach the end, some stay there.
    position = rewindsAtEnd ? 0 : length;
    playing = false;
    return true;
  }
  bool rewindsAtEnd = false;
  bool playing = false;
  int64_t position = 0;
  int seeks = 0;
  int reloads = 0;
};

using Mode = Recording::Mode;

struct SoundStep {
  Act act;
  int arg;  // the bar's new place (Move), milliseconds (Pass)
  // After the step:
  bool timer, attached;
  int bar;
  Mode mode;
  int heard;  // the player's position
};

void PrintTo(const SoundStep& s, std::ostream* os) { *os << Name(s.act) << "(" << s.arg << ")"; }

constexpr int kLength = 10000;

// Play, pause twice, stop, the bar moved while playing and while paused,
// play at the end, close while playing.
const SoundStep kSoundSteps[] = {
    // act          arg   timer  attached  bar   mode            heard
    {Act::Prepared, 0,    false, true,     0,    Mode::Stopped,  0},
    {Act::Play,     0,    true,  false,    0,    Mode::Playing,  0},
    {Act::Pass,     1000, true,  false,    0,    Mode::Playing,  1000},
    {Act::Tick,     0,    true,  false,    1000, Mode::Playing,  1000},
    // Moving the bar while it plays does not seek; the next tick puts it back.
    {Act::Move,     6000, true,  false,    6000, Mode::Playing,  1000},
    {Act::Tick,     0,    true,  false,    1000, Mode::Playing,  1000},
    {Act::Pause,    0,    false, true,     1000, Mode::Paused,   1000},
    {Act::Pass,     500,  false, true,     1000, Mode::Paused,   1000},
    // The second pause resumes; the bar stands still until the next press.
    {Act::Pause,    0,    false, true,     1000, Mode::Playing,  1000},
    {Act::Pass,     500,  false, true,     1000, Mode::Playing,  1500},
    {Act::Pause,    0,    false, true,     1000, Mode::Paused,   1500},
    // Moving the bar while paused chooses where play goes on.
    {Act::Move,     3000, false, true,     3000, Mode::Paused,   3000},
    {Act::Move,     99999, false, true,    kLength, Mode::Paused, kLength},
    {Act::Move,     3000, false, true,     3000, Mode::Paused,   3000},
    {Act::Play,     0,    true,  false,    3000, Mode::Playing,  3000},
    {Act::Pass,     1000, true,  false,    3000, Mode::Playing,  4000},
    {Act::Tick,     0,    true,  false,    4000, Mode::Playing,  4000},
    // Stop puts the bar and the media at 0; play then starts from the beginning.
    {Act::Stop,     0,    false, true,     0,    Mode::Stopped,  0},
    {Act::Play,     0,    true,  false,    0,    Mode::Playing,  0},
    {Act::Pass,     500,  true,  false,    0,    Mode::Playing,  500},
    {Act::Tick,     0,    true,  false,    500,  Mode::Playing,  500},
    // To the end: the position stays at the length, and play starts again.
    {Act::Pass,     9800, true,  false,    500,  Mode::Stopped,  kLength},
    {Act::Tick,     0,    true,  false,    kLength, Mode::Stopped, kLength},
    {Act::Play,     0,    true,  false,    kLength, Mode::Playing, 0},
    {Act::Pass,     200,  true,  false,    kLength, Mode::Playing, 200},
    {Act::Tick,     0,    true,  false,    200,  Mode::Playing,  200},
    // Close stops the media where it is and leaves the timer running.
    {Act::Pass,     300,  true,  false,    200,  Mode::Playing,  500},
    {Act::Close,    0,    true,  false,    200,  Mode::Stopped,  500},
    {Act::Tick,     0,    true,  false,    500,  Mode::Stopped,  500},
    {Act::Pass,     300,  true,  false,    500,  Mode::Stopped,  500},
    {Act::Tick,     0,    true,  false,    500,  Mode::Stopped,  500},
    // A pause after the close does nothing to a stopped player.
    {Act::Pause,    0,    false, true,     500,  Mode::Stopped,  500},
};

class PositionBarOverRecording : public ::testing::TestWithParam<bool> {};

TEST_P(PositionBarOverRecording, FollowsTheStateTable) {
  FakeSound sound;
  sound.rewindsAtEnd = GetParam();
  Recording recording(sound);
  PositionBar bar(recording);
  int changes = 0;
  bar.changed = [&] { ++changes; };
  for (const SoundStep& s : kSoundSteps) {
    SCOPED_TRACE(::testing::PrintToString(s));
    switch (s.act) {
      case Act::Prepared:
        recording.Opened();
        recording.Stop();
        recording.SetLength(kLength);
        bar.SetMaximum(recording.Length());
        bar.Attach();
        break;
      case Act::Play: bar.playbutClick(); break;
      case Act::Pause: bar.pausebutClick(); break;
      case Act::Stop: bar.stopbutClick(); break;
      case Act::Tick: bar.Timer1Timer(); break;
      case Act::Move: bar.SetPosition(s.arg); break;
      case Act::Pass:
        if (sound.Pass(s.arg, kLength)) recording.EndReached();
        break;
      case Act::Close: bar.closebutClick(); break;
    }
    EXPECT_EQ(bar.timerEnabled(), s.timer);
    EXPECT_EQ(bar.attached(), s.attached);
    EXPECT_EQ(bar.position(), s.bar);
    EXPECT_EQ(recording.mode(), s.mode);
    EXPECT_EQ(recording.Position(), s.heard);
    EXPECT_EQ(sound.playing, s.mode == Mode::Playing);
  }
  EXPECT_GT(changes, 0);
  EXPECT_EQ(sound.reloads, 1) << "play after the end loads the recording again";
}

INSTANTIATE_TEST_SUITE_P(EndOfMedia, PositionBarOverRecording, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Rewinds" : "Stays"; });

TEST(PositionBarLength, TheMaximumFollowsALengthThatArrivesLate) {
  FakeSound sound;
  Recording recording(sound);
  PositionBar bar(recording);
  recording.Opened();
  bar.SetMaximum(recording.Length());  // not known yet
  bar.Attach();
  EXPECT_EQ(bar.maximum(), 0);
  bar.SetPosition(500);
  EXPECT_EQ(bar.position(), 0);
  EXPECT_EQ(sound.seeks, 0) << "a position brought back into range is no change";
  recording.SetLength(kLength);
  bar.SetMaximum(recording.Length());
  bar.SetPosition(500);
  EXPECT_EQ(sound.position, 500);
  // A shorter length brings the bar back into range, which seeks.
  recording.SetLength(300);
  bar.SetMaximum(300);
  EXPECT_EQ(bar.position(), 300);
  EXPECT_EQ(sound.position, 300);
}

TEST(Recording, PlayAtTheEndOfTheBarSeeksToTheStartWithoutLoadingAgain) {
  FakeSound sound;
  Recording recording(sound);
  recording.Opened();
  recording.SetLength(kLength);
  EXPECT_TRUE(recording.Seek(kLength));
  recording.Play();
  EXPECT_EQ(sound.position, 0);
  EXPECT_EQ(sound.reloads, 0) << "only a backend that ran to its end is loaded again";
  EXPECT_TRUE(sound.playing);
}

TEST(Recording, DoesNothingBeforeItIsOpen) {
  FakeSound sound;
  Recording recording(sound);
  recording.Play();
  recording.Pause();
  recording.Stop();
  EXPECT_FALSE(recording.Seek(100));
  EXPECT_EQ(recording.mode(), Mode::NotOpen);
  EXPECT_FALSE(sound.playing);
  EXPECT_EQ(sound.seeks, 0);
}

TEST(Recording, ABackendThatFailedPlaysNothingUntilOpenedAgain) {
  FakeSound sound;
  Recording recording(sound);
  recording.Opened();
  recording.SetLength(kLength);
  recording.Play();
  recording.Closed();
  sound.playing = false;
  EXPECT_EQ(recording.mode(), Mode::NotOpen);
  for (int i = 0; i < 2; ++i) {
    recording.Play();
    recording.Pause();
  }
  EXPECT_FALSE(recording.Seek(100));
  EXPECT_FALSE(sound.playing);
  EXPECT_EQ(recording.Position(), 0);
  recording.Opened();
  recording.Play();
  EXPECT_TRUE(sound.playing);
}

// --- The movie -----------------------------------------------------------

class FakeMovie : public MovieBackend {
public:
  void MoviePlay() override { playing = true; }
  void MovieStop() override { playing = false; }
  void MovieReload() override {
    playing = false;
    ++reloads;
  }
  bool playing = false;
  int reloads = 0;
};

struct MovieStep {
  Act act;
  int arg;
  bool timer, attached;
  int bar;
  bool playing;
  int frame;
  int reloads;
};

void PrintTo(const MovieStep& s, std::ostream* os) { *os << Name(s.act) << "(" << s.arg << ")"; }

// 36 frames at 12 frames a second.
const MovieStep kMovieSteps[] = {
    // act          arg   timer  attached bar playing frame reloads
    {Act::Prepared, 0,    false, true,    0,  false,  0,    0},
    {Act::Play,     0,    true,  false,   0,  true,   0,    0},
    {Act::Pass,     1000, true,  false,   0,  true,   12,   0},
    {Act::Tick,     0,    true,  false,   12, true,   12,   0},
    {Act::Move,     30,   true,  false,   30, true,   12,   0},
    {Act::Tick,     0,    true,  false,   12, true,   12,   0},
    // Pause stops the movie at its frame.
    {Act::Pause,    0,    false, true,    12, false,  12,   0},
    {Act::Pass,     1000, false, true,    12, false,  12,   0},
    // No frame but the first can be sought: the bar returns to the movie's.
    {Act::Move,     20,   false, true,    12, false,  12,   0},
    {Act::Pause,    0,    false, true,    12, false,  12,   0},
    // Frame 0 loads the movie again, stopped.
    {Act::Move,     0,    false, true,    0,  false,  0,    1},
    {Act::Play,     0,    true,  false,   0,  true,   0,    1},
    // It loops: 3.5 s are 42 frames, frame 6 of the second round.
    {Act::Pass,     3500, true,  false,   0,  true,   6,    1},
    {Act::Tick,     0,    true,  false,   6,  true,   6,    1},
    // Stop goes to frame 0 with one load, however many seeks ask for it.
    {Act::Stop,     0,    false, true,    0,  false,  0,    2},
    {Act::Stop,     0,    false, true,    0,  false,  0,    2},
    {Act::Play,     0,    true,  false,   0,  true,   0,    2},
    {Act::Pass,     250,  true,  false,   0,  true,   3,    2},
    {Act::Close,    0,    true,  false,   0,  false,  3,    2},
    {Act::Tick,     0,    true,  false,   3,  false,  3,    2},
};

TEST(PositionBarOverMovie, FollowsTheStateTable) {
  FakeMovie player;
  int64_t now = 1000000;
  Movie movie(player, [&] { return now; });
  PositionBar bar(movie);
  for (const MovieStep& s : kMovieSteps) {
    SCOPED_TRACE(::testing::PrintToString(s));
    switch (s.act) {
      case Act::Prepared:
        movie.SetMetadata(36, 12);
        bar.SetMaximum(movie.TotalFrames());
        movie.Stop();
        bar.Attach();
        break;
      case Act::Play: bar.playbutClick(); break;
      case Act::Pause: bar.pausebutClick(); break;
      case Act::Stop: bar.stopbutClick(); break;
      case Act::Tick: bar.Timer1Timer(); break;
      case Act::Move: bar.SetPosition(s.arg); break;
      case Act::Pass: now += s.arg; break;
      case Act::Close: bar.closebutClick(); break;
    }
    EXPECT_EQ(bar.timerEnabled(), s.timer);
    EXPECT_EQ(bar.attached(), s.attached);
    EXPECT_EQ(bar.position(), s.bar);
    EXPECT_EQ(movie.IsPlaying(), s.playing);
    EXPECT_EQ(player.playing, s.playing);
    EXPECT_EQ(movie.CurrentFrame(), s.frame);
    EXPECT_EQ(player.reloads, s.reloads);
  }
}

TEST(Movie, GoingToFrameZeroWhilePlayingLoadsAgainAndPlaysOn) {
  FakeMovie player;
  int64_t now = 0;
  Movie movie(player, [&] { return now; });
  movie.SetMetadata(10, 10);
  movie.Play();
  now += 550;
  EXPECT_EQ(movie.CurrentFrame(), 5);
  EXPECT_TRUE(movie.GotoFrame(0));
  EXPECT_EQ(player.reloads, 1);
  EXPECT_TRUE(movie.IsPlaying());
  EXPECT_TRUE(player.playing);
  EXPECT_EQ(movie.CurrentFrame(), 0);
  now += 100;
  EXPECT_EQ(movie.CurrentFrame(), 1);
}

TEST(Movie, FrameZeroIsTheStartNotALoopsFirstFrame) {
  FakeMovie player;
  int64_t now = 0;
  Movie movie(player, [&] { return now; });
  movie.SetMetadata(36, 12);
  EXPECT_TRUE(movie.GotoFrame(0));
  EXPECT_EQ(player.reloads, 0) << "a movie at its start stays";
  // One whole loop: the count comes round to frame 0, where the movie is not.
  movie.Play();
  now += 3000;
  movie.Stop();
  ASSERT_EQ(movie.CurrentFrame(), 0);
  EXPECT_TRUE(movie.GotoFrame(0));
  EXPECT_EQ(player.reloads, 1);
  EXPECT_TRUE(movie.GotoFrame(0));
  EXPECT_EQ(player.reloads, 1) << "loaded once";
  // Any other frame is reached only where the movie is.
  movie.Play();
  now += 3500;
  movie.Stop();
  ASSERT_EQ(movie.CurrentFrame(), 6);
  EXPECT_FALSE(movie.GotoFrame(5));
  EXPECT_TRUE(movie.GotoFrame(6));
  EXPECT_EQ(player.reloads, 1);
}

TEST(Movie, AMovieThePlayerFailedOnStandsStillUntilSetAnew) {
  FakeMovie player;
  int64_t now = 0;
  Movie movie(player, [&] { return now; });
  movie.SetMetadata(10, 10);
  movie.Play();
  now += 550;
  movie.Failed();
  EXPECT_FALSE(movie.IsPlaying());
  EXPECT_FALSE(player.playing);
  movie.Play();
  EXPECT_FALSE(movie.IsPlaying()) << "a play would load it again and fail again";
  EXPECT_FALSE(player.playing);
  EXPECT_FALSE(movie.GotoFrame(0));
  EXPECT_EQ(player.reloads, 0);
  EXPECT_EQ(movie.CurrentFrame(), 5);
  movie.Restarted();
  movie.Play();
  EXPECT_TRUE(player.playing);
}

TEST(FrameAt, CountsFramesOfThePlayingTimeAndLoops) {
  const struct {
    int64_t ms;
    double rate;
    int total, frame;
  } kCases[] = {
      {0, 12, 36, 0},     {83, 12, 36, 0},   {84, 12, 36, 1},    {1000, 12, 36, 12},
      {2999, 12, 36, 35}, {3000, 12, 36, 0}, {3084, 12, 36, 1},  {1000, 29.97, 100, 29},
      {500, 12, 0, 0},    {500, 0, 36, 0},   {-40, 12, 36, 0},   {int64_t(1) << 40, 24, 7, int((int64_t(1) << 40) * 24 / 1000 % 7)},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(FrameAt(c.ms, c.rate, c.total), c.frame) << c.ms << " ms, " << c.rate << " fps, " << c.total;
}

}  // namespace
}  // namespace vlx::greeting
