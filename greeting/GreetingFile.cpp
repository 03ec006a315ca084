#include "greeting/GreetingFile.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "book/Messages.h"
#include "book/cp1251.h"

namespace vlx::greeting {

namespace {

// The file, read piece by piece: a greeting may be large, and only its
// headers matter.
class GreetingBytes {
public:
  explicit GreetingBytes(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) Fail(errno);
    size_ = uint64_t(st.st_size);
  }
  ~GreetingBytes() {
    if (fd_ >= 0) ::close(fd_);
  }
  GreetingBytes(const GreetingBytes&) = delete;
  GreetingBytes& operator=(const GreetingBytes&) = delete;

  uint64_t size() const { return size_; }

  // Up to n bytes at offset; fewer at the end of the file.
  std::string Read(uint64_t offset, size_t n) const {
    std::string out;
    if (offset >= size_) return out;
    out.resize(size_t(std::min<uint64_t>(n, size_ - offset)));
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail(errno);
      if (got == 0) break;
      done += size_t(got);
    }
    out.resize(done);
    return out;
  }

private:
  [[noreturn]] void Fail(int error) const {
    throw std::runtime_error(FileErrorMessage("Cannot read file", path_, error));
  }
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

uint8_t At(std::string_view s, size_t i) { return i < s.size() ? uint8_t(s[i]) : 0; }

uint32_t Le32(std::string_view s, size_t i) {
  return uint32_t(At(s, i)) | uint32_t(At(s, i + 1)) << 8 | uint32_t(At(s, i + 2)) << 16 |
         uint32_t(At(s, i + 3)) << 24;
}

uint32_t Be32(std::string_view s, size_t i) {
  return uint32_t(At(s, i)) << 24 | uint32_t(At(s, i + 1)) << 16 | uint32_t(At(s, i + 2)) << 8 |
         uint32_t(At(s, i + 3));
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

GreetingCheck Fault(GreetingFault fault, std::string detail) { return {fault, std::move(detail)}; }

// --- MPEG audio ------------------------------------------------------------

struct MpegFrame {
  int version = 0;  // 1, 2, or 25 for 2.5
  int layer = 0;
  int sampleRate = 0;
  bool mono = false;
  uint32_t length = 0;  // the whole frame, header included
};

// The frame header at i, when the four bytes are one.
std::optional<MpegFrame> MpegHeader(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return std::nullopt;
  const uint8_t b1 = At(s, i + 1), b2 = At(s, i + 2), b3 = At(s, i + 3);
  if (At(s, i) != 0xFF || (b1 & 0xE0) != 0xE0) return std::nullopt;
  const int versionBits = (b1 >> 3) & 3, layerBits = (b1 >> 1) & 3;
  const int bitrateIndex = b2 >> 4, rateIndex = (b2 >> 2) & 3;
  // Reserved values, and the free bit rate, whose frames have no length here.
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return std::nullopt;
  MpegFrame f;
  f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  f.layer = 4 - layerBits;
  static const int kBitrates[5][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // 1, I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // 1, II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // 1, III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // 2 and 2.5, I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // 2 and 2.5, II and III
  };
  static const int kRates[3] = {44100, 48000, 32000};
  const int table = f.version == 1 ? f.layer - 1 : f.layer == 1 ? 3 : 4;
  const int bitrate = kBitrates[table][bitrateIndex] * 1000;
  f.sampleRate = kRates[rateIndex] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
  f.mono = (b3 >> 6) == 3;
  const int padding = (b2 >> 1) & 1;
  if (f.layer == 1)
    f.length = uint32_t((12 * bitrate / f.sampleRate + padding) * 4);
  else
    f.length = uint32_t((f.layer == 3 && f.version != 1 ? 72 : 144) * bitrate / f.sampleRate + padding);
  return f;
}

bool SameStream(const MpegFrame& a, const MpegFrame& b) {
  return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

bool IsFlashSignature(std::string_view s) {
  const std::string_view sig = s.substr(0, 3);
  return sig == "FWS" || sig == "CWS" || sig == "ZWS";
}

constexpr size_t kHeadBytes = 64 * 1024;

GreetingCheck CheckAudio(const GreetingBytes& file) {
  const uint64_t size = file.size();
  if (size == 0) return Fault(GreetingFault::Empty, "empty");
  const std::string head = file.Read(0, kHeadBytes);
  if (IsFlashSignature(head)) return Fault(GreetingFault::FlashNotAudio, "a Flash movie, not MPEG audio");

  // ID3v2 tags before the audio: "ID3", version, flags, a size in 7-bit bytes.
  uint64_t pos = 0;
  bool tagged = false;
  // Some taggers write a second tag after the first; a few at most.
  int tags = 0;
  for (std::string tag = head.substr(0, 10); tag.compare(0, 3, "ID3") == 0 && tags < 4;
       tag = file.Read(pos, 10), ++tags) {
    if (tag.size() < 10) return Fault(GreetingFault::Truncated, "ends inside its ID3 tag's header");
    if ((At(tag, 6) | At(tag, 7) | At(tag, 8) | At(tag, 9)) & 0x80)
      return Fault(GreetingFault::NotAudio, "an ID3 tag with a damaged size, and no MPEG audio after it");
    const uint64_t length = uint64_t(At(tag, 6)) << 21 | uint64_t(At(tag, 7)) << 14 | uint64_t(At(tag, 8)) << 7 |
                            uint64_t(At(tag, 9));
    pos += 10 + length + ((At(tag, 5) & 0x10) ? 10 : 0);
    tagged = true;
    if (pos > size)
      return Fault(GreetingFault::Truncated,
                   "truncated: its ID3 tag declares " + Bytes(pos) + ", the file has " + Bytes(size));
  }
  std::string audio = pos == 0 ? head : file.Read(pos, kHeadBytes);
  if (tagged) {
    // The padding a tag writer may leave after the tag.
    const size_t first = audio.find_first_not_of('\0');
    if (first == std::string::npos && pos + audio.size() >= size)
      return Fault(GreetingFault::NotAudio, "an ID3 tag and no MPEG audio after it");
    pos += first == std::string::npos ? audio.size() : first;
    audio = file.Read(pos, kHeadBytes);
  }
  const std::optional<MpegFrame> frame = MpegHeader(audio, 0);
  if (!frame)
    return Fault(GreetingFault::NotAudio, tagged ? "an ID3 tag, but no MPEG audio frame after it"
                                                 : "not MPEG audio (no MPEG audio frame or ID3 tag at its start)");
  if (pos + frame->length > size) return Fault(GreetingFault::Truncated, "ends inside its first MPEG audio frame");
  // A second frame right after the first, unless the file ends there: four
  // bytes that look like a header are no stream yet.
  const std::string next = file.Read(pos + frame->length, 4);
  if (next.size() == 4 && next.compare(0, 3, "TAG") != 0) {
    const std::optional<MpegFrame> second = MpegHeader(next, 0);
    if (!second || !SameStream(*frame, *second))
      return Fault(GreetingFault::NotAudio, "not MPEG audio (its first frame header is not followed by another)");
  }
  // An encoder's Xing or Info header in the first frame counts the stream's bytes.
  if (frame->layer == 3) {
    const size_t side = frame->version == 1 ? (frame->mono ? 17 : 32) : (frame->mono ? 9 : 17);
    const std::string_view xing = std::string_view(audio).substr(std::min(audio.size(), 4 + side));
    if (xing.substr(0, 4) == "Xing" || xing.substr(0, 4) == "Info") {
      const uint32_t flags = Be32(xing, 4);
      if (flags & 2) {
        const uint64_t declared = Be32(xing, (flags & 1) ? 12 : 8);
        if (declared > size)
          return Fault(GreetingFault::Truncated,
                       "truncated: its Xing header declares " + Bytes(declared) + ", the file has " + Bytes(size));
      }
    }
  }
  return {};
}

// Whether the bytes begin as MPEG audio does: an ID3 tag, or two frames.
bool LooksLikeAudio(std::string_view head) {
  if (head.substr(0, 3) == "ID3") return true;
  const std::optional<MpegFrame> frame = MpegHeader(head, 0);
  if (!frame) return false;
  const std::optional<MpegFrame> second = MpegHeader(head, frame->length);
  return head.size() < frame->length + 4 || (second && SameStream(*frame, *second));
}

// --- Flash -----------------------------------------------------------------

// The movie header after the file header: the stage rectangle (5 bits of
// field size, then four fields), the frame rate and the frame count.
bool MovieHeaderFits(std::string_view body, uint64_t bodySize) {
  if (body.empty()) return false;
  const uint64_t rectBytes = (5 + 4 * uint64_t(At(body, 0) >> 3) + 7) / 8;
  return bodySize >= rectBytes + 4 && body.size() >= rectBytes + 4;
}

// What inflating a compressed body gave.
struct Inflated {
  enum class End { Whole, Short, Damaged } end = End::Whole;
  std::string start;  // its first bytes, for the movie header
  uint64_t size = 0;  // how much came out (at most the limit)
};

constexpr size_t kStartBytes = 32;   // the longest movie header is 21 bytes
constexpr size_t kChunk = 64 * 1024;

// Keeps the start of what a decoder writes and counts the rest.
void Keep(Inflated& out, const char* data, size_t n) {
  if (out.start.size() < kStartBytes) out.start.append(data, std::min(n, kStartBytes - out.start.size()));
  out.size += n;
}

Inflated InflateZlib(const GreetingBytes& file, uint64_t from, uint64_t want) {
  Inflated out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  std::vector<char> buf(kChunk);
  uint64_t offset = from;
  std::string in;
  int rc = Z_OK;
  while (out.size < want) {
    if (z.avail_in == 0) {
      in = file.Read(offset, kChunk);
      offset += in.size();
      if (in.empty()) break;
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = uInt(in.size());
    }
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = uInt(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    Keep(out, buf.data(), buf.size() - z.avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      out.end = Inflated::End::Damaged;
      break;
    }
  }
  inflateEnd(&z);
  if (out.end == Inflated::End::Whole && out.size < want) out.end = Inflated::End::Short;
  return out;
}

// LZMA as the SWF format stores it: the 5 bytes of properties, then the
// data without the size of the .lzma header, which is put back here.
Inflated InflateLzma(const GreetingBytes& file, uint64_t from, uint64_t bodySize, uint64_t want) {
  Inflated out;
  std::string header = file.Read(from, 5);
  if (header.size() < 5) {
    out.end = Inflated::End::Short;
    return out;
  }
  if (At(header, 0) >= 9 * 5 * 5) {
    out.end = Inflated::End::Damaged;
    return out;
  }
  // No distance reaches past what is decoded, so a dictionary no larger than
  // that decodes it all: a header asking for gigabytes gets no more.
  const uint32_t dictionary =
      uint32_t(std::max<uint64_t>(4096, std::min<uint64_t>({Le32(header, 1), bodySize, want})));
  for (int i = 0; i < 4; ++i) header[1 + i] = char(dictionary >> (8 * i));
  for (int i = 0; i < 8; ++i) header += char(bodySize >> (8 * i));
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&z, UINT64_MAX) != LZMA_OK) throw std::bad_alloc();
  std::vector<uint8_t> buf(kChunk);
  uint64_t offset = from + 5;
  std::string in = header;
  z.next_in = reinterpret_cast<const uint8_t*>(in.data());
  z.avail_in = in.size();
  bool last = false;
  while (out.size < want) {
    if (z.avail_in == 0 && !last) {
      in = file.Read(offset, kChunk);
      offset += in.size();
      last = in.empty();
      z.next_in = reinterpret_cast<const uint8_t*>(in.data());
      z.avail_in = in.size();
    }
    z.next_out = buf.data();
    z.avail_out = buf.size();
    const lzma_ret rc = lzma_code(&z, last ? LZMA_FINISH : LZMA_RUN);
    Keep(out, reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
    if (rc == LZMA_STREAM_END) break;
    if (rc == LZMA_BUF_ERROR && last) break;  // the data ended
    if (rc != LZMA_OK && rc != LZMA_BUF_ERROR) {
      out.end = Inflated::End::Damaged;
      break;
    }
  }
  lzma_end(&z);
  if (out.end == Inflated::End::Whole && out.size < want) out.end = Inflated::End::Short;
  return out;
}

GreetingCheck CheckFlash(const GreetingBytes& file) {
  const uint64_t size = file.size();
  if (size == 0) return Fault(GreetingFault::Empty, "empty");
  const std::string head = file.Read(0, kHeadBytes);
  if (!IsFlashSignature(head)) {
    if (LooksLikeAudio(head)) return Fault(GreetingFault::AudioNotFlash, "MPEG audio, not a Flash movie");
    return Fault(GreetingFault::NotFlash, "not a Flash movie (no FWS, CWS or ZWS signature)");
  }
  // "FWS", "CWS" or "ZWS", the version, the length of the whole movie uncompressed.
  const char kind = head[0];
  const size_t fileHeader = kind == 'Z' ? 12 : 8;
  if (size < fileHeader) return Fault(GreetingFault::Truncated, "ends inside its file header");
  const uint64_t declared = Le32(head, 4);
  if (declared < 8) return Fault(GreetingFault::Damaged, "a damaged header (it declares " + Bytes(declared) + ")");
  const uint64_t bodySize = declared - 8;
  const auto damagedHeader = [] { return Fault(GreetingFault::Damaged, "a damaged header (no stage size, frame rate and count)"); };
  if (kind == 'F') {
    if (size < declared)
      return Fault(GreetingFault::Truncated,
                   "truncated: its header declares " + Bytes(declared) + ", the file has " + Bytes(size));
    return MovieHeaderFits(std::string_view(head).substr(8), bodySize) ? GreetingCheck{} : damagedHeader();
  }
  const uint64_t want = std::min(bodySize, kMaxCheckedMovieBytes);
  const Inflated body = kind == 'C' ? InflateZlib(file, 8, want) : InflateLzma(file, 12, bodySize, want);
  if (body.end == Inflated::End::Damaged) return Fault(GreetingFault::Damaged, "damaged compressed data");
  if (!MovieHeaderFits(body.start, bodySize)) {
    if (body.end == Inflated::End::Short && body.start.size() < kStartBytes)
      return Fault(GreetingFault::Truncated, "ends inside its compressed movie header");
    return damagedHeader();
  }
  if (body.end == Inflated::End::Short)
    return Fault(GreetingFault::Truncated, "truncated: its header declares " + Bytes(declared) +
                                               " uncompressed, the data gives " + Bytes(body.size + 8));
  return {};
}

}  // namespace

GreetingCheck CheckGreetingFile(GreetingKind kind, const std::string& path) {
  switch (kind) {
    case GreetingKind::Audio: return CheckAudio(GreetingBytes(path));
    case GreetingKind::Video: return CheckFlash(GreetingBytes(path));
    case GreetingKind::None: break;
  }
  return {};
}

std::string GreetingFaultText(GreetingKind kind, GreetingFault fault) {
  const std::string file(GreetingFileName(kind));
  const std::string of = "Файл приветствия " + file;
  std::string text;
  switch (fault) {
    case GreetingFault::None: return {};
    case GreetingFault::Empty: text = of + " пуст."; break;
    case GreetingFault::NotAudio: text = of + " не является MP3-записью."; break;
    case GreetingFault::FlashNotAudio: text = of + " — Flash-ролик, а не MP3-запись."; break;
    case GreetingFault::NotFlash: text = of + " не является Flash-роликом."; break;
    case GreetingFault::AudioNotFlash: text = of + " — MP3-запись, а не Flash-ролик."; break;
    case GreetingFault::Truncated: text = of + " обрезан."; break;
    case GreetingFault::Damaged: text = of + " повреждён: его не удаётся воспроизвести."; break;
  }
  return Utf8ToCp1251(text);
}

const std::string& NoSoundText() {
  static const std::string text = Utf8ToCp1251("Нет звукового устройства: аудио-приветствие не будет слышно.");
  return text;
}

const std::string& NoPlayerText() {
  static const std::string text =
      Utf8ToCp1251("Аудио-приветствие не воспроизводится: не установлена библиотека Qt Multimedia (пакет libqt6multimedia6).");
  return text;
}

}  // namespace vlx::greeting
