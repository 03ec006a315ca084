/* The front of a standalone book: unpacks the runtime the book carries into
 * the user's cache (once; later starts and other books with the same
 * runtime reuse it) and runs the runtime's reader on this very file, which
 * reads its pages from the book's payload as a thin book does. It waits for
 * the reader: one that stops before its window is up may have met a damaged
 * runtime, which is then unpacked again.
 *
 * It needs nothing but the C library, so that the book starts on a system
 * that has none of the reader's libraries. It takes nothing from the
 * command line. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pwd.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/LauncherVariables.h"
#include "tools/launcher/message.h"
#include "tools/launcher/runtime.h"

extern char** environ;

static const char* g_self = "book";

static void Report(const char* fmt, ...) __attribute__((format(printf, 1, 2), noreturn));
static void Report(const char* fmt, ...) {
  char text[4 * VLX_ERROR_SIZE];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  fprintf(stderr, "%s: %s\n", g_self, text);
  fflush(stderr);
  vlx_show_message_window("Vellumex Book", text);
  exit(1);
}

/* $XDG_CACHE_HOME/vellumex, or ~/.cache/vellumex. */
static int CacheFolder(char* out) {
  const char* xdg = getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return snprintf(out, PATH_MAX, "%s/vellumex", xdg) < PATH_MAX ? 0 : -1;
  const char* home = getenv("HOME");
  if (!home || home[0] != '/') {
    struct passwd* pw = getpwuid(getuid());
    home = pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : NULL;
  }
  if (!home) return -1;
  return snprintf(out, PATH_MAX, "%s/.cache/vellumex", home) < PATH_MAX ? 0 : -1;
}

/* The libraries the runtime leaves to the system, each tried once, so that
 * a missing one is named here rather than by the dynamic loader on a
 * terminal the reader may never see. */
static void CheckSystemLibraries(const char* folder) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/system-libraries.txt", folder);
  FILE* f = fopen(path, "re");
  if (!f) return;
  char missing[2048] = "";
  char line[256];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = '\0';
    if (!line[0] || strncmp(line, "ld-linux", 8) == 0) continue;
    void* lib = dlopen(line, RTLD_LAZY | RTLD_LOCAL);
    if (lib) {
      dlclose(lib);  /* this process stays while the reader runs */
    } else {
      if (missing[0]) strncat(missing, ", ", sizeof missing - strlen(missing) - 1);
      strncat(missing, line, sizeof missing - strlen(missing) - 1);
    }
  }
  fclose(f);
  if (missing[0])
    Report("This system lacks libraries the book needs: %s.\n"
           "They come with the system's graphics, X11, font and sound packages; install them "
           "with its package manager and open the book again.",
           missing);
}

/* The C library the runtime was built against, against this system's:
 * checked before unpacking anything, since an older one cannot run it. */
static void CheckCLibrary(const vlx_runtime* rt) {
  char text[64];
  unsigned needMajor = 0, needMinor = 0, haveMajor = 0, haveMinor = 0;
  if (vlx_runtime_read_small(rt, "system-requirements.txt", text, sizeof text) < 0 ||
      sscanf(text, "glibc %u.%u", &needMajor, &needMinor) != 2)
    return;
  const char* have = gnu_get_libc_version();
  if (sscanf(have, "%u.%u", &haveMajor, &haveMinor) != 2) return;
  if (haveMajor < needMajor || (haveMajor == needMajor && haveMinor < needMinor))
    Report("This book needs a newer Linux system: its reader needs the GNU C library %u.%u or newer, "
           "and this system has %s.",
           needMajor, needMinor, have);
}

/* --- the reader's environment --------------------------------------------- */

/* The variables set for the reader. The reader gives the programs it starts
 * the environment the book was started with: it puts these back as they
 * were, from the record kept beside them. */
static char g_setNames[1024];

/* A record the environment brought along (a book started by a program that
 * got it by mistake) is not this launcher's: only its own may reach the
 * reader. */
static void ForgetInheritedRecord(void) {
  const size_t prefix = strlen(VLX_WAS_PREFIX), set = strlen(VLX_LAUNCHER_SET_VARIABLE);
  for (int again = 1; again;) {
    again = 0;
    for (char** e = environ; *e; ++e) {
      const size_t n = strcspn(*e, "=");
      if ((n > prefix && strncmp(*e, VLX_WAS_PREFIX, prefix) == 0) ||
          (n == set && strncmp(*e, VLX_LAUNCHER_SET_VARIABLE, set) == 0)) {
        char* name = strndup(*e, n);
        again = name != NULL && unsetenv(name) == 0;
        free(name);
        break;
      }
    }
  }
}

static int IsSet(const char* name) {
  const size_t n = strlen(name);
  for (const char* p = g_setNames; (p = strstr(p, name)) != NULL; p += n)
    if ((p == g_setNames || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return 1;
  return 0;
}

/* Sets a variable for the reader, recording the value it had (or that it
 * had none) the first time. */
static void SetForReader(const char* name, const char* value) {
  if (!IsSet(name)) {
    const char* before = getenv(name);
    char was[128];
    if (before && snprintf(was, sizeof was, "%s%s", VLX_WAS_PREFIX, name) < (int)sizeof was) setenv(was, before, 1);
    if (g_setNames[0]) strncat(g_setNames, " ", sizeof g_setNames - strlen(g_setNames) - 1);
    strncat(g_setNames, name, sizeof g_setNames - strlen(g_setNames) - 1);
    setenv(VLX_LAUNCHER_SET_VARIABLE, g_setNames, 1);
  }
  setenv(name, value, 1);
}

/* A Qt platform the runtime does not carry (QT_QPA_PLATFORM=wayland, as some
 * Wayland desktops set) would stop the reader at once; X11 is there on every
 * desktop, through XWayland on the Wayland ones. */
static void KeepQtPlatform(const char* folder) {
  const char* wanted = getenv("QT_QPA_PLATFORM");
  if (!wanted || !*wanted) return;
  char list[256];
  snprintf(list, sizeof list, "%s", wanted);
  for (char* name = strtok(list, ";"); name; name = strtok(NULL, ";")) {
    name[strcspn(name, ":")] = '\0';  /* options follow a colon */
    char plugin[PATH_MAX];
    struct stat st;
    snprintf(plugin, sizeof plugin, "%s/plugins/platforms/libq%s.so", folder, name);
    if (name[0] && !strchr(name, '/') && stat(plugin, &st) == 0) return;
  }
  SetForReader("QT_QPA_PLATFORM", "xcb");
}

static void SetIn(const char* name, const char* folder, const char* rel) {
  char value[PATH_MAX];
  if (snprintf(value, sizeof value, "%s/%s", folder, rel) < (int)sizeof value) SetForReader(name, value);
}

static void SetReaderEnvironment(const char* folder) {
  SetForReader(VLX_BOOK_VARIABLE, g_self);
  KeepQtPlatform(folder);
  char gst[PATH_MAX];
  struct stat st;
  snprintf(gst, sizeof gst, "%s/lib/gstreamer-1.0", folder);
  if (stat(gst, &st) == 0 && S_ISDIR(st.st_mode)) {
    /* Only the runtime's plugins, scanned once into a registry beside them. */
    SetForReader("GST_PLUGIN_SYSTEM_PATH_1_0", gst);
    SetIn("GST_PLUGIN_SCANNER_1_0", folder, "libexec/gst-plugin-scanner");
    SetIn("GST_REGISTRY_1_0", folder, "gstreamer-registry.bin");
  }
}

/* --- running the reader --------------------------------------------------- */

/* What ends a program from a terminal or a session goes on to the reader,
 * which closes the book properly; the launcher ends with it. */
static const int kPassedOn[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
static volatile sig_atomic_t g_reader = 0;
static volatile sig_atomic_t g_askedToEnd = 0;

static void PassOn(int sig) {
  g_askedToEnd = 1;
  if (g_reader > 0) kill((pid_t)g_reader, sig);
}

static void HandleEndingSignals(void (*handler)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < sizeof kPassedOn / sizeof *kPassedOn; ++i) sigaction(kPassedOn[i], &sa, NULL);
}

/* Runs the reader on the book and waits for it. Its wait status; started
 * is set when it said its window was up. */
static int RunReader(const char* reader, int* started) {
  *started = 0;
  int up[2], failed[2];
  if (pipe2(up, O_CLOEXEC) != 0) Report("The book's reader cannot be started: %s.", strerror(errno));
  if (pipe2(failed, O_CLOEXEC) != 0) Report("The book's reader cannot be started: %s.", strerror(errno));
  char fd[16];
  snprintf(fd, sizeof fd, "%d", up[1]);
  SetForReader(VLX_STARTED_VARIABLE, fd);

  sigset_t ending, before;
  sigemptyset(&ending);
  for (size_t i = 0; i < sizeof kPassedOn / sizeof *kPassedOn; ++i) sigaddset(&ending, kPassedOn[i]);
  sigprocmask(SIG_BLOCK, &ending, &before);
  HandleEndingSignals(PassOn);
  const pid_t pid = fork();
  if (pid == 0) {
    HandleEndingSignals(SIG_DFL);
    sigprocmask(SIG_SETMASK, &before, NULL);
    fcntl(up[1], F_SETFD, 0);  /* the reader's end */
    char* args[] = {(char*)g_self, NULL};
    execv(reader, args);
    const int why = errno;
    if (write(failed[1], &why, sizeof why) < 0) _exit(127);
    _exit(127);
  }
  const int forkErrno = errno;
  if (pid > 0) g_reader = pid;
  sigprocmask(SIG_SETMASK, &before, NULL);
  close(up[1]);
  close(failed[1]);
  if (pid < 0) {
    HandleEndingSignals(SIG_DFL);
    Report("The book's reader cannot be started: %s.", strerror(forkErrno));
  }
  int why = 0;
  ssize_t n;
  while ((n = read(failed[0], &why, sizeof why)) < 0 && errno == EINTR) {
  }
  close(failed[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_reader = 0;
  HandleEndingSignals(SIG_DFL);
  if (n == (ssize_t)sizeof why)
    Report("The book's reader %s cannot be started: %s%s.", reader, strerror(why),
           why == EACCES ? " (is the cache folder on a file system that forbids running programs?)" : "");
  char byte;
  fcntl(up[0], F_SETFL, O_NONBLOCK);
  *started = read(up[0], &byte, 1) == 1;
  close(up[0]);
  return status;
}

/* Before its window was up, and not because it was asked to end. */
static int EndedEarly(int status, int started) {
  if (started || g_askedToEnd) return 0;
  return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

static int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

int main(void) {
  static char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    fprintf(stderr, "book: cannot find its own file (is /proc mounted?): %s\n", strerror(errno));
    return 1;
  }
  self[n] = '\0';
  g_self = self;
  ForgetInheritedRecord();
  /* Its reader's status is waited for, even when the program that started
   * the book ignores its children's. */
  signal(SIGCHLD, SIG_DFL);

  char error[VLX_ERROR_SIZE] = "";
  vlx_runtime rt;
  int opened = vlx_runtime_open(&rt, self, error);
  if (opened == 0)
    Report("%s carries no runtime: this is not a standalone book, or it is incomplete (copied or "
           "downloaded only in part).",
           self);
  if (opened < 0) Report("The book cannot be opened: %s.", error);

  CheckCLibrary(&rt);

  char cache[PATH_MAX], folder[PATH_MAX];
  if (CacheFolder(cache) != 0) Report("The book cannot be opened: no home folder to unpack its runtime into.");
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  int threads = cores < 1 ? 1 : cores > 16 ? 16 : (int)cores;
  int unpacked = 0;
  /* Held until this process ends, as long as the reader runs. */
  const int held = vlx_runtime_hold(cache, rt.id, error);
  if (held < 0 || vlx_runtime_ensure(&rt, cache, threads, 0, folder, &unpacked, error) != 0)
    Report("The book's runtime could not be unpacked into %s.\n%s.", cache, error);
  vlx_runtime_mark_used(held);
  /* This process stays while the reader runs: what the decoders took goes back. */
  malloc_trim(0);

  CheckSystemLibraries(folder);
  char reader[PATH_MAX];
  snprintf(reader, sizeof reader, "%s/vellumex-book", folder);
  SetReaderEnvironment(folder);
  int started = 0;
  int status = RunReader(reader, &started);
  /* A damaged file whose size and times are unchanged passes the start
   * check; a reader that stops at once is the sign to hash every file. */
  if (EndedEarly(status, started) && !vlx_runtime_check(folder, rt.id, 1, threads)) {
    if (vlx_runtime_ensure(&rt, cache, threads, 1, folder, &unpacked, error) != 0)
      Report("The book cannot open: the copy of its program files in %s is damaged, and it could not be "
             "unpacked again.\n%s.",
             folder, error);
    malloc_trim(0);
    status = RunReader(reader, &started);
  }
  vlx_runtime_close(&rt);
  return ExitStatus(status);
}
