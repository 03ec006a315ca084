#define _GNU_SOURCE
#include "tools/launcher/runtime.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <lzma.h>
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

enum {
  kEocdSize = 22,
  kMaxComment = 0xFFFF,
  kCentralSize = 46,
  kLocalSize = 30,
  kMaxPath = 1024,
  kMaxEntries = 100000,
  kChunk = 1 << 20,
};
static const char kPrefix[] = "RUNTIME/";
#define kPrefixLen (sizeof kPrefix - 1)
/* Larger than anything a runtime holds; a damaged size must not send us
 * into filling the disk. */
static const uint64_t kMaxTotal = (uint64_t)16 << 30;

static void Fail(char* error, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(error, VLX_ERROR_SIZE, fmt, ap);
  va_end(ap);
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

static int IsHexId(const char* s) {
  size_t n = strlen(s);
  if (n < 8 || n > 64) return 0;
  for (size_t i = 0; i < n; ++i)
    if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return 0;
  return 1;
}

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

static int ReadId(vlx_runtime* rt, const vlx_entry* e, char* error) {
  char buf[80];
  if (e->size == 0 || ReadStored(rt, e, buf, sizeof buf) < 0) {
    Fail(error, "damaged runtime (its identity cannot be read)");
    return -1;
  }
  buf[strcspn(buf, "\r\n")] = '\0';
  if (!IsHexId(buf)) {
    Fail(error, "damaged runtime (its identity is not valid)");
    return -1;
  }
  memcpy(rt->id, buf, strlen(buf) + 1);
  return 0;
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
  const vlx_entry* idEntry = NULL;  /* into entries, which never moves */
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
    if (!SafePath(rel, relLen) || (flags & 1) || (method != 0 && method != 8 && method != 95) ||
        packed == 0xFFFFFFFF || size == 0xFFFFFFFF || archiveStart + local >= eocdPos) {
      bad = 1;
      break;
    }
    vlx_entry e = {0};
    e.method = method;
    e.crc = crc;
    e.packed_size = packed;
    e.size = size;
    e.local_header = archiveStart + local;
    e.executable = (madeBy >> 8) == 3 && ((attrs >> 16) & 0100) != 0;
    if (relLen == strlen(VLX_MARKER) && memcmp(rel, VLX_MARKER, relLen) == 0) {
      bad = 1;
      break;
    }
    e.path = strndup(rel, relLen);
    if (!e.path || rt->count >= kMaxEntries) {
      free(e.path);
      bad = 1;
      break;
    }
    if (relLen == 3 && memcmp(rel, ".id", 3) == 0) idEntry = &rt->entries[rt->count];
    rt->entries[rt->count++] = e;
    rt->total_size += size;
  }
  free(cd);
  if (!bad && rt->count == 0) {
    vlx_runtime_close(rt);
    return 0;
  }
  if (bad || rt->total_size > kMaxTotal) {
    Fail(error, "damaged book (its runtime's directory is not valid)");
    vlx_runtime_close(rt);
    return -1;
  }
  /* Two entries of one name would make the folder depend on their order. */
  for (size_t i = 0; i < rt->count; ++i)
    for (size_t j = i + 1; j < rt->count; ++j)
      if (strcmp(rt->entries[i].path, rt->entries[j].path) == 0) {
        Fail(error, "damaged book (its runtime names %s twice)", rt->entries[i].path);
        vlx_runtime_close(rt);
        return -1;
      }
  if (!idEntry) {
    Fail(error, "damaged book (its runtime has no identity)");
    vlx_runtime_close(rt);
    return -1;
  }
  if (ReadId(rt, idEntry, error) != 0) {
    vlx_runtime_close(rt);
    return -1;
  }
  return 1;
}

long vlx_runtime_read_small(const vlx_runtime* rt, const char* path, char* buf, size_t cap) {
  for (size_t i = 0; i < rt->count; ++i)
    if (strcmp(rt->entries[i].path, path) == 0) return ReadStored(rt, &rt->entries[i], buf, cap);
  return -1;
}

static int ReadSmallFile(const char* path, char* buf, size_t cap) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  ssize_t n = read(fd, buf, cap - 1);
  close(fd);
  if (n < 0) return -1;
  buf[n] = '\0';
  return 0;
}

int vlx_runtime_ready(const vlx_runtime* rt, const char* dir) {
  char path[PATH_MAX], marker[128];
  if (snprintf(path, sizeof path, "%s/%s", dir, VLX_MARKER) >= (int)sizeof path) return 0;
  if (ReadSmallFile(path, marker, sizeof marker) != 0) return 0;
  marker[strcspn(marker, "\r\n")] = '\0';
  if (strcmp(marker, rt->id) != 0) return 0;
  for (size_t i = 0; i < rt->count; ++i) {
    struct stat st;
    if (snprintf(path, sizeof path, "%s/%s", dir, rt->entries[i].path) >= (int)sizeof path) return 0;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size != rt->entries[i].size) return 0;
  }
  return 1;
}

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

/* --- unpacking ---------------------------------------------------------- */

typedef struct {
  const vlx_runtime* rt;
  const char* dir;
  size_t* order;  /* entries, largest first */
  size_t next;
  int threads;
  int failed;
  char error[VLX_ERROR_SIZE];
  pthread_mutex_t lock;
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

/* The decoded bytes: written to fd, counted and summed; never more than
 * the entry says it holds. */
typedef struct {
  int fd;
  uint64_t written, limit;
  uint32_t crc;
  int writeErrno;
} Sink;

static int SinkWrite(Sink* k, const unsigned char* p, size_t n) {
  if (k->written + n > k->limit) return -1;
  if (WriteAll(k->fd, p, n) != 0) {
    k->writeErrno = errno;
    return -1;
  }
  k->crc = (uint32_t)crc32(k->crc, p, (uInt)n);
  k->written += n;
  return 0;
}

static int DecodeXz(Source* src, Sink* sink, int threads, unsigned char* out) {
  lzma_stream z = LZMA_STREAM_INIT;
  lzma_mt mt = {0};
  mt.flags = 0;
  mt.threads = threads > 0 ? (uint32_t)threads : 1;
  mt.timeout = 0;
  mt.memlimit_threading = (uint64_t)512 << 20;
  mt.memlimit_stop = (uint64_t)2 << 30;
  if (lzma_stream_decoder_mt(&z, &mt) != LZMA_OK) return -1;
  int rc = -1;
  lzma_action action = LZMA_RUN;
  for (;;) {
    if (z.avail_in == 0 && action == LZMA_RUN) {
      ssize_t n = SourceRead(src);
      if (n < 0) break;
      z.next_in = src->in;
      z.avail_in = (size_t)n;
      if (n == 0) action = LZMA_FINISH;
    }
    z.next_out = out;
    z.avail_out = kChunk;
    lzma_ret r = lzma_code(&z, action);
    if (kChunk - z.avail_out > 0 && SinkWrite(sink, out, kChunk - z.avail_out) != 0) break;
    if (r == LZMA_STREAM_END) {
      rc = 0;
      break;
    }
    if (r != LZMA_OK) break;
  }
  lzma_end(&z);
  return rc;
}

static int DecodeDeflate(Source* src, Sink* sink, unsigned char* out) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return -1;
  int rc = -1;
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
      rc = 0;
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
    if (n < 0) return -1;
    if (n == 0) return 0;
    if (SinkWrite(sink, src->in, (size_t)n) != 0) return -1;
  }
}

/* The first failure is the one reported. */
static void JobFail(Job* job, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void JobFail(Job* job, const char* fmt, ...) {
  pthread_mutex_lock(&job->lock);
  if (!job->failed) {
    job->failed = 1;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(job->error, sizeof job->error, fmt, ap);
    va_end(ap);
  }
  pthread_mutex_unlock(&job->lock);
}

static void UnpackOne(Job* job, const vlx_entry* e, unsigned char* in, unsigned char* out) {
  char path[PATH_MAX];
  if (snprintf(path, sizeof path, "%s/%s", job->dir, e->path) >= (int)sizeof path) {
    JobFail(job, "%s: path too long", e->path);
    return;
  }
  char* slash = strrchr(path, '/');
  *slash = '\0';
  int dirOk = vlx_make_dirs(path, 0755) == 0;
  *slash = '/';
  if (!dirOk) {
    JobFail(job, "cannot create the folder of %s: %s", e->path, strerror(errno));
    return;
  }
  uint64_t at;
  if (DataOffset(job->rt, e, &at) != 0) {
    JobFail(job, "damaged runtime entry %s", e->path);
    return;
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, e->executable ? 0755 : 0644);
  if (fd < 0) {
    JobFail(job, "cannot write %s: %s", path, strerror(errno));
    return;
  }
  Source src = {job->rt, at, e->packed_size, in};
  Sink sink = {fd, 0, e->size, 0, 0};
  int rc;
  if (e->method == 95) {
    /* A large entry is many xz blocks: decode them on every core. */
    rc = DecodeXz(&src, &sink, e->packed_size > (8u << 20) ? job->threads : 1, out);
  } else if (e->method == 8) {
    rc = DecodeDeflate(&src, &sink, out);
  } else {
    rc = CopyStored(&src, &sink);
  }
  if (close(fd) != 0 && rc == 0) {
    sink.writeErrno = errno;
    rc = -1;
  }
  if (sink.writeErrno) {
    JobFail(job, "cannot write %s: %s", path, strerror(sink.writeErrno));
  } else if (rc != 0 || sink.written != e->size || sink.crc != e->crc) {
    JobFail(job, "damaged runtime entry %s", e->path);
  }
}

static void* Worker(void* arg) {
  Job* job = arg;
  unsigned char* in = malloc(kChunk);
  unsigned char* out = malloc(kChunk);
  if (!in || !out) {
    JobFail(job, "out of memory");
  } else {
    for (;;) {
      pthread_mutex_lock(&job->lock);
      size_t i = job->next++;
      int stop = job->failed || i >= job->rt->count;
      pthread_mutex_unlock(&job->lock);
      if (stop) break;
      UnpackOne(job, &job->rt->entries[job->order[i]], in, out);
    }
  }
  free(in);
  free(out);
  return NULL;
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
  pthread_mutex_init(&job.lock, NULL);
  job.order = malloc((rt->count ? rt->count : 1) * sizeof *job.order);
  if (!job.order) {
    Fail(error, "out of memory");
    return -1;
  }
  for (size_t i = 0; i < rt->count; ++i) job.order[i] = i;
  g_sortRt = rt;
  qsort(job.order, rt->count, sizeof *job.order, LargerFirst);

  pthread_t* ids = calloc((size_t)threads, sizeof *ids);
  int started = 0;
  for (int i = 0; ids && i < threads - 1; ++i)
    if (pthread_create(&ids[started], NULL, Worker, &job) == 0) ++started;
  Worker(&job);
  for (int i = 0; i < started; ++i) pthread_join(ids[i], NULL);
  free(ids);
  free(job.order);
  pthread_mutex_destroy(&job.lock);
  if (job.failed) {
    memcpy(error, job.error, VLX_ERROR_SIZE);
    return -1;
  }
  return 0;
}

/* --- the cache folder --------------------------------------------------- */

/* Removes what earlier starts of this runtime left: half-unpacked folders
 * of a start that was killed, a broken folder set aside. Only called with
 * the lock held, so none of them is in use. */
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

static int WriteMarker(const char* dir, const char* id, char* error) {
  char path[PATH_MAX], text[80];
  snprintf(path, sizeof path, "%s/%s", dir, VLX_MARKER);
  int n = snprintf(text, sizeof text, "%s\n", id);
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 || WriteAll(fd, text, (size_t)n) != 0) {
    Fail(error, "cannot write %s: %s", path, strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  if (close(fd) != 0) {
    Fail(error, "cannot write %s: %s", path, strerror(errno));
    return -1;
  }
  return 0;
}

static int UnpackLocked(const vlx_runtime* rt, const char* cache, const char* folder, int threads, char* error) {
  RemoveLeftovers(cache, rt->id);
  struct stat st;
  if (lstat(folder, &st) == 0) {
    /* There, but not whole (a cleaner took files, say): set it aside. */
    char old[PATH_MAX];
    snprintf(old, sizeof old, "%s/.runtime-%s.old-%ld", cache, rt->id, (long)getpid());
    if (rename(folder, old) != 0) {
      Fail(error, "cannot replace the damaged %s: %s", folder, strerror(errno));
      return -1;
    }
    vlx_remove_tree(old);
  }
  struct statvfs vfs;
  const uint64_t margin = (uint64_t)16 << 20;
  if (statvfs(cache, &vfs) == 0 && (uint64_t)vfs.f_bavail * vfs.f_frsize < rt->total_size + margin) {
    Fail(error, "not enough free space in %s: the book's runtime needs %llu MB, %llu MB are free", cache,
         (unsigned long long)((rt->total_size + margin) >> 20),
         (unsigned long long)(((uint64_t)vfs.f_bavail * vfs.f_frsize) >> 20));
    return -1;
  }
  char tmp[PATH_MAX];
  if (snprintf(tmp, sizeof tmp, "%s/.runtime-%s.tmp-XXXXXX", cache, rt->id) >= (int)sizeof tmp || !mkdtemp(tmp)) {
    Fail(error, "cannot create a folder in %s: %s", cache, strerror(errno));
    return -1;
  }
  chmod(tmp, 0755);
  if (vlx_runtime_unpack(rt, tmp, threads, error) != 0 || WriteMarker(tmp, rt->id, error) != 0) {
    vlx_remove_tree(tmp);
    return -1;
  }
  if (rename(tmp, folder) != 0) {
    Fail(error, "cannot move the runtime into %s: %s", folder, strerror(errno));
    vlx_remove_tree(tmp);
    return -1;
  }
  return 0;
}

int vlx_runtime_ensure(const vlx_runtime* rt, const char* cache, int threads, char* folder, int* unpacked,
                       char* error) {
  *unpacked = 0;
  if (snprintf(folder, PATH_MAX, "%s/runtime-%s", cache, rt->id) >= PATH_MAX) {
    Fail(error, "%s: path too long", cache);
    return -1;
  }
  if (vlx_runtime_ready(rt, folder)) return 0;
  if (vlx_make_dirs(cache, 0700) != 0) {
    Fail(error, "cannot create %s: %s", cache, strerror(errno));
    return -1;
  }
  char lockPath[PATH_MAX];
  snprintf(lockPath, sizeof lockPath, "%s/.runtime-%s.lock", cache, rt->id);
  int lock = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) {
    Fail(error, "cannot create %s: %s", lockPath, strerror(errno));
    return -1;
  }
  int rc;
  while ((rc = flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    Fail(error, "cannot lock %s: %s", lockPath, strerror(errno));
    close(lock);
    return -1;
  }
  /* Another start may have unpacked it while we waited. */
  rc = 0;
  if (!vlx_runtime_ready(rt, folder)) {
    rc = UnpackLocked(rt, cache, folder, threads, error);
    *unpacked = rc == 0;
  }
  close(lock);
  return rc;
}
