#include "book/IniFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "book/cp1251.h"

namespace vlx {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

struct KeyRef {
  uint32_t section;
  std::string name;  // folded
  bool operator==(const KeyRef& o) const { return section == o.section && name == o.name; }
};

struct KeyRefHash {
  std::size_t operator()(const KeyRef& k) const {
    return std::hash<std::string>()(k.name) ^ (static_cast<std::size_t>(k.section) * 0x9E3779B97F4A7C15ull);
  }
};

struct Span {
  std::size_t offset;
  std::size_t length;
};

}  // namespace

struct IniFile::Data {
  std::string values;  // every value's bytes, one after another
  std::unordered_map<std::string, uint32_t> sections;  // folded name -> index
  std::unordered_map<KeyRef, Span, KeyRefHash> keys;

  void Parse(std::string_view bytes);
  const Span* Find(std::string_view section, std::string_view key) const;
};

void IniFile::Data::Parse(std::string_view bytes) {
  constexpr uint32_t kNoSection = UINT32_MAX;
  uint32_t current = kNoSection;
  const std::size_t n = bytes.size();
  std::size_t pos = 0;
  while (pos < n) {
    std::size_t end = pos;
    while (end < n && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    std::string_view line = Trim(bytes.substr(pos, end - pos));
    // CR LF is one line end; a lone CR or LF is one too.
    pos = end;
    if (pos < n && bytes[pos] == '\r') ++pos;
    if (pos < n && bytes[pos] == '\n') ++pos;

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        std::string name = Cp1251FoldCase(Trim(line.substr(1, close - 1)));
        // A repeated section is never searched: the first one answers.
        auto inserted = sections.emplace(std::move(name), static_cast<uint32_t>(sections.size()));
        current = inserted.second ? inserted.first->second : kNoSection;
        continue;
      }
      // No closing bracket: an ordinary line.
    }
    if (current == kNoSection) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;

    KeyRef ref{current, Cp1251FoldCase(Trim(line.substr(0, eq)))};
    if (keys.find(ref) != keys.end()) continue;  // the first key answers

    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (value.size() > kMaxValueLength) value = value.substr(0, kMaxValueLength);
    keys.emplace(std::move(ref), Span{values.size(), value.size()});
    values.append(value);
  }
}

const Span* IniFile::Data::Find(std::string_view section, std::string_view key) const {
  auto s = sections.find(Cp1251FoldCase(Trim(section)));
  if (s == sections.end()) return nullptr;
  auto k = keys.find(KeyRef{s->second, Cp1251FoldCase(Trim(key))});
  return k == keys.end() ? nullptr : &k->second;
}

IniFile::IniFile() : data_(std::make_unique<Data>()) {}

IniFile::IniFile(std::string_view bytes) : IniFile() { data_->Parse(bytes); }

IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;
IniFile::~IniFile() = default;

IniFile IniFile::FromFile(const std::string& path) {
  auto fail = [&](int error) {
    return std::runtime_error("Cannot read the INI file " + path + ": " + std::strerror(error));
  };
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw fail(errno);
  std::string bytes;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  const bool bad = std::ferror(f) != 0;
  const int error = errno;
  std::fclose(f);
  if (bad) throw fail(error ? error : EIO);
  return IniFile(bytes);
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const {
  if (!data_) return std::nullopt;
  const Span* span = data_->Find(section, key);
  if (!span) return std::nullopt;
  return data_->values.substr(span->offset, span->length);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  if (auto v = Value(section, key)) return std::move(*v);
  return std::string(fallback);
}

bool IniFile::HasSection(std::string_view section) const {
  return data_ && data_->sections.count(Cp1251FoldCase(Trim(section))) != 0;
}

}  // namespace vlx
