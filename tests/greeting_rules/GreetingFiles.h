#pragma once
// Greeting files made by the tests: MPEG audio frames (silent), ID3 tags,
// and Flash movies of one frame, uncompressed (FWS), zlib (CWS) and LZMA
// (ZWS), good and broken in the ways a book may carry them.
#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace greetingfiles {

inline std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
  return s;
}

// A stream of silent frames: MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, mono
// (417 bytes a frame), or MPEG-2 Layer III, 64 kbit/s, 22.05 kHz, mono (208),
// as lame makes of speech.
inline std::string MpegFrames(int frames, bool mpeg2 = false) {
  const std::string header = mpeg2 ? std::string("\xFF\xF3\x80\xC4", 4) : std::string("\xFF\xFB\x90\xC4", 4);
  const size_t length = mpeg2 ? 208 : 417;
  std::string frame = header + std::string(length - 4, '\0');
  std::string out;
  for (int i = 0; i < frames; ++i) out += frame;
  return out;
}

// The stream with an encoder's Info header in its first frame that counts
// declared bytes (MPEG-1 mono: after 4 bytes of header and 17 of side data).
inline std::string WithInfoHeader(std::string stream, uint32_t declared) {
  std::string info = "Info";
  for (uint32_t v : {uint32_t(2), declared})
    for (int i = 3; i >= 0; --i) info += char(v >> (8 * i));
  return stream.replace(4 + 17, info.size(), info);
}

// An ID3v2.3 tag of that many bytes after its header (zeros: padding).
inline std::string Id3Tag(uint32_t size) {
  std::string tag("ID3\x03\x00\x00", 6);
  for (int shift : {21, 14, 7, 0}) tag += char((size >> shift) & 0x7F);
  return tag + std::string(size, '\0');
}

// The body of a movie after its 8-byte file header: a 320 x 240 stage
// (14-bit fields), 12 frames a second, one frame that shows and ends.
inline std::string MovieBody() {
  std::string body;
  uint64_t bits = 0;
  int n = 0;
  auto put = [&](uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i) {
      bits = bits << 1 | ((v >> i) & 1);
      if (++n == 8) {
        body += char(bits);
        bits = 0;
        n = 0;
      }
    }
  };
  put(14, 5);
  for (uint32_t v : {0u, 6400u, 0u, 4800u}) put(v, 14);
  if (n) put(0, 8 - n);
  body += std::string("\x00\x0C\x01\x00", 4);    // 12.0 frames a second, 1 frame
  body += std::string("\x40\x00\x00\x00", 4);    // ShowFrame, End
  return body;
}

inline std::string Fws(const std::string& body = MovieBody()) {
  return "FWS\x08" + Le32(uint32_t(8 + body.size())) + body;
}

inline std::string Cws(const std::string& body = MovieBody()) {
  uLongf size = compressBound(uLong(body.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
                uLong(body.size()), 9) != Z_OK)
    throw std::runtime_error("compress2 failed");
  packed.resize(size);
  return "CWS\x08" + Le32(uint32_t(8 + body.size())) + packed;
}

// The .lzma form less its 8-byte size, as the SWF format keeps it.
inline std::string Zws(const std::string& body = MovieBody()) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&z, &options) != LZMA_OK) throw std::runtime_error("lzma_alone_encoder failed");
  std::string out(body.size() + 1024, '\0');
  z.next_in = reinterpret_cast<const uint8_t*>(body.data());
  z.avail_in = body.size();
  z.next_out = reinterpret_cast<uint8_t*>(out.data());
  z.avail_out = out.size();
  const lzma_ret rc = lzma_code(&z, LZMA_FINISH);
  out.resize(out.size() - z.avail_out);
  lzma_end(&z);
  if (rc != LZMA_STREAM_END) throw std::runtime_error("lzma_code failed");
  const std::string props = out.substr(0, 5), data = out.substr(13);
  return "ZWS\x0D" + Le32(uint32_t(8 + body.size())) + Le32(uint32_t(data.size())) + props + data;
}

}  // namespace greetingfiles
