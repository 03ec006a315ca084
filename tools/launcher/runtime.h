/* The runtime a standalone book carries: the entries RUNTIME/<path> of the
 * book's payload (a ZIP archive at the end of the file), unpacked once into
 * a per-user cache folder and reused by every later start and every other
 * book with the same runtime.
 *
 * Plain C and the C library only (with static liblzma and zlib): the
 * launcher that uses it must start on a system that has nothing else. */
#ifndef VLX_LAUNCHER_RUNTIME_H
#define VLX_LAUNCHER_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { VLX_ERROR_SIZE = 1024 };

typedef struct {
  char* path;             /* below RUNTIME/, checked: no "..", no absolute path */
  uint16_t method;        /* 0 stored, 8 deflated, 95 xz */
  uint32_t crc;
  uint64_t packed_size;
  uint64_t size;
  uint64_t local_header;  /* offset in the file */
  int executable;
} vlx_entry;

typedef struct {
  int fd;
  vlx_entry* entries;
  size_t count;
  uint64_t total_size;  /* of every entry unpacked */
  char id[65];          /* the runtime's identity (RUNTIME/.id) */
} vlx_runtime;

/* The marker written last into a complete runtime folder. */
#define VLX_MARKER ".complete"

/* Opens the runtime in the book at path. 1: opened; 0: the book carries no
 * runtime; -1: it cannot be read or is damaged (error says why). */
int vlx_runtime_open(vlx_runtime* rt, const char* path, char* error);
void vlx_runtime_close(vlx_runtime* rt);

/* The bytes of the small stored entry at path (below RUNTIME/), read from
 * the book, as a string in buf. Its length, or -1 when it is not there or
 * not small and stored. */
long vlx_runtime_read_small(const vlx_runtime* rt, const char* path, char* buf, size_t cap);

/* Whether dir holds this runtime whole: the marker names it, and every file
 * is there with its size. */
int vlx_runtime_ready(const vlx_runtime* rt, const char* dir);

/* Unpacks every entry into dir, an empty folder, with up to threads
 * threads; checks each file's size and CRC. 0, or -1 with error. */
int vlx_runtime_unpack(const vlx_runtime* rt, const char* dir, int threads, char* error);

/* Makes sure cache/runtime-<id> holds the runtime, unpacking it when it does
 * not: into a temporary folder beside it, renamed into place once complete
 * and marked, under a lock, so that starts at the same time, a start killed
 * half-way or a full disk never leave a half runtime that a later start
 * would use. Writes the folder's path into folder (PATH_MAX bytes).
 * unpacked is set when this call unpacked it. 0, or -1 with error. */
int vlx_runtime_ensure(const vlx_runtime* rt, const char* cache, int threads, char* folder, int* unpacked,
                       char* error);

/* Removes a folder and everything below it, never following links. */
int vlx_remove_tree(const char* path);

/* Creates dir and every missing parent with the given mode. 0 or -1. */
int vlx_make_dirs(const char* dir, unsigned mode);

#ifdef __cplusplus
}
#endif

#endif
