// Each case runs at size N and at 8N and prints t(8N) / t(N): about 8 for a
// linear reader, about 64 for a quadratic one. Lookups compare a file of ten
// keys with a file of a million: about 1 when lookups do not depend on size.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "book/IniFile.h"
#include "book/Placeholder.h"

namespace {

// Runs f three times and returns the middle time, so a single slow or fast run does not affect the
// result.
double Seconds(const std::function<void()>& f) {
  std::vector<double> runs;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

// Also feeds the lookup case below: with n = 10 the keys run from Key0 to Key9, so Key7 exists in
// the small file as well as the large one.
std::string ManyKeys(int n) {
  std::string s = "[s]\r\n";
  for (int i = 0; i < n; ++i) s += "Key" + std::to_string(i) + " = \"value " + std::to_string(i) + "\"\r\n";
  return s;
}

std::string ManySections(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "[Section" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
  return s;
}

// The value is 100 * n characters long: 10,000,000 for n = 100000 and 80,000,000 for the larger
// run.
std::string OneLine(int n) { return "[s]\r\nk=" + std::string(static_cast<std::size_t>(n) * 100, 'x') + "\r\n"; }

// Every line sets the same key, so this input grows in duplicates and not in distinct keys.
std::string SameKey(int n) {
  std::string s = "[s]\r\n";
  for (int i = 0; i < n; ++i) s += "KEY=" + std::to_string(i) + "\r\n";
  return s;
}

// Both texts are built before the clock starts. Each timed run constructs an IniFile and also
// destroys it, so freeing its memory counts too.
void Scaling(const char* name, std::string (*make)(int), int n) {
  const std::string small = make(n), large = make(n * 8);
  const double ts = Seconds([&] { vlx::IniFile ini(small); });
  const double tl = Seconds([&] { vlx::IniFile ini(large); });
  std::printf("%-28s %10zu -> %10zu bytes  ratio %5.1f (linear 8; more once the table outgrows the caches)\n", name, small.size(), large.size(), tl / ts);
}

}  // namespace

int main() {
  Scaling("parse: many keys", ManyKeys, 100000);
  Scaling("parse: many sections", ManySections, 100000);
  Scaling("parse: one long line", OneLine, 100000);
  Scaling("parse: one key repeated", SameKey, 100000);

  {
    std::string text;
    // Each 19-byte piece has one complete tag and one "<vlx" without a closing bracket of its own.
    // A scan that ran far ahead from each of those could push the ratio well above 8.
    for (int i = 0; i < 100000; ++i) text += "a <VlxUser> b <vlx ";
    std::string large;
    for (int i = 0; i < 8; ++i) large += text;
    const double ts = Seconds([&] { vlx::SubstituteReaderName(text, "Reader"); });
    const double tl = Seconds([&] { vlx::SubstituteReaderName(large, "Reader"); });
    std::printf("%-28s %10zu -> %10zu bytes  ratio %5.1f (linear 8)\n", "placeholder substitution",
                text.size(), large.size(), tl / ts);
  }

  {
    const vlx::IniFile small(ManyKeys(10));
    const vlx::IniFile large(ManyKeys(1000000));
    std::size_t sink = 0;
    // Odd turns ask for key7 and even ones for a key that is not there, so hits and misses are
    // timed together. The section and key are written in another letter case than in ManyKeys.
    auto lookups = [&](const vlx::IniFile& ini) {
      return Seconds([&] {
        for (int i = 0; i < 1000000; ++i) sink += ini.Value("S", i % 2 ? "key7" : "missing").has_value();
      });
    };
    const double ts = lookups(small), tl = lookups(large);
    std::printf("%-28s %10d -> %10d keys   ratio %5.1f (size-independent 1)\n", "lookup", 10, 1000000, tl / ts);
    // Using sink here keeps the compiler from dropping the lookups as unused work. If key7 is
    // found, sink ends at 2 files * 3 runs * 500000 = 3000000, so nothing is printed.
    if (sink == 42) std::puts("");
  }
  return 0;
}
