/* The runtime a standalone book carries: the entries RUNTIME/<path> of the
 * book's payload (a ZIP archive at the end of the file), unpacked once into
 * a per-user cache folder and reused by every later start and every other
 * book with the same runtime.
 *
 * A book is untrusted: the identity it states (RUNTIME/.id) is a hash of the
 * runtime's contents, and a runtime is used only once what was unpacked has
 * been hashed and found to give that identity. The folder then keeps its own
 * record of every file; later starts check the folder against that record.
 *
 * Plain C and the C library only (with static libzstd and zlib): the
 * launcher that uses it must start on a system that has nothing else. */
#ifndef VLX_LAUNCHER_RUNTIME_H
#define VLX_LAUNCHER_RUNTIME_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { VLX_ERROR_SIZE = 1024 };

typedef struct {
  char* path;             /* below RUNTIME/, checked: no "..", no absolute path */
  uint16_t method;        /* 0 stored, 8 deflated, VLX_METHOD_ZSTD(_X86) */
  uint32_t crc;
  uint64_t packed_size;
  uint64_t size;
  uint64_t local_header;  /* offset in the file */
  unsigned mode;          /* 0644 or 0755, as the entry says */
} vlx_entry;

typedef struct {
  int fd;
  vlx_entry* entries;   /* sorted by path (strcmp), each path once */
  size_t count;
  uint64_t total_size;  /* of every entry unpacked */
  char id[65];          /* the identity the book states (RUNTIME/.id) */
} vlx_runtime;

/* The record a verified runtime folder keeps, written last. */
#define VLX_RECORD ".verified"

/* The most a runtime may take unpacked. The reader's runtime is 315 MB
 * (300 MiB); this leaves room for a newer Qt and keeps a book from filling
 * the disk with a runtime of its own making. */
#define VLX_MAX_RUNTIME_SIZE ((uint64_t)512 << 20)

/* The ZIP methods of a zstd entry: zstd frames of the file, or of the file
 * through make_runtime.py's x86 call filter (our own number: "Z", 86). */
#define VLX_METHOD_ZSTD 93
#define VLX_METHOD_ZSTD_X86 0x5A86

/* The largest window a zstd frame of the runtime may ask for: 16 MiB, what
 * make_runtime.py compresses with, and for one decoder at a time 128 MiB
 * (the web engine's library). A decoder takes its window and about 300 KiB
 * more, one on each thread: every decoder together stays below
 * 128 MiB + (threads - 1) * 16.3 MiB. */
#define VLX_ZSTD_WINDOW_LOG 24
#define VLX_ZSTD_LARGE_WINDOW_LOG 27

/* A runtime no book has started for this long goes when another is unpacked. */
#define VLX_UNUSED_DAYS 30

/* Opens the runtime in the book at path. 1: opened; 0: the book carries no
 * runtime; -1: it cannot be read or is damaged (error says why). */
int vlx_runtime_open(vlx_runtime* rt, const char* path, char* error);
void vlx_runtime_close(vlx_runtime* rt);

/* The bytes of the small stored entry at path (below RUNTIME/), read from
 * the book, as a string in buf. Its length, or -1 when it is not there or
 * not small and stored. */
long vlx_runtime_read_small(const vlx_runtime* rt, const char* path, char* buf, size_t cap);

/* Whether dir holds the runtime of this identity as this launcher verified
 * it: its record gives the identity, and every file it lists is there with
 * its size and mode. A file whose inode, modification or change time differ
 * from the record's is hashed again (whole: every file is); when every hash
 * is right, the record is brought up to date. 1 or 0. */
int vlx_runtime_check(const char* dir, const char* id, int whole, int threads);

/* Where a call below fails with -1, errno tells whose fault it was: the
 * system's error that kept the folder from taking the runtime (no room, no
 * right to write, a read-only file system, ...), or 0 when the book is at
 * fault (a damaged runtime, or one that does not prove its identity), which
 * no other folder would mend. */

/* Unpacks every entry into dir, an empty folder, with up to threads
 * threads, hashing what it writes; then checks that the contents give the
 * runtime's identity and writes the folder's record. 0, or -1 with error. */
int vlx_runtime_unpack(const vlx_runtime* rt, const char* dir, int threads, char* error);

/* Makes sure cache/runtime-<id> holds the runtime (vlx_runtime_check, whole
 * as there), unpacking it when it does not: into a temporary folder beside
 * it, verified, and only then put in the folder's place, under a lock, so
 * that starts at the same time, a start killed half-way, a full disk or a
 * runtime that does not prove its identity never leave a runtime that a
 * later start would use, and never touch the one there. After an unpack,
 * runtimes unused for VLX_UNUSED_DAYS go (vlx_runtime_clean). Writes the
 * folder's path into folder (PATH_MAX bytes); unpacked is set when this call
 * unpacked it. Call it holding the runtime (vlx_runtime_hold). 0, or -1 with
 * error. */
int vlx_runtime_ensure(const vlx_runtime* rt, const char* cache, int threads, int whole, char* folder,
                       int* unpacked, char* error);

/* A shared lock on cache/.runtime-<id>.used, held for as long as a book
 * runs from the runtime, so that no clean-up removes it meanwhile. Creates
 * the cache folder. The lock's descriptor, or -1 with error. */
int vlx_runtime_hold(const char* cache, const char* id, char* error);

/* Marks the held runtime as started now (the time of its .used file). */
void vlx_runtime_mark_used(int held);

/* Removes from cache what no book needs: runtimes other than keep that no
 * book has started for VLX_UNUSED_DAYS before now and none holds, and what
 * killed unpacks or clean-ups of other runtimes left, where no unpack of
 * theirs is under way. */
void vlx_runtime_clean(const char* cache, const char* keep, time_t now);

/* Removes a folder and everything below it, never following links. */
int vlx_remove_tree(const char* path);

/* Creates dir and every missing parent with the given mode. 0 or -1. */
int vlx_make_dirs(const char* dir, unsigned mode);

#ifdef __cplusplus
}
#endif

#endif
