// Saving and loading 10 MB of notes against cp of the same file, in one run.
// Save: the notes window's text (QString) -> windows-1251 with CR LF -> a
// temporary file that reaches the disk -> renamed over the notes. Load: the
// file -> the window's QString. cp copies the saved file; "cp + sync" also
// makes the copy reach the disk, as the save does; "cp + sync + mv" writes a
// new file and renames it over the old, as the save does. Medians of
// several runs.
#include <QString>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "companions/NotesFile.h"
#include "companions/TmemoForm.h"

extern char** environ;

namespace {

double Median(const std::function<void()>& f, int runs = 9) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

// About 10 MB of Russian notes in lines of varying length.
QString Notes() {
  const QString words[] = {QString::fromUtf8("заметка"), QString::fromUtf8("глава"), QString::fromUtf8("страница"),
                           QString::fromUtf8("Читатель"), QStringLiteral("Vellumex"), QString::fromUtf8("«цитата»"),
                           QString::fromUtf8("ёлка"), QStringLiteral("42")};
  QString text;
  text.reserve(10 << 20);
  unsigned seed = 1;
  while (text.size() < (10 << 20)) {
    const int n = 3 + static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 14;
    for (int i = 0; i < n; ++i) {
      text += words[(seed = seed * 1103515245u + 12345u) >> 16 & 7];
      text += QLatin1Char(i + 1 < n ? ' ' : '\n');
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  const std::string notes = dir + "/notes.txt", copy = dir + "/copy.txt";
  const QString text = Notes();
  QString loaded;

  const double save = Median([&] { SaveNotes(notes, text); });
  const double load = Median([&] { loaded = LoadNotes(notes); });
  if (loaded != text) {
    std::fprintf(stderr, "the notes did not come back\n");
    return 1;
  }
  const double cp = Median([&] { Run({"cp", notes, copy}); });
  const double cpSync = Median([&] { Run({"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", notes, copy}); });
  // The same care as the save: a new file that reaches the disk, renamed over the old.
  const double cpSafe = Median(
      [&] { Run({"sh", "-c", "cp \"$0\" \"$1.new\" && sync \"$1.new\" && mv \"$1.new\" \"$1\"", notes, copy}); });

  std::printf("notes: %zu bytes on disk, %lld characters\n", vlx::NotesReader(notes).MaxLength(),
              static_cast<long long>(text.size()));
  std::printf("cp               %8.1f ms\n", cp * 1e3);
  std::printf("cp + sync        %8.1f ms\n", cpSync * 1e3);
  std::printf("cp + sync + mv   %8.1f ms\n", cpSafe * 1e3);
  std::printf("save             %8.1f ms   ratio to cp %5.2f   to cp + sync %5.2f   to cp + sync + mv %5.2f\n",
              save * 1e3, save / cp, save / cpSync, save / cpSafe);
  std::printf("load             %8.1f ms   ratio to cp %5.2f\n", load * 1e3, load / cp);
  ::unlink(notes.c_str());
  ::unlink(copy.c_str());
  return 0;
}
