/*
 * Computes SHA-256 digests over data fed in pieces. vlx_sha256_init sets the start state,
 * vlx_sha256_update hashes blocks as they fill and keeps the remainder in the caller's vlx_sha256,
 * and vlx_sha256_final pads and hashes that remainder and writes the digest. The blocks go through
 * the process-wide pointer g_blocks, which pthread_once sets up before the first digest starts:
 * the version for the SHA instructions where the processor has them, the portable one otherwise.
 */
#include "tools/launcher/sha256.h"

#include <pthread.h>
#include <string.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define VLX_SHA_NI 1
#endif

/* One constant for each round. BlocksNi loads them four at a time from &kRound[4 * i], so they
   must stay contiguous and in round order. */
static const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

/* n must be 1 to 31: with 0 the left shift would be by 32, which C leaves undefined. */
static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

static void BlocksPortable(uint32_t s[8], const unsigned char* p, size_t blocks) {
  for (; blocks > 0; --blocks, p += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
  }
}

#ifdef VLX_SHA_NI
/* Four rounds a step; the message schedule for the steps ahead is made
 * alongside, in four registers used in turn. */
__attribute__((target("sha,sse4.1"))) static void BlocksNi(uint32_t s[8], const unsigned char* p, size_t blocks) {
  /* Reverses the bytes within each 32-bit lane: SHA-256 reads its words big-endian, x86 loads them
     little-endian. */
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i tmp = _mm_loadu_si128((const __m128i*)&s[0]);
  __m128i state1 = _mm_loadu_si128((const __m128i*)&s[4]);
  tmp = _mm_shuffle_epi32(tmp, 0xB1);                  /* CDAB */
  state1 = _mm_shuffle_epi32(state1, 0x1B);            /* EFGH */
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);    /* ABEF */
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);         /* CDGH */
  for (; blocks > 0; --blocks, p += 64) {
    const __m128i abef = state0, cdgh = state1;
    __m128i m[4];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      /* The first four steps alone read the block; the later ones find their words in m,
         overwritten in turn by the schedule. */
      if (i < 4) m[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p + 16 * i)), byteSwap);
      __m128i msg = _mm_add_epi32(m[i & 3], _mm_loadu_si128((const __m128i*)&kRound[4 * i]));
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      /* Finishes the four words step i + 1 needs: at i = 3 words 16 to 19, in m[0]; at i = 14, the
         last time, words 60 to 63, in m[3]. */
      if (i >= 3 && i <= 14) {
        const __m128i t = _mm_alignr_epi8(m[i & 3], m[(i + 3) & 3], 4);
        m[(i + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(i + 1) & 3], t), m[i & 3]);
      }
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
      /* Begins the words of step i + 3 in the register of step i - 1, whose words are used up: at
         i = 1, words 0 to 3 in m[0] start on becoming words 16 to 19. */
      if (i >= 1 && i <= 12) m[(i + 3) & 3] = _mm_sha256msg1_epu32(m[(i + 3) & 3], m[i & 3]);
    }
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
  }
  tmp = _mm_shuffle_epi32(state0, 0x1B);               /* FEBA */
  state1 = _mm_shuffle_epi32(state1, 0xB1);            /* DCHG */
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);         /* DCBA */
  state1 = _mm_alignr_epi8(state1, tmp, 8);            /* ABEF */
  _mm_storeu_si128((__m128i*)&s[0], state0);
  _mm_storeu_si128((__m128i*)&s[4], state1);
}

static int HasShaInstructions(void) {
  unsigned a, b, c, d;
  /* SSSE3 is asked for as well because BlocksNi shuffles and aligns bytes with it. */
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1)) return 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
  return (b & bit_SHA) != 0;
}
#endif

typedef void (*Blocks)(uint32_t s[8], const unsigned char* p, size_t blocks);
static Blocks g_blocks = BlocksPortable;
static int g_hardware;
static pthread_once_t g_chosen = PTHREAD_ONCE_INIT;

static void Choose(void) {
#ifdef VLX_SHA_NI
  g_hardware = HasShaInstructions();
  if (g_hardware) g_blocks = BlocksNi;
#endif
}

int vlx_sha256_use_hardware(int allowed) {
  /* Choose has to run before the pointer is set here; otherwise the first vlx_sha256_init would
     run it later and undo this choice. */
  pthread_once(&g_chosen, Choose);
  g_blocks = BlocksPortable;
#ifdef VLX_SHA_NI
  if (allowed && g_hardware) g_blocks = BlocksNi;
#endif
  return g_blocks != BlocksPortable;
}

void vlx_sha256_init(vlx_sha256* h) {
  static const uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  pthread_once(&g_chosen, Choose);
  memcpy(h->state, kStart, sizeof kStart);
  h->length = 0;
}

void vlx_sha256_update(vlx_sha256* h, const void* data, size_t n) {
  const unsigned char* p = data;
  size_t held = (size_t)(h->length % 64);
  h->length += n;
  if (held > 0) {
    /* Fills the held block first. With 10 bytes held and n = 100, take is 54; that block is hashed
       and the other 46 bytes are kept for the next call. */
    const size_t take = n < 64 - held ? n : 64 - held;
    memcpy(h->block + held, p, take);
    p += take;
    n -= take;
    if (held + take < 64) return;
    g_blocks(h->state, h->block, 1);
  }
  if (n >= 64) {
    g_blocks(h->state, p, n / 64);
    p += n / 64 * 64;
    n %= 64;
  }
  memcpy(h->block, p, n);
}

void vlx_sha256_final(vlx_sha256* h, unsigned char digest[32]) {
  /* Taken before padding, since the length written into the last block counts the message alone. */
  const uint64_t bits = h->length * 8;
  size_t held = (size_t)(h->length % 64);
  h->block[held++] = 0x80;
  /* The length needs the last 8 bytes of a block. A message of 55 bytes leaves held at 56 and
     fits; one of 56 leaves 57, so this block is filled with zeros and a further one carries the
     length. */
  if (held > 56) {
    memset(h->block + held, 0, 64 - held);
    g_blocks(h->state, h->block, 1);
    held = 0;
  }
  memset(h->block + held, 0, 56 - held);
  for (int i = 0; i < 8; ++i) h->block[56 + i] = (unsigned char)(bits >> (56 - 8 * i));
  g_blocks(h->state, h->block, 1);
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = (unsigned char)(h->state[i] >> 24);
    digest[4 * i + 1] = (unsigned char)(h->state[i] >> 16);
    digest[4 * i + 2] = (unsigned char)(h->state[i] >> 8);
    digest[4 * i + 3] = (unsigned char)h->state[i];
  }
}

void vlx_sha256_hex(const unsigned char digest[32], char hex[65]) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  hex[64] = '\0';
}
