/* The front of a standalone book: unpacks the runtime the book carries into
 * the user's cache (once; later starts and other books with the same
 * runtime reuse it) and runs the runtime's reader on this very file, which
 * reads its pages from the book's payload as a thin book does.
 *
 * It needs nothing but the C library, so that the book starts on a system
 * that has none of the reader's libraries. It takes nothing from the
 * command line. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/launcher/message.h"
#include "tools/launcher/runtime.h"

/* The book the reader reads, when it is started from a runtime. */
static const char kBookVariable[] = "VELLUMEX_BOOK";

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
    if (!dlopen(line, RTLD_LAZY | RTLD_LOCAL)) {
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
  setenv("QT_QPA_PLATFORM", "xcb", 1);
}

static void SetIn(const char* name, const char* folder, const char* rel) {
  char value[PATH_MAX];
  if (snprintf(value, sizeof value, "%s/%s", folder, rel) < (int)sizeof value) setenv(name, value, 1);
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
  if (vlx_runtime_ensure(&rt, cache, threads, folder, &unpacked, error) != 0)
    Report("The book's runtime could not be unpacked into %s.\n%s.", cache, error);
  vlx_runtime_close(&rt);

  CheckSystemLibraries(folder);

  char reader[PATH_MAX];
  snprintf(reader, sizeof reader, "%s/vellumex-book", folder);
  setenv(kBookVariable, self, 1);
  KeepQtPlatform(folder);
  char gst[PATH_MAX];
  struct stat st;
  snprintf(gst, sizeof gst, "%s/lib/gstreamer-1.0", folder);
  if (stat(gst, &st) == 0 && S_ISDIR(st.st_mode)) {
    /* Only the runtime's plugins, scanned once into a registry beside them. */
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", gst, 1);
    SetIn("GST_PLUGIN_SCANNER_1_0", folder, "libexec/gst-plugin-scanner");
    SetIn("GST_REGISTRY_1_0", folder, "gstreamer-registry.bin");
  }
  char* args[] = {self, NULL};
  execv(reader, args);
  Report("The book's reader %s cannot be started: %s%s.", reader, strerror(errno),
         errno == EACCES ? " (is the cache folder on a file system that forbids running programs?)" : "");
}
