/*
 * Turns a book identifier into the scrambled second line of a key file and back, and derives a
 * file name from it. MakeKeyFile adds the key bytes and refuses results that would break the line;
 * the two readers isolate that line and subtract the same bytes, one from text in memory, the
 * other from a stream in chunks. Both directions go through ShiftByKey, so they agree only when
 * given the same key. SafeBookIdName works on the plain identifier and needs no key.
 */
#include "book/BookId.h"

#include <cstdint>
#include <cstring>
#include <istream>
#include <stdexcept>

#include "BookKeyValue.h"

#ifndef VLX_BOOK_KEY
#error "VLX_BOOK_KEY must be defined by the build"
#endif

namespace vlx {

// Works in place, and Add and Subtract undo each other because both wrap at 256. With the key
// "AB", byte 0 is shifted by 'B' (66) and byte 1 by 'A' (65), so 'a' (97) in front becomes 163.
void ShiftByKey(std::string& text, std::string_view key, ShiftDirection direction) {
  const std::size_t k = key.size();
  // Without this return the % k below would divide by zero.
  if (k == 0) return;
  for (std::size_t j = 0; j < text.size(); ++j) {
    const auto t = static_cast<unsigned char>(text[j]);
    const auto c = static_cast<unsigned char>(key[(j + 1) % k]);
    text[j] = static_cast<char>(direction == ShiftDirection::Add ? t + c : t - c);
  }
}

std::string BookKey() { return VLX_BOOK_KEY; }

std::string SecondLine(std::string_view bytes) {
  const std::size_t first = bytes.find('\n');
  if (first == std::string_view::npos) return {};
  std::string_view rest = bytes.substr(first + 1);
  if (rest.empty()) return {};  // the text ends with its first line
  // When no second LF exists, find gives npos and substr keeps everything to the end, so an
  // unterminated last line still counts.
  rest = rest.substr(0, rest.find('\n'));
  // The CR of CR LF ends the line; any other CR is dropped too.
  std::string line;
  line.reserve(rest.size());
  for (char c : rest)
    if (c != '\r') line += c;
  return line;
}

std::string BookIdFromKeyFile(std::string_view bytes, std::string_view key) {
  std::string id = SecondLine(bytes);
  ShiftByKey(id, key, ShiftDirection::Subtract);
  return id;
}

std::string BookIdFromKeyStream(std::istream& in, std::string_view key) {
  static_assert(kMaxBookIdBytes > 0);
  std::string id;
  bool inSecond = false;
  char buf[65536];
  for (;;) {
    // A short read at the end of the stream sets the fail bit but still reports its bytes through
    // gcount, so the loop goes by the count, not the stream state. The read after it yields 0 and
    // ends the loop.
    in.read(buf, sizeof buf);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) {
      if (in.bad()) throw std::runtime_error("Cannot read key1.txt");
      break;
    }
    const char* p = buf;
    const char* end = buf + got;
    if (!inSecond) {
      const void* lf = std::memchr(p, '\n', got);
      if (!lf) continue;  // still in the first line
      p = static_cast<const char*>(lf) + 1;
      // Falls through to scan the rest of this same chunk; if the LF was its last byte, that scan
      // covers zero bytes and the next chunk starts the second line.
      inSecond = true;
    }
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* stop = lf ? static_cast<const char*>(lf) : end;
    for (; p < stop; ++p) {
      if (*p == '\r') continue;
      // Checked before the append and after CRs are skipped, so exactly kMaxBookIdBytes bytes pass
      // and the next one throws.
      if (id.size() == kMaxBookIdBytes)
        throw std::runtime_error("The book identifier (line 2 of key1.txt) is longer than " +
                                 std::to_string(kMaxBookIdBytes) + " bytes");
      id += *p;
    }
    if (lf) break;
  }
  if (in.bad()) throw std::runtime_error("Cannot read key1.txt");
  ShiftByKey(id, key, ShiftDirection::Subtract);
  return id;
}

std::string MakeKeyFile(std::string_view bookId, std::string_view key, std::string_view firstLine) {
  if (bookId.empty()) throw std::invalid_argument("The book identifier is empty");
  if (bookId.size() > kMaxBookIdBytes)
    throw std::invalid_argument("The book identifier is longer than " + std::to_string(kMaxBookIdBytes) +
                                " bytes");
  if (firstLine.find_first_of("\r\n") != std::string_view::npos)
    throw std::invalid_argument("The first line of the key file must not contain a line break");
  std::string scrambled(bookId);
  ShiftByKey(scrambled, key, ShiftDirection::Add);
  // The check has to run on the shifted bytes, since harmless input can turn into a break: 200
  // shifted by a key byte of 66 is 266, which wraps to 10, an LF. The position in the message
  // counts from 1.
  const std::size_t bad = scrambled.find_first_of("\r\n");
  if (bad != std::string::npos) {
    throw std::invalid_argument(
        "The book identifier cannot be stored with this book key: its byte " + std::to_string(bad + 1) +
        " becomes a line break when scrambled; change that character of the identifier");
  }
  std::string out(firstLine);
  out += "\r\n";
  out += scrambled;
  out += "\r\n";
  return out;
}

namespace {

constexpr std::size_t kMaxNameLength = 72;
constexpr std::size_t kHashSuffixLength = 9;  // "-" and 8 hex digits

// 32-bit FNV-1a; the multiplication is meant to wrap, which unsigned arithmetic defines.
uint32_t Fnv1a(std::string_view bytes) {
  uint32_t h = 2166136261u;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A name that already looks changed gets a hash of its own, so no unchanged
// name can equal a changed one.
bool EndsLikeHashed(std::string_view name) {
  if (name.size() < kHashSuffixLength) return false;
  std::string_view tail = name.substr(name.size() - kHashSuffixLength);
  if (tail[0] != '-') return false;
  for (char c : tail.substr(1))
    if (!IsLowerHex(c)) return false;
  return true;
}

}  // namespace

std::string SafeBookIdName(std::string_view bookId) {
  std::string name;
  name.reserve(bookId.size() + kHashSuffixLength);
  bool changed = false;
  for (char c : bookId) {
    // Compared as unsigned because, where char is signed, bytes from 0x80 up would be negative and
    // count as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') {
      name += '_';
      changed = true;
    } else {
      name += c;
    }
  }
  if (name.empty() || name == "." || name == "..") {
    // Gives "_" for an empty name or ".", and "__" for "..".
    name.assign(name.empty() ? 1 : name.size(), '_');
    changed = true;
  }
  if (name.size() > kMaxNameLength || EndsLikeHashed(name)) changed = true;
  if (!changed) return name;

  // Cuts to 63 bytes, so that the 9-byte suffix brings the name to 72 at most.
  if (name.size() > kMaxNameLength - kHashSuffixLength) name.resize(kMaxNameLength - kHashSuffixLength);
  static const char kHex[] = "0123456789abcdef";
  // Hashes the original identifier, not the cleaned name: "a/b" and "a\b" both clean to "a_b" and
  // differ only by this suffix.
  const uint32_t h = Fnv1a(bookId);
  name += '-';
  // Highest digit first with leading zeros kept, which gives the fixed 8 lower-case digits
  // EndsLikeHashed looks for.
  for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(h >> shift) & 0xF];
  return name;
}

}  // namespace vlx
