#include "run/BookFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/payload.h"

namespace vlx::run {

namespace {
int g_startedPipe = -1;
}  // namespace

void TakeBookFromLauncher() {
  const char* named = std::getenv(kBookVariable);
  const std::string book = named ? named : "";
  ::unsetenv(kBookVariable);
  if (!book.empty() && !Payload::Self().IsOpen()) Payload::UseForSelf(book);
}

// Asked before the start-up, which opens the book on its own thread.
bool CarriesNoBook() { return Payload::CarriesNoneAt(Payload::SelfFile()); }

void TakeStartSignalFromLauncher() {
  const char* named = std::getenv(kStartedVariable);
  const std::string value = named ? named : "";
  ::unsetenv(kStartedVariable);
  char* end = nullptr;
  errno = 0;
  const long fd = value.empty() ? -1 : std::strtol(value.c_str(), &end, 10);
  if (errno != 0 || fd < 3 || fd > 65535 || *end != '\0') return;
  // The number may come from anywhere: only a pipe is the launcher's.
  struct stat st {};
  if (::fstat(int(fd), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  if (::fcntl(int(fd), F_SETFD, FD_CLOEXEC) != 0) return;
  g_startedPipe = int(fd);
}

void TellLauncherStarted() {
  if (g_startedPipe < 0) return;
  // The launcher may be gone: the signal a write then raises is taken back,
  // and the reader runs on all the same.
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  const char byte = 1;
  if (::write(g_startedPipe, &byte, 1) < 0 && errno == EPIPE) {
    const timespec now{};
    ::sigtimedwait(&pipeSignal, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(g_startedPipe);
  g_startedPipe = -1;
}

}  // namespace vlx::run
