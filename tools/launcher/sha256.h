/* SHA-256, for proving a runtime's identity from what is unpacked. Plain C;
 * on x86-64 processors with the SHA extensions those do the rounds. */
#ifndef VLX_LAUNCHER_SHA256_H
#define VLX_LAUNCHER_SHA256_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t state[8];
  uint64_t length;         /* bytes hashed so far */
  unsigned char block[64]; /* the part of a block not hashed yet */
} vlx_sha256;

void vlx_sha256_init(vlx_sha256* h);
void vlx_sha256_update(vlx_sha256* h, const void* data, size_t n);
void vlx_sha256_final(vlx_sha256* h, unsigned char digest[32]);

/* The digest in lower-case hexadecimal, NUL-terminated. */
void vlx_sha256_hex(const unsigned char digest[32], char hex[65]);

/* Whether the processor's SHA instructions may be used (when it has them);
 * the portable rounds otherwise. Returns whether they are now in use. */
int vlx_sha256_use_hardware(int allowed);

#ifdef __cplusplus
}
#endif

#endif
