/*
 * Builds res: addresses and takes resource names back out of them. ResAddress joins an already
 * encoded path to a name that it encodes itself, so the path must not arrive raw. In the other
 * direction, ResourceNameFromResUrl cuts out the last segment while it is still encoded, then
 * hands it to PercentDecode and checks the result.
 */
#include "viewer/ResAddress.h"

#include "book/AsciiCase.h"

namespace vlx {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string Encode(std::string_view text, bool keepSlash) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char ch : text) {
    // Unsigned, because a negative char would shift to a negative index into kHex; byte 0xD0
    // becomes %D0.
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c) || (keepSlash && c == '/')) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EncodeProgramPath(std::string_view path) { return Encode(path, true); }

std::string ResAddress(std::string_view encodedPath, std::string_view name) {
  std::string out = "res://";
  if (encodedPath.empty() || encodedPath.front() != '/') out += '/';
  out += encodedPath;
  if (out.back() != '/') out += '/';
  out += Encode(name, false);
  return out;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: a text ending in %4 fails.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = HexValue(text[i + 1]);
    const int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> ResourceNameFromResUrl(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon != kResScheme.size()) return std::nullopt;
  if (!EqualsIgnoreAsciiCase(url.substr(0, colon), kResScheme)) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t slash = rest.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  auto name = PercentDecode(segment);
  if (!name || name->empty() || *name == "." || *name == "..") return std::nullopt;
  // Checked after decoding, so an escaped slash (%2F) is caught too; the explicit length 3 keeps
  // the NUL in the set.
  if (name->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return std::nullopt;
  return name;
}

}  // namespace vlx
