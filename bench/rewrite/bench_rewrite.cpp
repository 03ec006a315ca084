// Rewriting a large page against copying the same bytes, in one run.
// A 5 MB page with 100,000 things to rewrite (picture references, design
// names, placeholders); best of N runs each. Also the same page at a tenth of
// the size, so a quadratic rewrite shows as a growing per-byte cost.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "viewer/PageText.h"
#include "viewer/ResAddress.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string MakePage(std::size_t targetBytes, int matches) {
  static const char* const kMatches[] = {"<img src=\"im0%02d\">", "MainPic", "navfonpic", "<VlxUser>",
                                         "topfon", "NAVPIC", "<td background=\"IM0%02d\">"};
  // Filler: windows-1251 text with quotes and letters that begin the names.
  const std::string filler =
      "\xCF\xF0\xE8\xE2\xE5\xF2, \"\xEC\xE8\xF0\" main nav top <p class=\"x\">";
  const std::size_t perMatch = targetBytes / static_cast<std::size_t>(matches);
  std::string page;
  page.reserve(targetBytes + 64);
  char buf[64];
  for (int i = 0; i < matches; ++i) {
    std::snprintf(buf, sizeof buf, kMatches[i % 7], i % 100);
    page += buf;
    const std::size_t until = static_cast<std::size_t>(i + 1) * perMatch;
    while (page.size() + filler.size() <= until) page += filler;
    while (page.size() < until) page += 'x';
  }
  return page;
}

template <class F>
double BestSeconds(int reps, F&& f) {
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = Clock::now();
    f();
    const std::chrono::duration<double> d = Clock::now() - t0;
    best = std::min(best, d.count());
  }
  return best;
}

volatile std::size_t g_sink;

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string path = vlx::EncodeProgramPath("/home/reader/My Books/Vellumex/book");
  const std::string name = "\xC8\xE2\xE0\xED";  // a Cyrillic reader's name

  const std::string page = MakePage(5u << 20, 100000);
  const std::string small = MakePage(page.size() / 10, 10000);
  const double mb = static_cast<double>(page.size()) / 1e6;

  std::string out;
  const double tRewrite = BestSeconds(reps, [&] {
    out = vlx::RewritePage(page, name, path);
    g_sink = out.size();
  });
  const double tSmall = BestSeconds(reps * 5, [&] { g_sink = vlx::RewritePage(small, name, path).size(); });
  std::vector<char> copy(page.size());
  const double tCopy = BestSeconds(reps, [&] {
    std::memcpy(copy.data(), page.data(), page.size());
    g_sink = static_cast<std::size_t>(copy[copy.size() / 2]);
  });
  const double tJoin = BestSeconds(reps, [&] { g_sink = vlx::JoinPageLines(page).size(); });

  std::printf("page: %.2f MB, 100000 matches, rewritten to %.2f MB, best of %d\n", mb,
              static_cast<double>(out.size()) / 1e6, reps);
  std::printf("RewritePage:   %9.1f MB/s\n", mb / tRewrite);
  std::printf("JoinPageLines: %9.1f MB/s\n", mb / tJoin);
  std::printf("memcpy:        %9.1f MB/s\n", mb / tCopy);
  std::printf("ratio memcpy/RewritePage: %.1f\n", tRewrite / tCopy);
  std::printf("per-byte cost 5 MB / 0.5 MB page: %.2f (about 1 when linear)\n",
              (tRewrite / static_cast<double>(page.size())) / (tSmall / static_cast<double>(small.size())));
  return 0;
}
