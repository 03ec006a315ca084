/*
 * Parses INI text once into hashed tables and then answers lookups by section and key. Data::Parse
 * walks the lines from NextIniLine, enters folded names in two NameTable indexes and appends each
 * value's bytes to one shared string; entries hold offsets into it, so the input need not outlive
 * construction. Lookups trim and fold their names exactly as Parse did, find the section's index,
 * then search the keys with that index as the group. The tables are filled only during
 * construction, so a lookup changes nothing.
 */
#include "book/IniFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "book/Messages.h"
#include "book/cp1251.h"

namespace vlx {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A text of blanks alone comes back empty: the first loop takes b to the end and the second stops
// at once.
std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Each step can be undone, so different inputs keep different results and mixing adds no
// collisions.
uint64_t Mix(uint64_t h) {  // splitmix64 finaliser: the table indexes by the low bits
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

// Names (already folded) in one buffer, found through an open-addressing
// index: no allocation per entry, so huge files stay cheap.
class NameTable {
 public:
  // Also stands for "no section accepts keys" while parsing, so no entry may ever get this index.
  static constexpr uint32_t kNone = UINT32_MAX;

  struct Entry {
    uint64_t hash;
    // Separates equal names: 0 for every section, the owning section's index for a key.
    uint32_t group;
    std::size_t nameOffset;
    std::size_t nameLength;
    std::size_t valueOffset = 0;
    std::size_t valueLength = 0;
    std::size_t line = 0;
  };

  // The entry of (group, name), or kNone.
  uint32_t Find(uint32_t group, std::string_view name) const {
    // The mask means nothing before the first Grow, so an empty table answers here.
    if (slots_.empty()) return kNone;
    const uint64_t h = Hash(group, name);
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    // Linear probing ends only at a match or an empty slot. Insert keeps at least half the slots
    // empty, so the loop terminates.
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const uint64_t slot = slots_[i];
      if (slot == 0) return kNone;
      if (static_cast<uint32_t>(slot >> 32) != tag) continue;  // no need to touch the entry
      // Slots store index + 1, so that a used slot is never 0.
      const uint32_t index = static_cast<uint32_t>(slot) - 1;
      const Entry& e = entries_[index];
      // Tags and even full hashes can coincide; only the comparison of group and name decides.
      if (e.hash == h && e.group == group && NameOf(e) == name) return index;
    }
  }

  // Adds (group, name) unless present; returns its index and whether it is new.
  std::pair<uint32_t, bool> Insert(uint32_t group, std::string_view name) {
    if (const uint32_t found = Find(group, name); found != kNone) return {found, false};
    // Keeps index + 1 within the low 32 bits of a slot and every index different from kNone.
    if (entries_.size() >= kNone - 1) return {kNone, false};  // 4 billion names: ignore the rest
    // Grows before the load passes one half: 16 slots take 8 names, and the ninth doubles them to
    // 32.
    if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
    // The offset is the buffer's size before the append, which is where the name is about to
    // start.
    Entry e{Hash(group, name), group, names_.size(), name.size()};
    names_.append(name);
    entries_.push_back(e);
    Place(static_cast<uint32_t>(entries_.size()));
    return {static_cast<uint32_t>(entries_.size() - 1), true};
  }

  // The reference lasts only until the next Insert, which may move the entries.
  Entry& operator[](uint32_t index) { return entries_[index]; }
  const Entry& operator[](uint32_t index) const { return entries_[index]; }

 private:
  static uint64_t Hash(uint32_t group, std::string_view name) {
    // The group is widened to 64 bits before 1 is added, so the sum cannot wrap; the 1 makes group
    // 0 alter the hash too.
    return Mix(std::hash<std::string_view>()(name) ^ (uint64_t{group} + 1) * 0x9E3779B97F4A7C15ull);
  }
  std::string_view NameOf(const Entry& e) const {
    return std::string_view(names_).substr(e.nameOffset, e.nameLength);
  }
  // Takes index + 1, not the index. The caller ensures that the entry exists, is not yet placed
  // and has a free slot.
  void Place(uint32_t slot) {
    const uint64_t h = entries_[slot - 1].hash;
    std::size_t i = h & mask_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = (h & 0xFFFFFFFF00000000ull) | slot;
  }
  void Grow() {
    // Old positions depend on the old mask, so the slots are cleared and every entry is placed
    // again from its stored hash.
    slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, 0);
    mask_ = slots_.size() - 1;
    for (uint32_t slot = 1; slot <= entries_.size(); ++slot) Place(slot);
  }

  std::string names_;
  std::vector<Entry> entries_;
  // Low half: entry index + 1 (0 is empty); high half: the hash's high bits.
  std::vector<uint64_t> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

struct IniFile::Data {
  std::string values;  // every value's bytes, one after another
  NameTable sections;  // group 0
  NameTable keys;      // group = section index

  void Parse(std::string_view bytes);
  const NameTable::Entry* Find(std::string_view section, std::string_view key) const;
};

// Needs pos <= bytes.size(). At the end it returns an empty line without moving pos, so callers
// loop while pos < size. "a\r\n\nb" gives "a", "" and "b", with pos at 3, 4 and 5.
std::string_view NextIniLine(std::string_view bytes, std::size_t& pos) {
  const std::size_t n = bytes.size();
  std::size_t end = pos;
  while (end < n && bytes[end] != '\r' && bytes[end] != '\n') ++end;
  const std::string_view line = bytes.substr(pos, end - pos);
  // CR LF is one line end; a lone CR or LF is one too.
  pos = end;
  if (pos < n && bytes[pos] == '\r') ++pos;
  if (pos < n && bytes[pos] == '\n') ++pos;
  return line;
}

void IniFile::Data::Parse(std::string_view bytes) {
  uint32_t current = NameTable::kNone;
  const std::size_t n = bytes.size();
  std::size_t pos = 0;
  std::string folded;
  std::size_t number = 0;
  while (pos < n) {
    std::string_view line = Trim(NextIniLine(bytes, pos));
    // Counted before any line is skipped, so blank lines and comments keep the numbers true to the
    // file.
    ++number;

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // The last bracket closes the name: "[a]b]" is section "a]b", and text after that bracket is
      // ignored. The line starts with '[', so close is at least 1 and close - 1 cannot wrap.
      const std::size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        folded = Cp1251FoldCase(Trim(line.substr(1, close - 1)));
        // A repeated section is never searched: the first one answers.
        const auto [index, isNew] = sections.Insert(0, folded);
        // With kNone here, the keys under a repeated header are dropped, not merged into the first
        // section.
        current = isNew ? index : NameTable::kNone;
        continue;
      }
      // No closing bracket: an ordinary line.
    }
    if (current == NameTable::kNone) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;

    folded = Cp1251FoldCase(Trim(line.substr(0, eq)));
    const auto [index, isNew] = keys.Insert(current, folded);
    if (!isNew) continue;  // the first key answers

    std::string_view value = Trim(line.substr(eq + 1));
    // The value is a C string to the platform: it ends at its first NUL,
    // before the quotes are looked at.
    value = value.substr(0, value.find('\0'));
    // The size test keeps a lone quote from matching itself. Blanks inside the quotes survive,
    // because trimming came first.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // Cut after unquoting, so a quoted value of 2049 bytes keeps all 2047 inside.
    if (value.size() > kMaxValueLength) value = value.substr(0, kMaxValueLength);
    keys[index].line = number;
    // Offsets are kept instead of pointers, since the append may move the buffer.
    keys[index].valueOffset = values.size();
    keys[index].valueLength = value.size();
    values.append(value);
  }
}

// The pointer refers into keys and stays valid while this Data lives and keys gains no entry.
const NameTable::Entry* IniFile::Data::Find(std::string_view section, std::string_view key) const {
  const uint32_t s = sections.Find(0, Cp1251FoldCase(Trim(section)));
  if (s == NameTable::kNone) return nullptr;
  const uint32_t k = keys.Find(s, Cp1251FoldCase(Trim(key)));
  return k == NameTable::kNone ? nullptr : &keys[k];
}

IniFile::IniFile() : data_(std::make_unique<Data>()) {}

IniFile::IniFile(std::string_view bytes) : IniFile() { data_->Parse(bytes); }

// Defaulted here because destroying the unique_ptr needs the complete Data. A moved-from object
// has a null data_, which the lookups treat as an empty file.
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;
IniFile::~IniFile() = default;

IniFile IniFile::FromFile(const std::string& path) {
  auto fail = [&](int error) { return std::runtime_error(FileErrorMessage("Cannot read file", path, error)); };
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw fail(errno);
  std::string bytes;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  const bool bad = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  const int error = errno;
  std::fclose(f);
  if (bad) throw fail(error ? error : EIO);
  return IniFile(bytes);
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const {
  if (!data_) return std::nullopt;
  const NameTable::Entry* e = data_->Find(section, key);
  if (!e) return std::nullopt;
  return data_->values.substr(e->valueOffset, e->valueLength);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  // A key that is present but empty returns "", not the fallback.
  if (auto v = Value(section, key)) return std::move(*v);
  return std::string(fallback);
}

std::size_t IniFile::Line(std::string_view section, std::string_view key) const {
  const NameTable::Entry* e = data_ ? data_->Find(section, key) : nullptr;
  return e ? e->line : 0;
}

bool IniFile::HasSection(std::string_view section) const {
  return data_ && data_->sections.Find(0, Cp1251FoldCase(Trim(section))) != NameTable::kNone;
}

}  // namespace vlx
