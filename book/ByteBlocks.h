#pragma once
// Sixteen bytes at a time, for the scans over whole pages: a block of bytes
// as a vector (SSE2 on x86-64, NEON on ARM, plain loops elsewhere) and the
// lanes that a comparison left set.
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vlx::bytes {

using Block = unsigned char __attribute__((vector_size(16)));
inline constexpr std::size_t kBlock = sizeof(Block);

inline Block Load(const void* p) {
  Block b;
  std::memcpy(&b, p, kBlock);
  return b;
}

constexpr Block Splat(unsigned char c) { return Block{c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c}; }

// Lanes equal to c: all ones, the others zero.
inline Block Equal(Block b, unsigned char c) { return (Block)(b == Splat(c)); }

// One bit per lane whose byte is all ones, lane 0 lowest.
inline unsigned Lanes(Block b) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8((__m128i)b));
#else
  unsigned bits = 0;
  for (std::size_t i = 0; i < kBlock; ++i) bits |= unsigned(b[i] >> 7) << i;
  return bits;
#endif
}

}  // namespace vlx::bytes
