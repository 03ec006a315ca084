/*
 * Makes the speech, movies and book packages that the window tests use, and measures the sound
 * that is played. The files come from command-line tools run through the shell. For sound,
 * PrivatePulse forks a PulseAudio server with a null sink and a parec process that keeps appending
 * the sink's monitor to monitor.raw; tests read stretches of that file. DecodeMp3 gives samples in
 * the same format, so FindInRecording can tell which part of a recording was heard. Start has to
 * come before the measuring calls, because it sets the folder they read from.
 */
#include "GreetingSupport.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "storage/cfb_writer.h"

namespace greetingtest {

std::vector<std::string> Names(const std::string& dir) {
  const std::set<std::string> names = vlx::test::Entries(dir);
  return {names.begin(), names.end()};
}

std::string MakeMp3(const std::string& path, const std::string& text) {
  const std::string wav = path + ".wav";
  std::string log;
  // Sh collects standard output only, so 2>&1 is what brings the tool's error text into the log.
  if (Sh("espeak-ng -v ru -s 150 -w " + Quote(wav) + " " + Quote(text) + " 2>&1", &log) != 0)
    return "espeak-ng failed: " + log;
  // The result is kept and tested after the unlink, so the WAV goes away whether or not lame
  // succeeds.
  const int rc = Sh("lame --quiet -b 64 -m m " + Quote(wav) + " " + Quote(path) + " 2>&1", &log);
  ::unlink(wav.c_str());
  if (rc != 0) return "lame failed: " + log;
  return {};
}

std::string MakeSwf(const std::string& path, int frames, int fps, const std::vector<SwfCall>& calls) {
  std::string log;
  std::string cmd = "python3 " + Quote(std::string(VLX_SOURCE_DIR) + "/examples/tools/make_swf.py") + " " +
                    Quote(path) + " --frames " + std::to_string(frames) + " --fps " + std::to_string(fps);
  // Each call adds one --action with three values, quoted because a URL may hold characters such
  // as & that the shell would act on.
  for (const SwfCall& c : calls) cmd += " --action " + Quote(c.call) + " " + Quote(c.url) + " " + Quote(c.target);
  cmd += " 2>&1";
  if (Sh(cmd, &log) != 0) return "make_swf.py failed: " + log;
  return {};
}

void WritePackage(const std::string& dir, const std::vector<std::pair<std::u16string, std::string>>& streams) {
  std::vector<vlx::cfb::WriterNode> nodes;
  // Every package gets this stream first, so callers pass only the others.
  nodes.push_back(vlx::cfb::WriterNode::Bytes(u"settings.ini", "[Ebook]\r\nMedia=1\r\n"));
  for (const auto& [name, bytes] : streams) nodes.push_back(vlx::cfb::WriterNode::Bytes(name, bytes));
  vlx::cfb::WriteCompoundFile(dir + "/storage.vlx", nodes);
}

bool WithoutSoundServer() {
  const char* v = ::getenv("VLX_TEST_WITHOUT_SOUND_SERVER");
  return v && std::string(v) == "1";
}

std::vector<int16_t> DecodeMp3(const std::string& mp3, std::string* why) {
  const std::string wav = mp3 + ".decoded.wav", raw = mp3 + ".decoded.raw";
  std::string log;
  std::vector<int16_t> samples;
  // The && keeps sox from running on a WAV that lame did not finish.
  if (Sh("lame --quiet --decode " + Quote(mp3) + " " + Quote(wav) + " 2>&1 && sox " + Quote(wav) +
             " -t raw -r 44100 -e signed -b 16 -c 1 " + Quote(raw) + " 2>&1",
         &log) != 0) {
    if (why) *why = "lame or sox failed: " + log;
  } else {
    const std::string bytes = ReadAll(raw);
    // Halving the byte count drops an odd last byte, which keeps the copy within both buffers.
    samples.resize(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  }
  ::unlink(wav.c_str());
  ::unlink(raw.c_str());
  return samples;
}

namespace {
constexpr int kWindow = 441;  // 10 ms

// One value for each full 10 ms window, the rest being dropped: 1000 samples give 2 values. The
// added 1 makes silence 0 instead of minus infinity.
std::vector<double> Loudness(const std::vector<int16_t>& s) {
  std::vector<double> out;
  for (size_t i = 0; i + kWindow <= s.size(); i += kWindow) {
    double energy = 0;
    for (int j = 0; j < kWindow; ++j) energy += double(s[i + j]) * s[i + j];
    out.push_back(std::log10(energy / kWindow + 1));
  }
  return out;
}
}  // namespace

Match FindInRecording(const std::vector<int16_t>& recording, const std::vector<int16_t>& heard) {
  Match m;
  double energy = 0;
  for (int16_t x : heard) energy += double(x) * x;
  const double rms = heard.empty() ? 0 : std::sqrt(energy / double(heard.size()));
  // The level is relative to full scale: an RMS of 3276.8 is a tenth of 32768 and gives -20 dB.
  m.levelDb = rms > 0 ? 20 * std::log10(rms / 32768) : -200;
  const std::vector<double> ref = Loudness(recording), got = Loudness(heard);
  const int n = int(got.size()), refs = int(ref.size());
  // Under 100 ms of sound there is too little to compare; the level is already set, while offset
  // and correlation stay 0.
  if (n < 10) return m;
  // Lower than any correlation, so the first offset tried is taken. When both sides together have
  // 20 windows or fewer, the loop does not run and -2 is returned.
  double best = -2;
  // Beyond the recording's ends there is silence.
  for (int offset = -n + 10; offset < refs - 10; ++offset) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int i = 0; i < n; ++i) {
      const int j = offset + i;
      const double a = got[size_t(i)], b = j >= 0 && j < refs ? ref[size_t(j)] : 0;
      sa += a;
      sb += b;
      saa += a * a;
      sbb += b * b;
      sab += a * b;
    }
    // Zero when either side is flat, as in pure silence; the correlation is then taken as 0 to
    // avoid dividing by zero.
    const double var = (saa - sa * sa / n) * (sbb - sb * sb / n);
    // Taking the means out makes the match nearly independent of volume: playing at half amplitude
    // lowers each loud window's logarithm by about 0.6, a constant that cancels.
    const double c = var > 0 ? (sab - sa * sb / n) / std::sqrt(var) : 0;
    if (c > best) {
      best = c;
      m.offsetMs = offset * 10;
    }
  }
  m.correlation = best;
  return m;
}

namespace {
int64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// -1 means no process. Stop and Running test for more than 0, which also keeps kill from getting
// -1, a value that signals every process it may reach.
pid_t g_pulse = -1, g_recorder = -1;
std::string g_dir, g_error;

// parec on the sink's monitor: s16le, mono, 44100 Hz, into dir/monitor.raw.
pid_t StartRecorder(const std::string& dir) {
  const pid_t rec = ::fork();
  if (rec == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the tests, however they end
    const std::string raw = dir + "/monitor.raw";
    const int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) ::_exit(126);
    ::dup2(fd, 1);
    ::execlp("parec", "parec", "-d", "vlxnull.monitor", "--format=s16le", "--rate=44100", "--channels=1",
             "--latency-msec=20", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Only the parent gets here, since the child ends in exec or _exit; a failed fork returns -1,
  // which Stop passes over.
  return rec;
}
}  // namespace

void PrivatePulse::Start(const std::string& dir) {
  g_dir = dir;
  const std::string runtime = dir + "/pulse";
  Sh("mkdir -p " + Quote(runtime) + " && chmod 700 " + Quote(runtime));
  const std::string socket = runtime + "/native";
  g_pulse = ::fork();
  if (g_pulse == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
    ::setenv("HOME", dir.c_str(), 1);
    const std::string log = "--log-target=file:" + dir + "/pulse.log";
    const std::string native = "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
    // -n: no default configuration, so nothing but these two modules (and
    // no sound card) is loaded; as root the flags keep it a user server.
    // The null sink's rewinds stall GStreamer's pulsesink now and then
    // after a seek, which a sound card's do not: they are off.
    ::execlp("pulseaudio", "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no", "--disable-shm=yes", "--load=module-null-sink sink_name=vlxnull rate=44100 norewinds=1",
             native.c_str(), log.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Set in the parent, so pactl, parec and the players started later inherit it.
  const std::string server = "unix:" + socket;
  ::setenv("PULSE_SERVER", server.c_str(), 1);
  for (int i = 0; i < 100; ++i) {
    if (Sh("pactl info >/dev/null 2>&1") == 0) {
      // Players that name no device then land on the sink being recorded.
      Sh("pactl set-default-sink vlxnull >/dev/null 2>&1");
      g_recorder = StartRecorder(dir);
      // Until its data flows.
      for (int j = 0; j < 100 && FileSize(dir + "/monitor.raw") <= 0; ++j)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return;
    }
    int status;
    // A server that has already exited ends the wait at once instead of using up all 100 tries.
    if (::waitpid(g_pulse, &status, WNOHANG) == g_pulse) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  g_error = "PulseAudio did not start: " + ReadAll(dir + "/pulse.log");
  Stop();
}

void PrivatePulse::Stop() {
  // The recorder goes first, as it is a client of the server; waiting for each leaves no zombie.
  if (g_recorder > 0) {
    ::kill(g_recorder, SIGTERM);
    ::waitpid(g_recorder, nullptr, 0);
  }
  g_recorder = -1;
  if (g_pulse > 0) {
    ::kill(g_pulse, SIGTERM);
    ::waitpid(g_pulse, nullptr, 0);
  }
  g_pulse = -1;
}

std::function<void(int)> PrivatePulse::wait = [](int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
};

bool PrivatePulse::Running() { return g_pulse > 0; }
const std::string& PrivatePulse::Error() { return g_error; }

// Rounded down to even, so that a mark falls between two-byte samples: 4411 becomes 4410.
int64_t PrivatePulse::Mark() { return FileSize(g_dir + "/monitor.raw") & ~int64_t(1); }

// Does not wait: 500 ms asks for 22050 samples, and whatever is not yet recorded is cut off the
// result.
std::vector<int16_t> PrivatePulse::HeardSince(int64_t mark, int ms) {
  std::vector<int16_t> samples(size_t(ms) * 44100 / 1000);
  std::ifstream in(g_dir + "/monitor.raw", std::ios::binary);
  in.seekg(mark);
  in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * 2));
  samples.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)) / 2);
  return samples;
}

double PrivatePulse::RecordLevelDb(int ms, std::string* detail) {
  // The recorder runs all along (it takes a while to start); the level is
  // that of what it wrote meanwhile.
  const std::string raw = g_dir + "/monitor.raw";
  // A missing file gives -1, which the mask turns into -2, still negative for the check below.
  const int64_t from = FileSize(raw) & ~int64_t(1);
  wait(ms);
  const int64_t to = FileSize(raw) & ~int64_t(1);
  // 1000 ms are 88200 bytes; fewer than half of them counts as a failed recording, not as silence.
  const int64_t expected = int64_t(ms) * 44100 * 2 / 1000;
  if (from < 0 || to - from < expected / 2) {
    if (detail) *detail = "the monitor gave " + std::to_string(to - from) + " bytes of " + std::to_string(expected);
    return NAN;
  }
  std::string bytes(size_t(to - from), '\0');
  std::ifstream in(raw, std::ios::binary);
  in.seekg(from);
  in.read(bytes.data(), std::streamsize(bytes.size()));
  const std::string slice = g_dir + "/slice.raw";
  // The temporary stream closes at the end of this statement, so the slice is written out before
  // sox reads it.
  std::ofstream(slice, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  std::string stats;
  // sox prints its statistics on standard error, hence the 2>&1.
  const int rc = Sh("sox -t raw -r 44100 -e signed -b 16 -c 1 " + Quote(slice) + " -n stats 2>&1", &stats);
  if (detail) *detail = stats;
  if (rc != 0) return NAN;
  std::istringstream lines(stats);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("RMS lev dB", 0) != 0) continue;
    // With one channel the figure is the last word of the line.
    const std::string value = line.substr(line.find_last_of(' ') + 1);
    if (value == "-inf") return -200;
    return std::atof(value.c_str());
  }
  return NAN;
}

}  // namespace greetingtest
