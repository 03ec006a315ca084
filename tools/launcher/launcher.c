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
#include <sched.h>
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

/* --- what the reader is told ------------------------------------------------ */

enum { kTextSize = 4 * VLX_ERROR_SIZE };

/* A text of the message, formatted. */
static const char* Text(char* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static const char* Text(char* out, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(out, kTextSize, fmt, ap);
  va_end(ap);
  return out;
}

/* Says why the book cannot open, in Russian with the English text beneath,
 * on standard error and in a window, and ends the launcher. */
static void Report(const char* russian, const char* english) __attribute__((noreturn));
static void Report(const char* russian, const char* english) {
  fprintf(stderr, "%s: %s\n\n%s\n", g_self, russian, english);
  fflush(stderr);
  vlx_show_message_window("Vellumex Book", russian, english);
  exit(1);
}

/* The cause of a failing system call, in Russian. */
static const char* RussianCause(int why, char* out, size_t size) {
  const char* text = NULL;
  switch (why) {
    case EACCES:
    case EPERM: text = "нет прав на запись"; break;
    case EROFS: text = "файловая система только для чтения"; break;
    case ENOSPC: text = "не хватает места на диске"; break;
    case EDQUOT: text = "исчерпана дисковая квота"; break;
    case EEXIST:
    case ENOTDIR: text = "на месте папки лежит файл"; break;
    case ENOENT: text = "папки нет"; break;
    case ELOOP: text = "на месте файла символическая ссылка"; break;
    case ENAMETOOLONG: text = "слишком длинный путь"; break;
    case EIO: text = "ошибка чтения или записи диска"; break;
    case ENOMEM: text = "не хватает памяти"; break;
    case EMFILE:
    case ENFILE: text = "открыто слишком много файлов"; break;
    default: break;
  }
  if (text) snprintf(out, size, "%s", text);
  else snprintf(out, size, "системная ошибка %d", why);
  return out;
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
static void Append(char* to, size_t size, const char* what) { strncat(to, what, size - strlen(to) - 1); }

/* The libraries the runtime leaves to the system, each tried once, so that
 * a missing one is named here rather than by the dynamic loader on a
 * terminal the reader may never see; with the Debian package that held it
 * where the runtime was made, when the list says. */
static void CheckSystemLibraries(const char* folder) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/system-libraries.txt", folder);
  FILE* f = fopen(path, "re");
  if (!f) return;
  char missingRu[2048] = "", missingEn[2048] = "", packages[1024] = "";
  char line[512];
  while (fgets(line, sizeof line, f)) {
    /* "soname" or "soname<TAB>package" */
    line[strcspn(line, "\r\n")] = '\0';
    char* package = strchr(line, '\t');
    if (package) *package++ = '\0';
    if (package && (!package[0] || strcmp(package, "-") == 0)) package = NULL;
    if (!line[0] || strncmp(line, "ld-linux", 8) == 0) continue;
    void* lib = dlopen(line, RTLD_LAZY | RTLD_LOCAL);
    if (lib) {
      dlclose(lib);  /* this process stays while the reader runs */
      continue;
    }
    if (missingRu[0]) {
      Append(missingRu, sizeof missingRu, ", ");
      Append(missingEn, sizeof missingEn, ", ");
    }
    Append(missingRu, sizeof missingRu, line);
    Append(missingEn, sizeof missingEn, line);
    if (package) {
      char named[600];
      snprintf(named, sizeof named, " (пакет %s)", package);
      Append(missingRu, sizeof missingRu, named);
      snprintf(named, sizeof named, " (Debian package %s)", package);
      Append(missingEn, sizeof missingEn, named);
      if (packages[0]) Append(packages, sizeof packages, " ");
      Append(packages, sizeof packages, package);
    }
  }
  fclose(f);
  if (!missingEn[0]) return;
  char ru[kTextSize], en[kTextSize];
  if (packages[0])
    Report(Text(ru, "В этой системе нет библиотек, нужных книге: %s.\n"
                    "Установите их менеджером пакетов системы (в Debian и Ubuntu: sudo apt install %s) "
                    "и откройте книгу снова.",
                missingRu, packages),
           Text(en, "This system lacks libraries the book needs: %s.\n"
                    "Install them with the system's package manager (on Debian and Ubuntu: sudo apt install %s) "
                    "and open the book again.",
                missingEn, packages));
  Report(Text(ru, "В этой системе нет библиотек, нужных книге: %s.\n"
                  "Они входят в пакеты графики, X11, шрифтов и звука; установите их менеджером пакетов "
                  "системы и откройте книгу снова.",
              missingRu),
         Text(en, "This system lacks libraries the book needs: %s.\n"
                  "They come with the system's graphics, X11, font and sound packages; install them "
                  "with its package manager and open the book again.",
              missingEn));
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
  if (haveMajor < needMajor || (haveMajor == needMajor && haveMinor < needMinor)) {
    char ru[kTextSize], en[kTextSize];
    Report(Text(ru, "Этой книге нужна более новая система Linux: её программе чтения нужна библиотека GNU C "
                    "версии %u.%u или новее, а в этой системе версия %s.",
                needMajor, needMinor, have),
           Text(en, "This book needs a newer Linux system: its reader needs the GNU C library %u.%u or newer, "
                    "and this system has %s.",
                needMajor, needMinor, have));
  }
}

/* --- where the runtime is kept ---------------------------------------------- */

/* The places tried, with why each could not take the runtime. */
static char g_refusedRu[kTextSize], g_refusedEn[kTextSize];

static void Refused(const char* place, const char* russian, const char* english) {
  char line[2 * PATH_MAX];
  snprintf(line, sizeof line, "\n%s: %s", place, russian);
  Append(g_refusedRu, sizeof g_refusedRu, line);
  snprintf(line, sizeof line, "\n%s: %s", place, english);
  Append(g_refusedEn, sizeof g_refusedEn, line);
}

/* A folder for the runtime outside the cache, where others may write too:
 * made 0700 when missing, and used only when it is a folder of this user's
 * and not a link. 0, or -1 (refused, said why). */
static int OwnFolder(const char* path) {
  char cause[128];
  if (mkdir(path, 0700) != 0 && errno != EEXIST) {
    const int why = errno;
    Refused(path, RussianCause(why, cause, sizeof cause), strerror(why));
    return -1;
  }
  struct stat st;
  if (lstat(path, &st) != 0) {
    const int why = errno;
    Refused(path, RussianCause(why, cause, sizeof cause), strerror(why));
    return -1;
  }
  if (S_ISLNK(st.st_mode)) {
    Refused(path, "это символическая ссылка, а не папка", "a symbolic link, not a folder");
    return -1;
  }
  if (!S_ISDIR(st.st_mode)) {
    Refused(path, "это не папка", "not a folder");
    return -1;
  }
  if (st.st_uid != getuid()) {
    Refused(path, "папка другого пользователя", "a folder of another user's");
    return -1;
  }
  if ((st.st_mode & 07777) != 0700 && chmod(path, 0700) != 0) {
    const int why = errno;
    Refused(path, RussianCause(why, cause, sizeof cause), strerror(why));
    return -1;
  }
  return 0;
}

/* The places for the runtime, in order: the user's cache; where that cannot
 * take it, a folder of the user's in XDG_RUNTIME_DIR, then one in the
 * temporary folder. The count. */
static int Places(char places[3][PATH_MAX]) {
  int n = 0;
  if (CacheFolder(places[n]) == 0) ++n;
  else Refused("~/.cache", "нет домашней папки", "no home folder");
  const char* runtimeDir = getenv("XDG_RUNTIME_DIR");
  if (runtimeDir && runtimeDir[0] == '/' && snprintf(places[n], PATH_MAX, "%s/vellumex", runtimeDir) < PATH_MAX) ++n;
  const char* tmp = getenv("TMPDIR");
  if (!tmp || tmp[0] != '/') tmp = "/tmp";
  if (snprintf(places[n], PATH_MAX, "%s/vellumex-%lu", tmp, (unsigned long)getuid()) < PATH_MAX) ++n;
  return n;
}

/* Makes sure the runtime is in one of the places, unpacking it there when
 * it is not: the first that takes it. Its folder in folder, the place in
 * cache; the held lock's descriptor. A damaged book is said at once; when
 * no place can take the runtime, every place is named with its cause. */
static int PlaceRuntime(const vlx_runtime* rt, int threads, char* cache, char* folder) {
  char places[3][PATH_MAX];
  const int count = Places(places);
  for (int i = 0; i < count; ++i) {
    if (i > 0 && OwnFolder(places[i]) != 0) continue;
    char error[VLX_ERROR_SIZE] = "", cause[128];
    int unpacked = 0;
    /* Held until this process ends, as long as the reader runs. */
    const int held = vlx_runtime_hold(places[i], rt->id, error);
    int why = errno;
    if (held >= 0) {
      if (vlx_runtime_ensure(rt, places[i], threads, 0, folder, &unpacked, error) == 0) {
        snprintf(cache, PATH_MAX, "%s", places[i]);
        if (i > 0) {
          fprintf(stderr, "%s: программные файлы книги хранятся в %s%s\n%s: the book's runtime is kept in %s%s\n",
                  g_self, places[i], g_refusedRu, g_self, places[i], g_refusedEn);
          fflush(stderr);
        }
        return held;
      }
      why = errno;
      close(held);
    }
    if (why == 0 || why == ENOMEM) {
      /* The book's own fault (or no memory): no other place would do. */
      char ru[kTextSize], en[kTextSize];
      Report(Text(ru, "Программные файлы книги не удалось распаковать в %s: %s.", places[i],
                  why ? RussianCause(why, cause, sizeof cause) : "книга повреждена"),
             Text(en, "The book's runtime could not be unpacked into %s.\n%s.", places[i], error));
    }
    Refused(places[i], RussianCause(why, cause, sizeof cause), error);
  }
  char ru[kTextSize], en[kTextSize];
  const unsigned long long megabytes = (rt->total_size + (1 << 20) - 1) >> 20;
  Report(Text(ru, "Программные файлы книги (около %llu МБ) не удалось распаковать ни в одну из папок:%s", megabytes,
              g_refusedRu),
         Text(en, "The book's runtime (about %llu MB) could not be unpacked into any folder it may use:%s", megabytes,
              g_refusedEn));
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

/* A Qt platform the runtime does not carry (QT_QPA_PLATFORM=eglfs, say)
 * would stop the reader at once; X11 is there on every desktop, through
 * XWayland on the Wayland ones. The runtime carries Wayland's too, so a
 * Wayland desktop's choice stands, and without one Qt picks by the session. */
static void KeepQtPlatform(const char* folder) {
  const char* wanted = getenv("QT_QPA_PLATFORM");
  if (!wanted || !*wanted) return;
  char list[256];
  snprintf(list, sizeof list, "%s", wanted);
  for (char* name = strtok(list, ";"); name; name = strtok(NULL, ";")) {
    name[strcspn(name, ":")] = '\0';  /* options follow a colon */
    char plugin[PATH_MAX];
    struct stat st;
    /* Qt's plugin for "wayland" is the generic one; others are named as they are. */
    snprintf(plugin, sizeof plugin, "%s/plugins/platforms/libq%s.so", folder,
             strcmp(name, "wayland") == 0 ? "wayland-generic" : name);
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
static void CannotStart(int why) __attribute__((noreturn));
static void CannotStart(int why) {
  char ru[kTextSize], en[kTextSize], cause[128];
  Report(Text(ru, "Программу чтения книги не удаётся запустить: %s.", RussianCause(why, cause, sizeof cause)),
         Text(en, "The book's reader cannot be started: %s.", strerror(why)));
}

static int RunReader(const char* reader, int* started) {
  *started = 0;
  int up[2], failed[2];
  if (pipe2(up, O_CLOEXEC) != 0) CannotStart(errno);
  if (pipe2(failed, O_CLOEXEC) != 0) CannotStart(errno);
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
    CannotStart(forkErrno);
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
  if (n == (ssize_t)sizeof why) {
    char ru[kTextSize], en[kTextSize], cause[128];
    if (why == EACCES)
      snprintf(cause, sizeof cause, "нет прав на запуск (может быть, папка кэша на файловой системе, "
                                    "где запуск программ запрещён?)");
    else
      RussianCause(why, cause, sizeof cause);
    Report(Text(ru, "Программу чтения книги %s не удаётся запустить: %s.", reader, cause),
           Text(en, "The book's reader %s cannot be started: %s%s.", reader, strerror(why),
                why == EACCES ? " (is the cache folder on a file system that forbids running programs?)" : ""));
  }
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
    fprintf(stderr, "book: книга не находит собственный файл (смонтирована ли /proc?)\n\n"
                    "book: cannot find its own file (is /proc mounted?): %s\n", strerror(errno));
    return 1;
  }
  self[n] = '\0';
  g_self = self;
  ForgetInheritedRecord();
  /* Its reader's status is waited for, even when the program that started
   * the book ignores its children's. */
  signal(SIGCHLD, SIG_DFL);

  char error[VLX_ERROR_SIZE] = "", ru[kTextSize], en[kTextSize];
  vlx_runtime rt;
  int opened = vlx_runtime_open(&rt, self, error);
  if (opened == 0)
    Report(Text(ru, "В файле %s нет программных файлов книги: это не отдельная книга, или она неполная "
                    "(скопирована или скачана не до конца).",
                self),
           Text(en, "%s carries no runtime: this is not a standalone book, or it is incomplete (copied or "
                    "downloaded only in part).",
                self));
  if (opened < 0)
    Report("Книгу не удаётся открыть: её файл не читается или повреждён.",
           Text(en, "The book cannot be opened: %s.", error));

  CheckCLibrary(&rt);

  char cache[PATH_MAX], folder[PATH_MAX];
  /* The cores this process may run on: a book started on some cores only
   * (taskset, a container's share) gains nothing from more threads. */
  cpu_set_t allowed;
  long cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : sysconf(_SC_NPROCESSORS_ONLN);
  int threads = cores < 1 ? 1 : cores > 16 ? 16 : (int)cores;
  int unpacked = 0;
  const int held = PlaceRuntime(&rt, threads, cache, folder);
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
    if (vlx_runtime_ensure(&rt, cache, threads, 1, folder, &unpacked, error) != 0) {
      const int why = errno;
      char cause[128];
      Report(Text(ru, "Книга не открывается: копия её программных файлов в %s повреждена, а распаковать их "
                      "заново не удалось: %s.",
                  folder, why ? RussianCause(why, cause, sizeof cause) : "книга повреждена"),
             Text(en, "The book cannot open: the copy of its program files in %s is damaged, and it could not be "
                      "unpacked again.\n%s.",
                  folder, error));
    }
    malloc_trim(0);
    status = RunReader(reader, &started);
  }
  vlx_runtime_close(&rt);
  return ExitStatus(status);
}
