#define _GNU_SOURCE
#include "tools/launcher/runtime.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY /* ZSTD_getFrameHeader: linked statically */
#include <zstd.h>
#include <zstd_errors.h>

#include "tools/launcher/sha256.h"

enum {
  kEocdSize = 22,
  kMaxComment = 0xFFFF,
  kCentralSize = 46,
  kLocalSize = 30,
  kMaxPath = 1024,
  kMaxEntries = 100000,
  kChunk = 1 << 20,
  kIdLength = 24,  /* what make_runtime.py writes; longer ones are prefixes too */
};
static const char kPrefix[] = "RUNTIME/";
#define kPrefixLen (sizeof kPrefix - 1)
static const char kIdFile[] = ".id";
static const char kRecordHeader[] = "vellumex-runtime-record 1";
/* An entry this large is written by a thread of its own while it is decoded. */
static const uint64_t kRelayFrom = (uint64_t)32 << 20;
/* Free space left over after an unpack: a share of the file system, within bounds. */
static const unsigned kMarginPercent = 3;
static const uint64_t kMinMargin = (uint64_t)64 << 20;
static const uint64_t kMaxMargin = (uint64_t)1 << 30;
static const uint64_t kMaxRecord = (uint64_t)256 << 20;

static void Fail(char* error, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void Fail(char* error, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(error, VLX_ERROR_SIZE, fmt, ap);
  va_end(ap);
}

/* -1 with errno why: what kept the folder from taking the runtime (0: the
 * book's own fault). */
static int FailedFor(int why) {
  errno = why;
  return -1;
}

static uint16_t Le16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t Le32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int PreadAll(int fd, void* buf, size_t n, uint64_t off) {
  char* p = buf;
  while (n > 0) {
    ssize_t r = pread(fd, p, n, (off_t)off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    p += r;
    n -= (size_t)r;
    off += (uint64_t)r;
  }
  return 0;
}

static int WriteAll(int fd, const void* buf, size_t n) {
  const char* p = buf;
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return -1;
    }
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

/* A relative path of plain components in a small alphabet. */
static int SafePath(const char* p, size_t n) {
  if (n == 0 || n > kMaxPath || p[0] == '/') return 0;
  size_t start = 0;
  for (size_t i = 0; i <= n; ++i) {
    if (i == n || p[i] == '/') {
      size_t len = i - start;
      if (len == 0 || (len == 1 && p[start] == '.') || (len == 2 && p[start] == '.' && p[start + 1] == '.'))
        return 0;
      start = i + 1;
      continue;
    }
    char c = p[i];
    int ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
             c == '-' || c == '+' || c == '@' || c == '=';
    if (!ok) return 0;
  }
  return 1;
}

static int IsLowerHex(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return 0;
  return 1;
}

/* A stated identity: a prefix of a SHA-256 long enough to prove anything. */
static int IsHexId(const char* s, size_t n) { return n >= kIdLength && n <= 64 && IsLowerHex(s, n); }

static int64_t Nanoseconds(struct timespec t) { return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec; }

/* --- the identity ------------------------------------------------------- */

/* What a runtime's file is, as its identity and the folder's record name it. */
typedef struct {
  const char* path;
  unsigned mode;
  uint64_t size;
  unsigned char digest[32];
  /* The file as unpacked: a file that still has these is not hashed again. */
  uint64_t ino;
  int64_t mtime, ctime;
} Item;

/* The identity of a runtime's files, sorted by path, as make_runtime.py
 * computes it: SHA-256 over "path\0mode\0size\0sha256\n" of each (mode in
 * octal, size in decimal), the identity file aside, which must hold the
 * identity itself. */
static int GivesIdentity(const Item* items, size_t n, const char* id) {
  vlx_sha256 all;
  vlx_sha256_init(&all);
  int idFileSeen = 0;
  for (size_t i = 0; i < n; ++i) {
    char hex[65], numbers[64];
    if (strcmp(items[i].path, kIdFile) == 0) {
      char line[80];
      const int len = snprintf(line, sizeof line, "%s\n", id);
      unsigned char want[32];
      vlx_sha256 h;
      vlx_sha256_init(&h);
      vlx_sha256_update(&h, line, (size_t)len);
      vlx_sha256_final(&h, want);
      if (items[i].size != (uint64_t)len || memcmp(want, items[i].digest, 32) != 0) return 0;
      idFileSeen = 1;
      continue;
    }
    vlx_sha256_hex(items[i].digest, hex);
    const int len = snprintf(numbers, sizeof numbers, "%o%c%llu%c", items[i].mode, 0,
                             (unsigned long long)items[i].size, 0);
    vlx_sha256_update(&all, items[i].path, strlen(items[i].path) + 1);
    vlx_sha256_update(&all, numbers, (size_t)len);
    vlx_sha256_update(&all, hex, 64);
    vlx_sha256_update(&all, "\n", 1);
  }
  unsigned char digest[32];
  char hex[65];
  vlx_sha256_final(&all, digest);
  vlx_sha256_hex(digest, hex);
  return idFileSeen && strncmp(hex, id, strlen(id)) == 0;
}

/* --- the book's archive ------------------------------------------------- */

/* Where the entry's data starts: after its local header, name and extra. */
static int DataOffset(const vlx_runtime* rt, const vlx_entry* e, uint64_t* at) {
  unsigned char h[kLocalSize];
  if (PreadAll(rt->fd, h, sizeof h, e->local_header) != 0 || Le32(h) != 0x04034b50) return -1;
  *at = e->local_header + kLocalSize + Le16(h + 26) + Le16(h + 28);
  return 0;
}

void vlx_runtime_close(vlx_runtime* rt) {
  for (size_t i = 0; i < rt->count; ++i) free(rt->entries[i].path);
  free(rt->entries);
  if (rt->fd >= 0) close(rt->fd);
  memset(rt, 0, sizeof *rt);
  rt->fd = -1;
}

/* The bytes of a small stored entry as a string in buf: its length, or -1
 * when it is not small and stored or cannot be read. */
static long ReadStored(const vlx_runtime* rt, const vlx_entry* e, char* buf, size_t cap) {
  uint64_t at;
  if (e->method != 0 || e->size >= cap || e->packed_size != e->size || DataOffset(rt, e, &at) != 0 ||
      PreadAll(rt->fd, buf, (size_t)e->size, at) != 0)
    return -1;
  buf[e->size] = '\0';
  return (long)e->size;
}

static const vlx_entry* FindEntry(const vlx_runtime* rt, const char* path) {
  size_t lo = 0, hi = rt->count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = strcmp(rt->entries[mid].path, path);
    if (c == 0) return &rt->entries[mid];
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return NULL;
}

static int ReadId(vlx_runtime* rt, char* error) {
  const vlx_entry* e = FindEntry(rt, kIdFile);
  if (!e) {
    Fail(error, "damaged book (its runtime has no identity)");
    return -1;
  }
  char buf[80];
  if (e->size == 0 || ReadStored(rt, e, buf, sizeof buf) < 0) {
    Fail(error, "damaged runtime (its identity cannot be read)");
    return -1;
  }
  buf[strcspn(buf, "\r\n")] = '\0';
  if (!IsHexId(buf, strlen(buf))) {
    Fail(error, "damaged runtime (its identity is not valid)");
    return -1;
  }
  memcpy(rt->id, buf, strlen(buf) + 1);
  return 0;
}

static int ByPath(const void* a, const void* b) {
  return strcmp(((const vlx_entry*)a)->path, ((const vlx_entry*)b)->path);
}

/* Names the folder's record uses for itself, which no entry may take. */
static int IsRecordName(const char* rel, size_t n) {
  const size_t len = strlen(VLX_RECORD);
  return n >= len && memcmp(rel, VLX_RECORD, len) == 0 && (n == len || rel[len] == '.');
}

int vlx_runtime_open(vlx_runtime* rt, const char* path, char* error) {
  memset(rt, 0, sizeof *rt);
  rt->fd = open(path, O_RDONLY | O_CLOEXEC);
  if (rt->fd < 0) {
    Fail(error, "cannot read %s: %s", path, strerror(errno));
    return -1;
  }
  struct stat st;
  if (fstat(rt->fd, &st) != 0 || st.st_size < kEocdSize) {
    vlx_runtime_close(rt);
    return 0;
  }
  const uint64_t fileSize = (uint64_t)st.st_size;
  const uint64_t tail = fileSize < kEocdSize + kMaxComment ? fileSize : kEocdSize + kMaxComment;
  unsigned char* buf = malloc(tail);
  if (!buf || PreadAll(rt->fd, buf, tail, fileSize - tail) != 0) {
    free(buf);
    Fail(error, "cannot read %s", path);
    vlx_runtime_close(rt);
    return -1;
  }
  /* The last end record whose comment reaches the end of the file. */
  int64_t found = -1;
  for (uint64_t i = tail - kEocdSize + 1; i-- > 0;) {
    if (Le32(buf + i) == 0x06054b50 && i + kEocdSize + Le16(buf + i + 20) == tail) {
      found = (int64_t)i;
      break;
    }
  }
  if (found < 0) {
    free(buf);
    vlx_runtime_close(rt);
    return 0;
  }
  const uint64_t eocdPos = fileSize - tail + (uint64_t)found;
  const uint64_t cdSize = Le32(buf + found + 12);
  const uint64_t cdOffset = Le32(buf + found + 16);
  const uint64_t records = Le16(buf + found + 10);
  free(buf);
  if (cdSize + cdOffset > eocdPos || cdSize > (uint64_t)64 << 20) {
    Fail(error, "damaged book (its archive's directory is out of bounds)");
    vlx_runtime_close(rt);
    return -1;
  }
  const uint64_t archiveStart = eocdPos - cdSize - cdOffset;
  unsigned char* cd = malloc(cdSize ? cdSize : 1);
  if (!cd || PreadAll(rt->fd, cd, cdSize, archiveStart + cdOffset) != 0) {
    free(cd);
    Fail(error, "cannot read the book's archive");
    vlx_runtime_close(rt);
    return -1;
  }
  rt->entries = calloc(records ? records : 1, sizeof *rt->entries);
  uint64_t pos = 0;
  int bad = rt->entries == NULL;
  for (uint64_t r = 0; r < records && !bad; ++r) {
    if (pos + kCentralSize > cdSize || Le32(cd + pos) != 0x02014b50) {
      bad = 1;
      break;
    }
    const unsigned char* h = cd + pos;
    const uint16_t madeBy = Le16(h + 4), flags = Le16(h + 8), method = Le16(h + 10);
    const uint32_t crc = Le32(h + 16), packed = Le32(h + 20), size = Le32(h + 24);
    const uint16_t nameLen = Le16(h + 28), extraLen = Le16(h + 30), commentLen = Le16(h + 32);
    const uint32_t attrs = Le32(h + 38), local = Le32(h + 42);
    if (pos + kCentralSize + nameLen + extraLen + commentLen > cdSize) {
      bad = 1;
      break;
    }
    const char* name = (const char*)h + kCentralSize;
    pos += kCentralSize + (uint64_t)nameLen + extraLen + commentLen;
    if (nameLen <= kPrefixLen || memcmp(name, kPrefix, kPrefixLen) != 0) continue;  /* the book's own */
    const char* rel = name + kPrefixLen;
    const size_t relLen = nameLen - kPrefixLen;
    /* A Unix mode of a plain file, as the runtime's files have: the
     * identity names it, and the file gets exactly that. */
    const unsigned type = (attrs >> 16) & 0170000, mode = (attrs >> 16) & 07777;
    if (!SafePath(rel, relLen) || IsRecordName(rel, relLen) || (flags & 1) ||
        (method != 0 && method != 8 && method != VLX_METHOD_ZSTD && method != VLX_METHOD_ZSTD_X86) || packed == 0xFFFFFFFF || size == 0xFFFFFFFF ||
        archiveStart + local >= eocdPos || (madeBy >> 8) != 3 || (type != 0 && type != 0100000) ||
        (mode != 0644 && mode != 0755)) {
      bad = 1;
      break;
    }
    vlx_entry e = {0};
    e.method = method;
    e.crc = crc;
    e.packed_size = packed;
    e.size = size;
    e.local_header = archiveStart + local;
    e.mode = mode;
    e.path = strndup(rel, relLen);
    if (!e.path || rt->count >= kMaxEntries) {
      free(e.path);
      bad = 1;
      break;
    }
    rt->entries[rt->count++] = e;
    rt->total_size += size;
  }
  free(cd);
  if (!bad && rt->count == 0) {
    vlx_runtime_close(rt);
    return 0;
  }
  if (bad) {
    Fail(error, "damaged book (its runtime's directory is not valid)");
    vlx_runtime_close(rt);
    return -1;
  }
  if (rt->total_size > VLX_MAX_RUNTIME_SIZE) {
    Fail(error, "damaged book (its runtime would take %llu MB unpacked; a runtime takes at most %llu MB)",
         (unsigned long long)(rt->total_size >> 20), (unsigned long long)(VLX_MAX_RUNTIME_SIZE >> 20));
    vlx_runtime_close(rt);
    return -1;
  }
  /* Sorted, as the identity takes them; two entries of one name would make
   * the folder depend on their order. */
  qsort(rt->entries, rt->count, sizeof *rt->entries, ByPath);
  for (size_t i = 1; i < rt->count; ++i)
    if (strcmp(rt->entries[i - 1].path, rt->entries[i].path) == 0) {
      Fail(error, "damaged book (its runtime names %s twice)", rt->entries[i].path);
      vlx_runtime_close(rt);
      return -1;
    }
  if (ReadId(rt, error) != 0) {
    vlx_runtime_close(rt);
    return -1;
  }
  return 1;
}

long vlx_runtime_read_small(const vlx_runtime* rt, const char* path, char* buf, size_t cap) {
  const vlx_entry* e = FindEntry(rt, path);
  return e ? ReadStored(rt, e, buf, cap) : -1;
}

/* --- files and folders -------------------------------------------------- */

int vlx_make_dirs(const char* dir, unsigned mode) {
  struct stat st;
  /* Unpacking asks for the folder of every file: mostly one made already. */
  if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  char p[PATH_MAX];
  size_t n = strlen(dir);
  if (n == 0 || n >= sizeof p) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(p, dir, n + 1);
  for (size_t i = 1; i <= n; ++i) {
    if (p[i] != '/' && p[i] != '\0') continue;
    char saved = p[i];
    p[i] = '\0';
    if (mkdir(p, mode) != 0 && errno != EEXIST) return -1;
    p[i] = saved;
  }
  return stat(dir, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

static int RemoveOne(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)st;
  (void)ftw;
  return (type == FTW_DP ? rmdir(path) : unlink(path)) == 0 || errno == ENOENT ? 0 : -1;
}

int vlx_remove_tree(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
  return nftw(path, RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

/* Opens path (made when missing) and locks it (flock, how); the lock is on
 * the file the path names once it is held: one a clean-up removed meanwhile
 * is opened anew. The descriptor, or -1 (errno EWOULDBLOCK: another holds it). */
static int LockFile(const char* path, int how) {
  for (;;) {
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    int rc;
    while ((rc = flock(fd, how)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      const int why = errno;
      close(fd);
      errno = why;
      return -1;
    }
    struct stat held, named;
    if (fstat(fd, &held) != 0) return fd;
    const int isNamed = stat(path, &named) == 0;
    if (!isNamed && errno != ENOENT) return fd;
    if (isNamed && held.st_dev == named.st_dev && held.st_ino == named.st_ino) return fd;
    close(fd);
  }
}

/* --- parallel work ------------------------------------------------------ */

/* Work items handed to threads in turn, each thread with two buffers of its own. */
typedef struct {
  size_t count, next;
  int stop;
  pthread_mutex_t lock;
  void (*work)(void* ctx, size_t i, unsigned char* in, unsigned char* out);
  void* ctx;
} Pool;

static void PoolStop(Pool* p) {
  pthread_mutex_lock(&p->lock);
  p->stop = 1;
  pthread_mutex_unlock(&p->lock);
}

static void* PoolWorker(void* arg) {
  Pool* p = arg;
  unsigned char* in = malloc(kChunk);
  unsigned char* out = malloc(kChunk);
  if (in && out) {
    for (;;) {
      pthread_mutex_lock(&p->lock);
      const size_t i = p->next++;
      const int stop = p->stop || i >= p->count;
      pthread_mutex_unlock(&p->lock);
      if (stop) break;
      p->work(p->ctx, i, in, out);
    }
  }
  free(in);
  free(out);
  return in && out ? p : NULL;
}

/* Runs the pool on up to threads threads (this one too); -1 when this thread
 * had no memory for its buffers. */
static int RunPool(Pool* p, int threads) {
  if (threads < 1) threads = 1;
  if ((size_t)threads > p->count) threads = p->count > 0 ? (int)p->count : 1;
  pthread_t* ids = calloc((size_t)threads, sizeof *ids);
  int started = 0;
  for (int i = 0; ids && i < threads - 1; ++i)
    if (pthread_create(&ids[started], NULL, PoolWorker, p) == 0) ++started;
  const int ok = PoolWorker(p) != NULL;
  for (int i = 0; i < started; ++i) pthread_join(ids[i], NULL);
  free(ids);
  return ok ? 0 : -1;
}

/* --- the folder's record ------------------------------------------------ */

static void StatInto(const struct stat* st, Item* item) {
  item->ino = (uint64_t)st->st_ino;
  item->mtime = Nanoseconds(st->st_mtim);
  item->ctime = Nanoseconds(st->st_ctim);
}

/* Writes the record of a verified folder: beside it first, then renamed
 * into place, so that it is whole or not there. */
static int WriteRecord(const char* dir, const char* id, const Item* items, size_t n, char* error) {
  char path[PATH_MAX], tmp[PATH_MAX];
  snprintf(path, sizeof path, "%s/%s", dir, VLX_RECORD);
  snprintf(tmp, sizeof tmp, "%s/%s.tmp-%ld", dir, VLX_RECORD, (long)getpid());
  FILE* f = NULL;
  int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) f = fdopen(fd, "w");
  int ok = f != NULL && fprintf(f, "%s %s\n", kRecordHeader, id) > 0;
  for (size_t i = 0; ok && i < n; ++i) {
    char hex[65];
    vlx_sha256_hex(items[i].digest, hex);
    ok = fprintf(f, "%o %llu %s %llu %lld %lld %s\n", items[i].mode, (unsigned long long)items[i].size, hex,
                 (unsigned long long)items[i].ino, (long long)items[i].mtime, (long long)items[i].ctime,
                 items[i].path) > 0;
  }
  int why = errno;
  if (f) {
    if (fclose(f) != 0 && ok) {
      ok = 0;
      why = errno;
    }
  } else if (fd >= 0) {
    close(fd);
  }
  if (ok && rename(tmp, path) != 0) {
    ok = 0;
    why = errno;
  }
  if (!ok) {
    unlink(tmp);
    Fail(error, "cannot write %s: %s", path, strerror(why));
    return FailedFor(why);
  }
  return 0;
}

static int ParseNumber(char** p, int base, unsigned long long* out) {
  if (**p < '0' || **p > '9') return -1;
  errno = 0;
  char* end;
  *out = strtoull(*p, &end, base);
  if (errno != 0 || *end != ' ') return -1;
  *p = end + 1;
  return 0;
}

/* The record of the folder, for this identity: its items point into text,
 * which the caller frees. The number of items, or -1 when there is no
 * record of this identity or it is not whole. */
static long ReadRecord(const char* dir, const char* id, char** text, Item** items) {
  *text = NULL;
  *items = NULL;
  char path[PATH_MAX];
  if (snprintf(path, sizeof path, "%s/%s", dir, VLX_RECORD) >= (int)sizeof path) return -1;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size > kMaxRecord ||
      !(*text = malloc((size_t)st.st_size + 1)) || PreadAll(fd, *text, (size_t)st.st_size, 0) != 0) {
    close(fd);
    free(*text);
    *text = NULL;
    return -1;
  }
  close(fd);
  char* s = *text;
  s[st.st_size] = '\0';
  if (memchr(s, '\0', (size_t)st.st_size) != NULL) return -1;
  size_t lines = 0;
  for (char* c = s; *c; ++c) lines += *c == '\n';
  char header[128];
  snprintf(header, sizeof header, "%s %s\n", kRecordHeader, id);
  if (strncmp(s, header, strlen(header)) != 0 || lines == 0 || s[st.st_size - 1] != '\n') return -1;
  *items = calloc(lines, sizeof **items);
  if (!*items) return -1;
  size_t n = 0;
  for (char* line = s + strlen(header); *line; ++n) {
    char* end = strchr(line, '\n');
    *end = '\0';
    Item* it = &(*items)[n];
    unsigned long long mode, size, ino, mtime, ctime;
    char* p = line;
    if (ParseNumber(&p, 8, &mode) != 0 || ParseNumber(&p, 10, &size) != 0) return -1;
    if (strlen(p) < 65 || p[64] != ' ' || !IsLowerHex(p, 64)) return -1;
    for (int i = 0; i < 32; ++i) {
      const char hi = p[2 * i], lo = p[2 * i + 1];
      it->digest[i] = (unsigned char)(((hi <= '9' ? hi - '0' : hi - 'a' + 10) << 4) | (lo <= '9' ? lo - '0' : lo - 'a' + 10));
    }
    p += 65;
    if (ParseNumber(&p, 10, &ino) != 0 || ParseNumber(&p, 10, &mtime) != 0 || ParseNumber(&p, 10, &ctime) != 0)
      return -1;
    if ((mode != 0644 && mode != 0755) || !SafePath(p, strlen(p)) || (n > 0 && strcmp((*items)[n - 1].path, p) >= 0))
      return -1;
    it->path = p;
    it->mode = (unsigned)mode;
    it->size = (uint64_t)size;
    it->ino = ino;
    it->mtime = (int64_t)mtime;
    it->ctime = (int64_t)ctime;
    line = end + 1;
  }
  return (long)n;
}

typedef struct {
  const char* dir;
  Item* items;
  size_t* which;    /* the items to hash */
  int* wrong;       /* set when one differs */
  Pool pool;
} HashJob;

static void HashOne(void* ctx, size_t i, unsigned char* in, unsigned char* out) {
  (void)out;
  HashJob* job = ctx;
  Item* it = &job->items[job->which[i]];
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/%s", job->dir, it->path);
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st;
  int ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (uint64_t)st.st_size == it->size &&
           (st.st_mode & 07777) == it->mode;
  vlx_sha256 h;
  vlx_sha256_init(&h);
  uint64_t done = 0;
  while (ok) {
    ssize_t r = read(fd, in, kChunk);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = 0;
    if (r <= 0) break;
    vlx_sha256_update(&h, in, (size_t)r);
    done += (uint64_t)r;
  }
  unsigned char digest[32];
  vlx_sha256_final(&h, digest);
  ok = ok && done == it->size && memcmp(digest, it->digest, 32) == 0;
  if (ok) StatInto(&st, it);
  if (fd >= 0) close(fd);
  if (!ok) {
    pthread_mutex_lock(&job->pool.lock);
    *job->wrong = 1;
    job->pool.stop = 1;
    pthread_mutex_unlock(&job->pool.lock);
  }
}

int vlx_runtime_check(const char* dir, const char* id, int whole, int threads) {
  char* text;
  Item* items;
  const long n = ReadRecord(dir, id, &text, &items);
  int intact = n > 0 && GivesIdentity(items, (size_t)n, id);
  size_t* which = intact ? malloc((size_t)n * sizeof *which) : NULL;
  size_t count = 0;
  intact = intact && which != NULL;
  for (long i = 0; intact && i < n; ++i) {
    char path[PATH_MAX];
    struct stat st;
    if (snprintf(path, sizeof path, "%s/%s", dir, items[i].path) >= (int)sizeof path || lstat(path, &st) != 0 ||
        !S_ISREG(st.st_mode) || (uint64_t)st.st_size != items[i].size || (st.st_mode & 07777) != items[i].mode) {
      intact = 0;
      break;
    }
    if (whole || (uint64_t)st.st_ino != items[i].ino || Nanoseconds(st.st_mtim) != items[i].mtime ||
        Nanoseconds(st.st_ctim) != items[i].ctime)
      which[count++] = (size_t)i;
  }
  if (intact && count > 0) {
    /* Hashed again: whatever changed them kept every byte, or not. */
    int64_t* before = malloc(count * 3 * sizeof *before);
    for (size_t k = 0; before && k < count; ++k) {
      before[3 * k] = (int64_t)items[which[k]].ino;
      before[3 * k + 1] = items[which[k]].mtime;
      before[3 * k + 2] = items[which[k]].ctime;
    }
    int wrong = 0;
    HashJob job = {dir, items, which, &wrong, {0}};
    job.pool.count = count;
    job.pool.work = HashOne;
    job.pool.ctx = &job;
    pthread_mutex_init(&job.pool.lock, NULL);
    if (!before || RunPool(&job.pool, threads) != 0) wrong = 1;
    pthread_mutex_destroy(&job.pool.lock);
    intact = !wrong;
    int changed = 0;
    for (size_t k = 0; intact && k < count; ++k)
      changed |= before[3 * k] != (int64_t)items[which[k]].ino || before[3 * k + 1] != items[which[k]].mtime ||
                 before[3 * k + 2] != items[which[k]].ctime;
    char ignored[VLX_ERROR_SIZE];
    /* When this cannot be written, the next start hashes them again. */
    if (intact && changed) WriteRecord(dir, id, items, (size_t)n, ignored);
    free(before);
  }
  free(which);
  free(items);
  free(text);
  return intact;
}

/* --- unpacking ---------------------------------------------------------- */

typedef struct {
  const vlx_runtime* rt;
  const char* dir;
  size_t* order;  /* entries, largest first */
  int threads;
  Item* items;    /* per entry: what was written */
  int largeWindowBusy;  /* a decoder holds the one large window */
  pthread_cond_t largeWindowFree;
  int failed;
  int why;  /* the errno of the first failure, 0 for the book's own */
  char error[VLX_ERROR_SIZE];
  pthread_mutex_t lock;
  Pool pool;
} Job;

/* Reads the entry's packed bytes in chunks and hands them to the decoder. */
typedef struct {
  const vlx_runtime* rt;
  uint64_t at, left;
  unsigned char* in;
} Source;

static ssize_t SourceRead(Source* s) {
  size_t n = s->left < kChunk ? (size_t)s->left : kChunk;
  if (n == 0) return 0;
  if (PreadAll(s->rt->fd, s->in, n, s->at) != 0) return -1;
  s->at += n;
  s->left -= n;
  return (ssize_t)n;
}

/* Two buffers that a thread of its own writes, sums and hashes while the
 * decoder fills the other one: a large entry on a machine with cores to
 * spare is decoded in about the time of the decoding alone. */
typedef struct {
  pthread_t thread;
  pthread_mutex_t lock;
  pthread_cond_t changed;
  unsigned char* buf[2];
  size_t len[2];
  int full[2];
  int put, taken;  /* the buffer the decoder fills next, the one the writer takes next */
  int end;
  struct Sink* sink;
} Relay;

/* The decoded bytes: written to fd, counted, summed and hashed; never more
 * than the entry says it holds. */
typedef struct Sink {
  int fd;
  uint64_t written, limit;
  uint32_t crc;
  vlx_sha256 hash;
  int writeErrno;  /* with a relay, set under its lock */
  Relay* relay;
} Sink;

static int SinkConsume(Sink* k, const unsigned char* p, size_t n) {
  if (WriteAll(k->fd, p, n) != 0) return errno ? errno : EIO;
  k->crc = (uint32_t)crc32(k->crc, p, (uInt)n);
  vlx_sha256_update(&k->hash, p, n);
  return 0;
}

static void* RelayWriter(void* arg) {
  Relay* r = arg;
  pthread_mutex_lock(&r->lock);
  for (;;) {
    const int i = r->taken;
    while (!r->full[i] && !r->end) pthread_cond_wait(&r->changed, &r->lock);
    if (!r->full[i]) break;
    const int failed = r->sink->writeErrno != 0;
    pthread_mutex_unlock(&r->lock);
    const int why = failed ? 0 : SinkConsume(r->sink, r->buf[i], r->len[i]);
    pthread_mutex_lock(&r->lock);
    if (why) r->sink->writeErrno = why;
    r->full[i] = 0;
    r->taken = 1 - i;
    pthread_cond_broadcast(&r->changed);
  }
  pthread_mutex_unlock(&r->lock);
  return NULL;
}

/* Gives the sink a relay; without memory or a thread for one it writes
 * the bytes itself. */
static void RelayStart(Sink* k) {
  Relay* r = calloc(1, sizeof *r);
  if (!r) return;
  r->sink = k;
  r->buf[0] = malloc(kChunk);
  r->buf[1] = malloc(kChunk);
  pthread_mutex_init(&r->lock, NULL);
  pthread_cond_init(&r->changed, NULL);
  if (r->buf[0] && r->buf[1] && pthread_create(&r->thread, NULL, RelayWriter, r) == 0) {
    k->relay = r;
    return;
  }
  pthread_cond_destroy(&r->changed);
  pthread_mutex_destroy(&r->lock);
  free(r->buf[0]);
  free(r->buf[1]);
  free(r);
}

/* Waits until every byte given is written, and ends the relay. */
static void RelayStop(Sink* k) {
  Relay* r = k->relay;
  if (!r) return;
  pthread_mutex_lock(&r->lock);
  r->end = 1;
  pthread_cond_broadcast(&r->changed);
  pthread_mutex_unlock(&r->lock);
  pthread_join(r->thread, NULL);
  pthread_cond_destroy(&r->changed);
  pthread_mutex_destroy(&r->lock);
  free(r->buf[0]);
  free(r->buf[1]);
  free(r);
  k->relay = NULL;
}

/* Hands n bytes (at most kChunk) to the relay's writer; -1 once it failed. */
static int RelayPut(Relay* r, const unsigned char* p, size_t n) {
  pthread_mutex_lock(&r->lock);
  const int i = r->put;
  while (r->full[i] && !r->sink->writeErrno) pthread_cond_wait(&r->changed, &r->lock);
  const int failed = r->sink->writeErrno != 0;
  pthread_mutex_unlock(&r->lock);
  if (failed) return -1;
  memcpy(r->buf[i], p, n);
  pthread_mutex_lock(&r->lock);
  r->len[i] = n;
  r->full[i] = 1;
  r->put = 1 - i;
  pthread_cond_broadcast(&r->changed);
  pthread_mutex_unlock(&r->lock);
  return 0;
}

static int SinkWrite(Sink* k, const unsigned char* p, size_t n) {
  if (k->written + n > k->limit) return -1;
  if (k->relay) {
    if (RelayPut(k->relay, p, n) != 0) return -1;
  } else {
    const int why = SinkConsume(k, p, n);
    if (why) {
      k->writeErrno = why;
      return -1;
    }
  }
  k->written += n;
  return 0;
}

enum { kDecoded = 0, kDamaged = -1, kTooMuchMemory = -2 };

static void PutLe32(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8), p[2] = (unsigned char)(v >> 16), p[3] = (unsigned char)(v >> 24);
}

/* Undoes make_runtime.py's x86 filter on buf[0, n), the bytes of the file
 * from pos on: a call or jump (E8/E9) with a displacement within 16 MiB
 * either way has its absolute target in place of the displacement, and
 * whatever follows an E8/E9 is skipped, converted or not. Returns how many
 * bytes are final; the rest (at most four, none at the end) may begin a
 * call whose displacement is still to come. */
static size_t UnfilterX86(unsigned char* buf, size_t n, uint64_t pos, int end) {
  size_t i = 0;
  while (i + 4 < n) {
    /* Eight bytes at a time up to the next E8/E9: most bytes are none. */
    for (uint64_t w; i + 12 < n; i += 8) {
      memcpy(&w, buf + i, 8);
      const uint64_t y = (w & 0xFEFEFEFEFEFEFEFEull) ^ 0xE8E8E8E8E8E8E8E8ull;
      if ((y - 0x0101010101010101ull) & ~y & 0x8080808080808080ull) break;
    }
    if ((buf[i] & 0xFE) != 0xE8) {
      ++i;
      continue;
    }
    if (buf[i + 4] == 0x00 || buf[i + 4] == 0xFF) {
      uint32_t v = (Le32(buf + i + 1) - (uint32_t)(pos + i + 5)) & 0x1FFFFFF;
      if (v & 0x1000000) v |= 0xFE000000;
      PutLe32(buf + i + 1, v);
    }
    i += 5;
  }
  return end ? n : i;
}

/* Whether the entry's first frame asks for a window above the usual one;
 * then the caller waits for the one large window and has it. */
static int TakeLargeWindow(Job* job, const unsigned char* in, size_t n) {
  ZSTD_frameHeader h;
  if (ZSTD_getFrameHeader(&h, in, n) != 0 || h.windowSize <= (1ull << VLX_ZSTD_WINDOW_LOG)) return 0;
  pthread_mutex_lock(&job->lock);
  while (job->largeWindowBusy) pthread_cond_wait(&job->largeWindowFree, &job->lock);
  job->largeWindowBusy = 1;
  pthread_mutex_unlock(&job->lock);
  return 1;
}

static void GiveLargeWindow(Job* job) {
  pthread_mutex_lock(&job->lock);
  job->largeWindowBusy = 0;
  pthread_cond_signal(&job->largeWindowFree);
  pthread_mutex_unlock(&job->lock);
}

/* One or more zstd frames, each with a window of at most VLX_ZSTD_WINDOW_LOG,
 * or VLX_ZSTD_LARGE_WINDOW_LOG for the one decoder at a time that asked at
 * its start (a larger one is refused before anything is allocated for it),
 * through the x86 filter when x86 says so. */
static int DecodeZstd(Job* job, Source* src, Sink* sink, int x86, unsigned char* out) {
  ZSTD_inBuffer in = {src->in, 0, 0};
  const ssize_t first = SourceRead(src);
  if (first < 0) return kDamaged;
  in.size = (size_t)first;
  const int large = TakeLargeWindow(job, src->in, in.size);
  ZSTD_DCtx* d = ZSTD_createDCtx();
  if (!d || ZSTD_isError(ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax,
                                                large ? VLX_ZSTD_LARGE_WINDOW_LOG : VLX_ZSTD_WINDOW_LOG))) {
    ZSTD_freeDCtx(d);
    if (large) GiveLargeWindow(job);
    return kDamaged;
  }
  size_t left = 1;  /* ZSTD_decompressStream's: 0 once a frame is whole and given out */
  size_t held = 0;  /* bytes at the start of out the filter has yet to pass */
  uint64_t pos = 0;
  int end = first == 0, rc = kDamaged;
  for (;;) {
    if (in.pos == in.size && !end) {
      const ssize_t n = SourceRead(src);
      if (n < 0) break;
      end = n == 0;
      in.size = (size_t)n;
      in.pos = 0;
    }
    if (end && left == 0) {
      if (held == 0 || SinkWrite(sink, out, held) == 0) rc = kDecoded;
      break;
    }
    ZSTD_outBuffer o = {out + held, kChunk - held, 0};
    left = ZSTD_decompressStream(d, &o, &in);
    if (ZSTD_isError(left)) {
      if (ZSTD_getErrorCode(left) == ZSTD_error_frameParameter_windowTooLarge) rc = kTooMuchMemory;
      break;
    }
    if (end && o.pos == 0 && left != 0) break;  /* cut short */
    const size_t n = held + o.pos;
    const size_t done = x86 ? UnfilterX86(out, n, pos, 0) : n;
    if (done > 0 && SinkWrite(sink, out, done) != 0) break;
    pos += done;
    held = n - done;
    memmove(out, out + done, held);
  }
  ZSTD_freeDCtx(d);
  if (large) GiveLargeWindow(job);
  return rc;
}

static int DecodeDeflate(Source* src, Sink* sink, unsigned char* out) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return kDamaged;
  int rc = kDamaged;
  for (;;) {
    if (z.avail_in == 0) {
      ssize_t n = SourceRead(src);
      if (n <= 0) break;
      z.next_in = src->in;
      z.avail_in = (uInt)n;
    }
    z.next_out = out;
    z.avail_out = kChunk;
    int r = inflate(&z, Z_NO_FLUSH);
    if (kChunk - z.avail_out > 0 && SinkWrite(sink, out, kChunk - z.avail_out) != 0) break;
    if (r == Z_STREAM_END) {
      rc = kDecoded;
      break;
    }
    if (r != Z_OK) break;
  }
  inflateEnd(&z);
  return rc;
}

static int CopyStored(Source* src, Sink* sink) {
  for (;;) {
    ssize_t n = SourceRead(src);
    if (n < 0) return kDamaged;
    if (n == 0) return kDecoded;
    if (SinkWrite(sink, src->in, (size_t)n) != 0) return kDamaged;
  }
}

/* The first failure is the one reported; why is its errno (0: the book's). */
static void JobFail(Job* job, int why, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
static void JobFail(Job* job, int why, const char* fmt, ...) {
  pthread_mutex_lock(&job->lock);
  if (!job->failed) {
    job->failed = 1;
    job->why = why;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(job->error, sizeof job->error, fmt, ap);
    va_end(ap);
  }
  pthread_mutex_unlock(&job->lock);
  PoolStop(&job->pool);
}

static void UnpackOne(void* ctx, size_t index, unsigned char* in, unsigned char* out) {
  Job* job = ctx;
  const size_t which = job->order[index];
  const vlx_entry* e = &job->rt->entries[which];
  char path[PATH_MAX];
  if (snprintf(path, sizeof path, "%s/%s", job->dir, e->path) >= (int)sizeof path) {
    JobFail(job, ENAMETOOLONG, "%s: path too long", e->path);
    return;
  }
  char* slash = strrchr(path, '/');
  *slash = '\0';
  int dirOk = vlx_make_dirs(path, 0755) == 0;
  *slash = '/';
  if (!dirOk) {
    const int why = errno;
    JobFail(job, why, "cannot create the folder of %s: %s", e->path, strerror(why));
    return;
  }
  uint64_t at;
  if (DataOffset(job->rt, e, &at) != 0) {
    JobFail(job, 0, "damaged runtime entry %s", e->path);
    return;
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, e->mode);
  /* Exactly the entry's mode, whatever the umask. */
  if (fd < 0 || fchmod(fd, e->mode) != 0) {
    const int why = errno;
    JobFail(job, why, "cannot write %s: %s", path, strerror(why));
    if (fd >= 0) close(fd);
    return;
  }
  Source src = {job->rt, at, e->packed_size, in};
  Sink sink;
  memset(&sink, 0, sizeof sink);
  sink.fd = fd;
  sink.limit = e->size;
  vlx_sha256_init(&sink.hash);
  /* The largest entry takes longest: with cores to spare, it is written
   * while it is decoded. */
  if (e->size >= kRelayFrom && job->threads > 2) RelayStart(&sink);
  int rc;
  if (e->method == VLX_METHOD_ZSTD || e->method == VLX_METHOD_ZSTD_X86) {
    rc = DecodeZstd(job, &src, &sink, e->method == VLX_METHOD_ZSTD_X86, out);
  } else if (e->method == 8) {
    rc = DecodeDeflate(&src, &sink, out);
  } else {
    rc = CopyStored(&src, &sink);
  }
  RelayStop(&sink);
  struct stat st;
  if (rc == kDecoded && fstat(fd, &st) != 0) {
    sink.writeErrno = errno;
    rc = kDamaged;
  }
  if (close(fd) != 0 && rc == kDecoded) {
    sink.writeErrno = errno;
    rc = kDamaged;
  }
  if (sink.writeErrno) {
    JobFail(job, sink.writeErrno, "cannot write %s: %s", path, strerror(sink.writeErrno));
  } else if (rc == kTooMuchMemory) {
    JobFail(job, 0, "damaged runtime entry %s (unpacking it would take more memory than a runtime needs)", e->path);
  } else if (rc != kDecoded || sink.written != e->size || sink.crc != e->crc) {
    JobFail(job, 0, "damaged runtime entry %s", e->path);
  } else {
    Item* it = &job->items[which];
    vlx_sha256_final(&sink.hash, it->digest);
    StatInto(&st, it);
  }
}

static const vlx_runtime* g_sortRt;
static int LargerFirst(const void* a, const void* b) {
  const uint64_t x = g_sortRt->entries[*(const size_t*)a].packed_size;
  const uint64_t y = g_sortRt->entries[*(const size_t*)b].packed_size;
  return x < y ? 1 : x > y ? -1 : 0;
}

int vlx_runtime_unpack(const vlx_runtime* rt, const char* dir, int threads, char* error) {
  if (threads < 1) threads = 1;
  Job job;
  memset(&job, 0, sizeof job);
  job.rt = rt;
  job.dir = dir;
  job.threads = threads;
  job.order = malloc((rt->count ? rt->count : 1) * sizeof *job.order);
  job.items = calloc(rt->count ? rt->count : 1, sizeof *job.items);
  if (!job.order || !job.items) {
    free(job.order);
    free(job.items);
    Fail(error, "out of memory");
    return FailedFor(ENOMEM);
  }
  pthread_mutex_init(&job.lock, NULL);
  pthread_cond_init(&job.largeWindowFree, NULL);
  pthread_mutex_init(&job.pool.lock, NULL);
  for (size_t i = 0; i < rt->count; ++i) {
    job.order[i] = i;
    job.items[i].path = rt->entries[i].path;
    job.items[i].mode = rt->entries[i].mode;
    job.items[i].size = rt->entries[i].size;
  }
  g_sortRt = rt;
  qsort(job.order, rt->count, sizeof *job.order, LargerFirst);
  job.pool.count = rt->count;
  job.pool.work = UnpackOne;
  job.pool.ctx = &job;
  if (RunPool(&job.pool, threads) != 0) JobFail(&job, ENOMEM, "out of memory");
  int rc = 0, why = 0;
  if (job.failed) {
    memcpy(error, job.error, VLX_ERROR_SIZE);
    rc = -1;
    why = job.why;
  } else if (!GivesIdentity(job.items, rt->count, rt->id)) {
    /* A book may state any identity: only what was unpacked proves one. */
    Fail(error, "damaged runtime (its files do not give its identity %s)", rt->id);
    rc = -1;
  } else {
    rc = WriteRecord(dir, rt->id, job.items, rt->count, error);
    why = errno;
  }
  pthread_mutex_destroy(&job.pool.lock);
  pthread_cond_destroy(&job.largeWindowFree);
  pthread_mutex_destroy(&job.lock);
  free(job.items);
  free(job.order);
  return rc == 0 ? 0 : FailedFor(why);
}

/* --- the cache folder --------------------------------------------------- */

static void CachePath(char* out, const char* cache, const char* id, const char* what) {
  snprintf(out, PATH_MAX, "%s/.runtime-%s.%s", cache, id, what);
}

/* Removes what earlier unpacks of this runtime left: half-unpacked folders
 * of a start that was killed, a folder set aside. Only called with the
 * runtime's lock held, so none of them is in use. */
static void RemoveLeftovers(const char* cache, const char* id) {
  DIR* d = opendir(cache);
  if (!d) return;
  char tmpPrefix[128], oldPrefix[128];
  snprintf(tmpPrefix, sizeof tmpPrefix, ".runtime-%s.tmp-", id);
  snprintf(oldPrefix, sizeof oldPrefix, ".runtime-%s.old-", id);
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (strncmp(e->d_name, tmpPrefix, strlen(tmpPrefix)) != 0 && strncmp(e->d_name, oldPrefix, strlen(oldPrefix)) != 0)
      continue;
    char path[PATH_MAX];
    if (snprintf(path, sizeof path, "%s/%s", cache, e->d_name) < (int)sizeof path) vlx_remove_tree(path);
  }
  closedir(d);
}

/* What stays free after an unpack: a share of the file system's size, so a
 * runtime never takes its last space. */
static uint64_t FreeSpaceMargin(const struct statvfs* vfs) {
  const uint64_t share = (uint64_t)vfs->f_blocks * vfs->f_frsize / 100 * kMarginPercent;
  return share < kMinMargin ? kMinMargin : share > kMaxMargin ? kMaxMargin : share;
}

static int RoomFor(const vlx_runtime* rt, const char* cache, char* error) {
  struct statvfs vfs;
  if (statvfs(cache, &vfs) != 0) return 1;
  const uint64_t margin = FreeSpaceMargin(&vfs), avail = (uint64_t)vfs.f_bavail * vfs.f_frsize;
  if (avail >= rt->total_size + margin) return 1;
  Fail(error, "not enough free space in %s: the book's runtime needs %llu MB, and %llu MB must stay free; %llu MB are free",
       cache, (unsigned long long)(rt->total_size >> 20), (unsigned long long)(margin >> 20),
       (unsigned long long)(avail >> 20));
  return 0;
}

/* Puts the verified folder tmp in place of folder: at once when it is not
 * there, else exchanged with it (or moved aside first, where the file
 * system cannot exchange), and the old one removed. */
static int PutInPlace(const char* tmp, const char* folder, const char* cache, const char* id, char* error) {
  struct stat st;
  if (lstat(folder, &st) != 0) {
    if (rename(tmp, folder) == 0) return 0;
  } else if (renameat2(AT_FDCWD, tmp, AT_FDCWD, folder, RENAME_EXCHANGE) == 0) {
    vlx_remove_tree(tmp);
    return 0;
  } else {
    char old[PATH_MAX];
    snprintf(old, sizeof old, "%s/.runtime-%s.old-%ld", cache, id, (long)getpid());
    if (rename(folder, old) != 0) {
      const int why = errno;
      Fail(error, "cannot replace %s: %s", folder, strerror(why));
      return FailedFor(why);
    }
    const int moved = rename(tmp, folder) == 0;
    const int why = errno;
    vlx_remove_tree(old);
    if (moved) return 0;
    errno = why;
  }
  const int why = errno;
  Fail(error, "cannot move the runtime into %s: %s", folder, strerror(why));
  return FailedFor(why);
}

static int UnpackLocked(const vlx_runtime* rt, const char* cache, const char* folder, int threads, char* error) {
  RemoveLeftovers(cache, rt->id);
  if (!RoomFor(rt, cache, error)) {
    /* Runtimes long unused give their room first. */
    vlx_runtime_clean(cache, rt->id, time(NULL));
    if (!RoomFor(rt, cache, error)) return FailedFor(ENOSPC);
  }
  char tmp[PATH_MAX];
  if (snprintf(tmp, sizeof tmp, "%s/.runtime-%s.tmp-XXXXXX", cache, rt->id) >= (int)sizeof tmp) {
    Fail(error, "%s: path too long", cache);
    return FailedFor(ENAMETOOLONG);
  }
  if (!mkdtemp(tmp)) {
    const int why = errno;
    Fail(error, "cannot create a folder in %s: %s", cache, strerror(why));
    return FailedFor(why);
  }
  chmod(tmp, 0755);
  if (vlx_runtime_unpack(rt, tmp, threads, error) != 0 || PutInPlace(tmp, folder, cache, rt->id, error) != 0) {
    const int why = errno;
    vlx_remove_tree(tmp);
    return FailedFor(why);
  }
  return 0;
}

int vlx_runtime_ensure(const vlx_runtime* rt, const char* cache, int threads, int whole, char* folder,
                       int* unpacked, char* error) {
  *unpacked = 0;
  if (snprintf(folder, PATH_MAX, "%s/runtime-%s", cache, rt->id) >= PATH_MAX) {
    Fail(error, "%s: path too long", cache);
    return FailedFor(ENAMETOOLONG);
  }
  if (vlx_runtime_check(folder, rt->id, whole, threads)) return 0;
  if (vlx_make_dirs(cache, 0700) != 0) {
    const int why = errno;
    Fail(error, "cannot create %s: %s", cache, strerror(why));
    return FailedFor(why);
  }
  char lockPath[PATH_MAX];
  CachePath(lockPath, cache, rt->id, "lock");
  const int lock = LockFile(lockPath, LOCK_EX);
  if (lock < 0) {
    const int why = errno;
    Fail(error, "cannot lock %s: %s", lockPath, strerror(why));
    return FailedFor(why);
  }
  /* Another start may have unpacked it while we waited. */
  int rc = 0, why = 0;
  if (!vlx_runtime_check(folder, rt->id, whole, threads)) {
    rc = UnpackLocked(rt, cache, folder, threads, error);
    why = errno;
    *unpacked = rc == 0;
  }
  close(lock);
  if (*unpacked) vlx_runtime_clean(cache, rt->id, time(NULL));
  return rc == 0 ? 0 : FailedFor(why);
}

int vlx_runtime_hold(const char* cache, const char* id, char* error) {
  if (vlx_make_dirs(cache, 0700) != 0) {
    const int why = errno;
    Fail(error, "cannot create %s: %s", cache, strerror(why));
    return FailedFor(why);
  }
  char path[PATH_MAX];
  CachePath(path, cache, id, "used");
  const int fd = LockFile(path, LOCK_SH);
  if (fd < 0) {
    const int why = errno;
    Fail(error, "cannot lock %s: %s", path, strerror(why));
    return FailedFor(why);
  }
  return fd;
}

void vlx_runtime_mark_used(int held) { futimens(held, NULL); }

/* The identity in a name of the cache: runtime-<id>, or .runtime-<id>.<what>;
 * what points past the dot (NULL for the folder). 1 when it is one. */
static int NameOf(const char* name, char* id, const char** what) {
  const char* start;
  const char* end;
  if (strncmp(name, "runtime-", 8) == 0) {
    start = name + 8;
    end = start + strlen(start);
    *what = NULL;
  } else if (strncmp(name, ".runtime-", 9) == 0 && (end = strchr(name + 9, '.')) != NULL) {
    start = name + 9;
    *what = end + 1;
  } else {
    return 0;
  }
  const size_t n = (size_t)(end - start);
  if (!IsHexId(start, n)) return 0;
  memcpy(id, start, n);
  id[n] = '\0';
  return 1;
}

static int Unused(time_t stamp, time_t now) { return now - stamp >= (time_t)VLX_UNUSED_DAYS * 24 * 60 * 60; }

/* One other runtime's part of the clean-up, holding its unpack lock: its
 * leftovers; the runtime itself when unused long enough and held by no book
 * (a folder that was never marked counts from its own time); its lock files
 * when it is gone. */
static void CleanOne(const char* cache, const char* id, time_t now) {
  char lockPath[PATH_MAX], usedPath[PATH_MAX], folder[PATH_MAX];
  CachePath(lockPath, cache, id, "lock");
  CachePath(usedPath, cache, id, "used");
  snprintf(folder, sizeof folder, "%s/runtime-%s", cache, id);
  const int lock = LockFile(lockPath, LOCK_EX | LOCK_NB);
  if (lock < 0) return;  /* being unpacked */
  RemoveLeftovers(cache, id);
  struct stat st;
  const int there = lstat(folder, &st) == 0;
  if (there) {
    struct stat stamp;
    if (stat(usedPath, &stamp) != 0) {
      /* Marked now with the folder's own time, so that a start from here on
       * shows as newer. */
      const int made = open(usedPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (made >= 0) {
        const struct timespec times[2] = {st.st_mtim, st.st_mtim};
        futimens(made, times);
        close(made);
      }
    } else if (!Unused(stamp.st_mtime, now)) {
      close(lock);
      return;
    }
  }
  const int used = LockFile(usedPath, LOCK_EX | LOCK_NB);
  struct stat stamp;
  if (used >= 0 && fstat(used, &stamp) == 0 && (!there || Unused(stamp.st_mtime, now))) {
    char old[PATH_MAX];
    snprintf(old, sizeof old, "%s/.runtime-%s.old-%ld", cache, id, (long)getpid());
    if (!there || rename(folder, old) == 0) {
      unlink(usedPath);
      unlink(lockPath);
      if (there) vlx_remove_tree(old);
    }
  }
  if (used >= 0) close(used);
  close(lock);
}

void vlx_runtime_clean(const char* cache, const char* keep, time_t now) {
  DIR* d = opendir(cache);
  if (!d) return;
  /* The identities first: the folder changes while they are cleaned. */
  char (*ids)[65] = NULL;
  size_t count = 0, cap = 0;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    char id[65];
    const char* what;
    if (!NameOf(e->d_name, id, &what) || strcmp(id, keep) == 0) continue;
    int seen = 0;
    for (size_t i = 0; i < count && !seen; ++i) seen = strcmp(ids[i], id) == 0;
    if (seen) continue;
    if (count == cap) {
      void* more = realloc(ids, (cap = cap ? 2 * cap : 16) * sizeof *ids);
      if (!more) break;
      ids = more;
    }
    memcpy(ids[count++], id, sizeof *ids);
  }
  closedir(d);
  for (size_t i = 0; i < count; ++i) CleanOne(cache, ids[i], now);
  free(ids);
}
