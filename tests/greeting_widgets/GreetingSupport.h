#pragma once
// Shared by the greeting's window tests: greeting files made on the spot
// (espeak-ng and lame, our SWF writer), book packages holding them, and a
// private PulseAudio server whose null sink the tests record.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <set>
#include <vector>

#include "test_util.h"

namespace greetingtest {

// Runs a shell command; its exit status, its standard output in out.
inline int Sh(const std::string& command, std::string* out = nullptr) { return vlx::test::Run(command, out); }
inline constexpr auto& Quote = vlx::test::ShellQuote;
inline constexpr auto& ReadAll = vlx::test::ReadFileBytes;
using vlx::test::RunFolders;
std::vector<std::string> Names(const std::string& dir);  // sorted, no dot entries

// An MP3 of speech (windows-free UTF-8 text); empty on success, else why not.
std::string MakeMp3(const std::string& path, const std::string& text);
// An ActionScript call of a movie's first frame: getURL, getURL2,
// loadVariables, loadVariablesNum, loadMovie or loadMovieNum (make_swf.py).
struct SwfCall {
  std::string call, url, target;
};
// A movie of our SWF writer: a square sliding across, frames at fps, the
// calls made as it loads and at every loop.
std::string MakeSwf(const std::string& path, int frames, int fps, const std::vector<SwfCall>& calls = {});

// An MP3 decoded as the sink gets it (lame, sox): signed 16-bit, mono,
// 44100 Hz; empty when it cannot be, why says why.
std::vector<int16_t> DecodeMp3(const std::string& mp3, std::string* why = nullptr);

// Where a stretch of heard sound lies in a recording: the offset into the
// recording (ms, negative when the stretch begins with silence before it)
// whose loudness, 10 ms by 10 ms, follows the stretch best, and how well
// (Pearson's correlation); the stretch's level (RMS, dB, -200 for silence).
struct Match {
  int offsetMs = 0;
  double correlation = 0;
  double levelDb = -200;
};
Match FindInRecording(const std::vector<int16_t>& recording, const std::vector<int16_t>& heard);

// Writes storage.vlx into dir with the streams given (name, bytes).
void WritePackage(const std::string& dir, const std::vector<std::pair<std::u16string, std::string>>& streams);

// Whether this run is the one without a sound server, which a test starts
// as a process of its own (VLX_TEST_WITHOUT_SOUND_SERVER=1).
bool WithoutSoundServer();

// A PulseAudio server of the test binary's own with one null sink, in a
// private runtime folder; PULSE_SERVER points at it.
class PrivatePulse {
public:
  // Starts it (before the application); Error() tells why not.
  static void Start(const std::string& dir);
  static void Stop();
  static bool Running();
  static const std::string& Error();
  // Records the sink's monitor for ms milliseconds into a raw file
  // (s16le, mono, 44100 Hz) and returns its RMS level in dB (sox), or
  // -200 for silence; NaN when the recording failed. The event loop runs
  // meanwhile.
  static double RecordLevelDb(int ms, std::string* detail = nullptr);
  // How far the monitor's recording has come, and the sound of ms
  // milliseconds from such a mark (what has been recorded of it).
  static int64_t Mark();
  static std::vector<int16_t> HeardSince(int64_t mark, int ms);
  // How the tests wait with the event loop running.
  static std::function<void(int)> wait;
};

}  // namespace greetingtest
