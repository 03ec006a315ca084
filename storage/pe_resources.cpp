/*
 * Opens a Windows executable, checks what its headers declare, flattens its resource tree into a
 * list and answers lookups and reads from that list. Image::Open runs ReadHeaders before ReadTree,
 * because the tree is found through the section table and the resource directory entry that the
 * headers supply. ReadTree turns each data entry's image address into a file offset with MapRva,
 * so later reads need no address work. The resources found keep their order in the tree, and the
 * language choice falls back on that order. The user's language for that choice is worked out
 * separately, from locale settings.
 */
#include "storage/pe_resources.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "storage/cfb.h"
#include "storage/utf.h"

namespace vlx::pe {

namespace {

constexpr size_t kDosHeader = 64;
constexpr size_t kCoffHeader = 20;
constexpr size_t kSectionHeader = 40;
constexpr size_t kDirectoryHeader = 16;
constexpr size_t kDirectoryEntry = 8;
constexpr size_t kDataEntry = 16;
constexpr uint32_t kResourceDirectory = 2;  // index in the data directory
// Set in an entry's name field, it marks the offset of a name instead of an id; set in its data
// field, it marks a subdirectory instead of a data entry.
constexpr uint32_t kHighBit = 0x80000000u;
// How much of a section the entropy test reads.
constexpr uint64_t kEntropySample = uint64_t(1) << 20;
// A section with fewer bytes than this, or with fewer that could be read, gets no entropy verdict,
// since a small sample estimates poorly.
constexpr uint64_t kEntropyMinimum = 1024;
// Compressed or encrypted data has nearly 8 bits a byte; code and data of a
// program that is not packed stay near 6.
constexpr double kPackedEntropy = 7.2;
// Every resource holds its type's and its name's text: a long name shared by
// thousands of entries must not grow into gigabytes.
constexpr uint64_t kMaxNameBytesHeld = uint64_t(16) << 20;

uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift: a plain byte promotes to a signed int, and shifting it by
// 24 could reach the sign bit. Built bytewise, the value does not depend on the host's byte order
// or on alignment.
uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

Fault Damaged(const std::string& what) { return Fault(Fault::kDamaged, what); }

// A section name as messages show it: printable ASCII, the rest as %XX.
std::string ShownSectionName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    // The percent sign is escaped too, so a %XX in the output always stands for one byte; a space
    // also becomes %20, which keeps padding in a name visible.
    if (c >= 0x21 && c < 0x7F && c != '%') {
      out += char(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out.empty() ? "(no name)" : out;
}

// A range of another source.
class RangeSource : public cfb::Source {
public:
  // Holds a share of the base source, so the range stays readable after the Image that made it is
  // gone. The range itself is not checked here; it comes from a Resource that ReadTree has
  // checked.
  RangeSource(std::shared_ptr<cfb::Source> base, uint64_t offset, uint64_t size)
      : base_(std::move(base)), offset_(offset), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t off, void* buf, size_t n) const override {
    // Comparing n with what is left, not off + n with the size, cannot overflow. A read that
    // reaches past the end fails whole: with size 10, 3 bytes at 8 are refused because 2 are left.
    if (off > size_ || n > size_ - off) return false;
    return base_->ReadAt(offset_ + off, buf, n);
  }

private:
  std::shared_ptr<cfb::Source> base_;
  uint64_t offset_, size_;
};

// The packers whose section names give them away.
constexpr const char* kPackerSections[] = {
    "UPX0",  "UPX1",  "UPX2",    "UPX!",     ".UPX0",   ".UPX1",   ".aspack", ".adata", ".petite",
    "MPRESS1", "MPRESS2", ".MPRESS1", ".MPRESS2", "PEC2", "PECompact2", ".nsp0", ".nsp1", ".nsp2",
    ".packed", ".RLPack", ".Themida", ".vmp0", ".vmp1", "FSG!", "kkrunchy", ".ccg", "PEBundle"};

}  // namespace

ResId ResId::Id(uint16_t id) {
  ResId r;
  r.id = id;
  return r;
}

ResId ResId::Name(std::u16string name) {
  ResId r;
  r.isName = true;
  r.name = std::move(name);
  return r;
}

std::string ResId::Shown() const { return isName ? EscapeName(name) : std::to_string(id); }

bool ResId::Matches(const ResId& other) const {
  // The id 3 and the name "3" are different keys, even though Shown gives the same text for both.
  if (isName != other.isName) return false;
  return isName ? cfb::SameName(name, other.name) : id == other.id;
}

std::unique_ptr<Image> Image::Open(std::shared_ptr<cfb::Source> source) {
  std::unique_ptr<Image> image(new Image);
  image->source_ = std::move(source);
  image->fileSize_ = image->source_->Size();
  image->ReadHeaders();
  // Only a failure in the tree is looked at for packing; a Fault from the headers has already left
  // with its own kind. PackedSigns needs just the sections and the resource address, which
  // ReadHeaders has filled in by now.
  try {
    image->ReadTree();
  } catch (const Fault& fault) {
    const std::string signs = image->PackedSigns();
    if (!signs.empty())
      throw Fault(Fault::kPacked, "packed (" + signs + "), and its resources cannot be read (" + fault.what() +
                                      "): unpack it first");
    throw;
  }
  return image;
}

void Image::ReadHeaders() {
  unsigned char dos[kDosHeader];
  // The first two bytes are read on their own, so that a short file without MZ is called no
  // executable, and a short one with MZ is called truncated.
  if (fileSize_ < 2 || !source_->ReadAt(0, dos, 2) || dos[0] != 'M' || dos[1] != 'Z')
    throw Fault(Fault::kNotPe, "not a Windows executable (no MZ header)");
  if (fileSize_ < kDosHeader || !source_->ReadAt(0, dos, kDosHeader))
    throw Fault(Fault::kNotPe, "not a Windows executable (truncated in its DOS header)");
  const uint64_t peAt = Le32(dos + 0x3C);
  unsigned char coff[4 + kCoffHeader];
  // The first test keeps the subtraction from wrapping when peAt is beyond the end of the file.
  if (peAt > fileSize_ || sizeof coff > fileSize_ - peAt)
    throw Fault(Fault::kNotPe, "not a Windows executable (its PE header at " + Hex(peAt) +
                                   " lies past the end of the file)");
  if (!source_->ReadAt(peAt, coff, sizeof coff)) throw Damaged("cannot read the PE header");
  if (std::memcmp(coff, "PE\0\0", 4) != 0)
    throw Fault(Fault::kNotPe, "not a Windows executable (an MZ file without the PE signature)");
  // The buffer starts with the 4-byte signature, so the fields of the COFF header are counted from
  // coff + 4: the section count at 2, the optional header's size at 16.
  const uint16_t sectionCount = Le16(coff + 4 + 2);
  const uint16_t optionalSize = Le16(coff + 4 + 16);
  if (sectionCount == 0) throw Damaged("no sections");
  if (sectionCount > kMaxSections)
    throw Damaged(std::to_string(sectionCount) + " sections, more than " + std::to_string(kMaxSections));

  const uint64_t optionalAt = peAt + sizeof coff;
  // The magic read below needs at least 2 bytes. The sum is made in 64 bits from a 32-bit offset
  // and a 16-bit size, so it cannot wrap.
  if (optionalSize < 2 || optionalAt + optionalSize > fileSize_)
    throw Damaged("the optional header (" + std::to_string(optionalSize) +
                  " bytes declared) runs past the end of the file");
  std::vector<unsigned char> optional(optionalSize);
  if (!source_->ReadAt(optionalAt, optional.data(), optional.size())) throw Damaged("cannot read the optional header");
  const uint16_t magic = Le16(optional.data());
  size_t countAt;
  if (magic == 0x10B) {
    // The offset of the data directory count. PE32+ has it 16 bytes later, because its four stack
    // and heap sizes are 8 bytes wide instead of 4.
    countAt = 92;
  } else if (magic == 0x20B) {
    countAt = 108;
    is64_ = true;
  } else {
    throw Fault(Fault::kNotPe, "neither PE32 nor PE32+ (optional header magic " + Hex(magic) + ")");
  }
  const size_t directoryAt = countAt + 4;
  if (optional.size() < directoryAt)
    throw Damaged("the optional header (" + std::to_string(optionalSize) + " bytes) is too short for its fields");
  const uint64_t directoryCount = Le32(optional.data() + countAt);
  // The count is a 32-bit value held in 64 bits, so a huge one cannot wrap in the product and
  // pass. In PE32 the usual 16 entries need 96 + 128 = 224 bytes.
  if (directoryAt + directoryCount * 8 > optional.size())
    throw Damaged(std::to_string(directoryCount) + " data directory entries run past the optional header's " +
                  std::to_string(optionalSize) + " bytes");
  // With two entries or fewer there is no resource entry; the address and size stay 0, and
  // ReadTree reports that as no resources.
  if (directoryCount > kResourceDirectory) {
    resourceRva_ = Le32(optional.data() + directoryAt + kResourceDirectory * 8);
    resourceSize_ = Le32(optional.data() + directoryAt + kResourceDirectory * 8 + 4);
  }

  // The section table follows the optional header by its declared size, not by the size its magic
  // would suggest.
  const uint64_t tableAt = optionalAt + optionalSize;
  const uint64_t tableSize = uint64_t(sectionCount) * kSectionHeader;
  if (tableAt + tableSize > fileSize_)
    throw Damaged("the section table (" + std::to_string(sectionCount) +
                  " sections) runs past the end of the file: the file is truncated");
  std::vector<unsigned char> table(tableSize);
  if (!source_->ReadAt(tableAt, table.data(), table.size())) throw Damaged("cannot read the section table");
  for (size_t i = 0; i < sectionCount; ++i) {
    const unsigned char* s = table.data() + i * kSectionHeader;
    Section section;
    // A name that fills all 8 bytes has no terminator, so the length must be bounded.
    section.name.assign(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8));
    section.virtualSize = Le32(s + 8);
    section.virtualAddress = Le32(s + 12);
    section.rawSize = Le32(s + 16);
    section.rawOffset = Le32(s + 20);
    // A section with no raw data may carry any offset, since nothing is read from it.
    if (section.rawSize > 0 && uint64_t(section.rawOffset) + section.rawSize > fileSize_)
      throw Damaged("section " + ShownSectionName(section.name) + " (" + std::to_string(section.rawSize) +
                    " bytes at " + Hex(section.rawOffset) + ") runs past the end of the file (" +
                    std::to_string(fileSize_) + " bytes): the file is truncated");
    sections_.push_back(std::move(section));
  }
  // No two sections share bytes of the file, or addresses of the image.
  auto check = [&](auto start, auto length, const char* what) {
    std::vector<const Section*> order;
    for (const Section& s : sections_)
      if (length(s) > 0) order.push_back(&s);
    // Once the sections are sorted by start, comparing neighbours is enough: if no neighbours
    // overlap, no two sections do. Sections that touch are allowed: one at 0x400 of 0x200 bytes
    // ends at 0x600, where the next may begin. Empty ones were left out above.
    std::sort(order.begin(), order.end(), [&](const Section* a, const Section* b) { return start(*a) < start(*b); });
    for (size_t i = 1; i < order.size(); ++i)
      if (start(*order[i - 1]) + length(*order[i - 1]) > start(*order[i]))
        throw Damaged("sections " + ShownSectionName(order[i - 1]->name) + " and " +
                      ShownSectionName(order[i]->name) + " overlap in the " + what);
  };
  check([](const Section& s) { return uint64_t(s.rawOffset); }, [](const Section& s) { return uint64_t(s.rawSize); },
        "file");
  // The larger of the two sizes is the same span that MapRva and ReadTree use, so an address
  // belongs to at most one section.
  check([](const Section& s) { return uint64_t(s.virtualAddress); },
        [](const Section& s) { return uint64_t(std::max(s.virtualSize, s.rawSize)); }, "image");
}

// Finds the section whose span holds rva and moves the address into that section's file data. With
// a section at address 0x1000 and raw offset 0x400, rva 0x1010 gives 0x410. On false, offset is
// left as it was.
bool Image::MapRva(uint64_t rva, uint64_t length, uint64_t& offset) const {
  for (const Section& s : sections_) {
    const uint64_t span = std::max(s.virtualSize, s.rawSize);
    if (rva < s.virtualAddress || rva - s.virtualAddress >= span) continue;
    const uint64_t inside = rva - s.virtualAddress;
    // The part of a section past its raw size exists only in memory, so a range that reaches into
    // it has no bytes in the file. No other section is tried, because spans do not overlap.
    if (inside > s.rawSize || length > s.rawSize - inside) return false;
    offset = s.rawOffset + inside;
    return true;
  }
  return false;
}

void Image::ReadTree() {
  if (resourceRva_ == 0 || resourceSize_ == 0) throw Damaged("no resources");
  const Section* home = nullptr;
  for (const Section& s : sections_) {
    const uint64_t span = std::max(s.virtualSize, s.rawSize);
    if (resourceRva_ >= s.virtualAddress && resourceRva_ - s.virtualAddress < span) home = &s;
  }
  // The table has to start inside the raw data; this also keeps treeBytes below from being zero or
  // wrapping.
  if (!home || resourceRva_ - home->virtualAddress >= home->rawSize)
    throw Damaged("the resource table (at RVA " + Hex(resourceRva_) + ") lies in no section's data");
  const uint64_t inside = resourceRva_ - home->virtualAddress;
  if (resourceSize_ > std::max(home->virtualSize, home->rawSize) - inside)
    throw Damaged("the resource table (" + std::to_string(resourceSize_) + " bytes at RVA " + Hex(resourceRva_) +
                  ") runs past its section " + ShownSectionName(home->name));
  resourceOffset_ = home->rawOffset + inside;
  resourceEnd_ = uint64_t(home->rawOffset) + home->rawSize;
  // Reads of the tree are bounded by the end of the section's file data, not by the size in the
  // data directory, which may be smaller or reach into the part without file bytes.
  const uint64_t treeBytes = resourceEnd_ - resourceOffset_;

  // Reads n bytes at an offset inside the tree.
  auto readTree = [&](uint64_t off, void* buf, size_t n, const char* what) {
    if (off > treeBytes || n > treeBytes - off)
      throw Damaged(std::string(what) + " at " + Hex(off) + " lies outside the resource section");
    if (!source_->ReadAt(resourceOffset_ + off, buf, n)) throw Damaged("cannot read the resource tree");
  };
  uint64_t nameBytes = 0;
  auto readName = [&](uint32_t field) -> ResId {
    // Without the high bit the low 16 bits are the id. With it, the other 31 bits are an offset
    // from the start of the tree, where a 16-bit length in UTF-16 units comes before the text.
    if (!(field & kHighBit)) return ResId::Id(uint16_t(field));
    const uint64_t at = field & ~kHighBit;
    unsigned char len[2];
    readTree(at, len, 2, "a resource name");
    const size_t units = Le16(len);
    // Counted before the buffer is allocated, and again for each entry that reads the name. A name
    // of 3 units costs 2 + 6 = 8 bytes.
    nameBytes += 2 + 2 * uint64_t(units);
    // Names never share bytes, so together they fit in the table.
    if (nameBytes > treeBytes) throw Damaged("the resource names take more room than the resource section has");
    std::vector<unsigned char> raw(2 * units);
    readTree(at + 2, raw.data(), raw.size(), "a resource name");
    std::u16string name(units, u'\0');
    for (size_t i = 0; i < units; ++i) name[i] = char16_t(Le16(raw.data() + 2 * i));
    return ResId::Name(std::move(name));
  };
  std::set<uint64_t> seen;
  size_t total = 0;
  uint64_t held = 0;
  struct Entry {
    uint32_t name, data;
  };
  // The entries of the directory at off (relative to the tree), checked.
  auto directory = [&](uint64_t off) {
    // Directories are known by their offset, so two parents that share one directory are refused
    // as well as a true loop. This also bounds the work, as no directory is expanded twice.
    if (!seen.insert(off).second)
      throw Damaged("a loop in the resource tree: the directory at " + Hex(off) + " is reached twice");
    unsigned char head[kDirectoryHeader];
    readTree(off, head, sizeof head, "a resource directory");
    // Entries with names and entries with ids are counted separately but stand in one run after
    // the header. The sum is made in size_t, where two 16-bit counts cannot wrap.
    const size_t count = size_t(Le16(head + 12)) + Le16(head + 14);
    if (count > kMaxEntriesPerDirectory)
      throw Damaged("a resource directory of " + std::to_string(count) + " entries, more than " +
                    std::to_string(kMaxEntriesPerDirectory));
    // Counts the entries of all three levels together, not just the resources, and is checked
    // before the entries are read.
    total += count;
    if (total > kMaxEntries)
      throw Damaged("more than " + std::to_string(kMaxEntries) + " entries in the resource tree");
    std::vector<unsigned char> raw(count * kDirectoryEntry);
    readTree(off + kDirectoryHeader, raw.data(), raw.size(), "a resource directory's entries");
    std::vector<Entry> entries(count);
    for (size_t i = 0; i < count; ++i)
      entries[i] = {Le32(raw.data() + i * kDirectoryEntry), Le32(raw.data() + i * kDirectoryEntry + 4)};
    return entries;
  };
  auto subdirectory = [&](const Entry& e, const std::string& where) -> uint64_t {
    if (!(e.data & kHighBit))
      throw Damaged("the resource tree is not three levels deep (a data entry at " + where + ")");
    return e.data & ~kHighBit;
  };

  // Exactly three levels: type, name, language.
  for (const Entry& t : directory(0)) {
    const ResId type = readName(t.name);
    for (const Entry& n : directory(subdirectory(t, "type " + type.Shown()))) {
      const ResId name = readName(n.name);
      const std::string where = type.Shown() + "/" + name.Shown();
      for (const Entry& l : directory(subdirectory(n, where))) {
        if (l.name & kHighBit) throw Damaged("resource " + where + ": a language with a name instead of an id");
        if (l.data & kHighBit)
          throw Damaged("the resource tree is more than three levels deep (below " + where + ")");
        // Each Resource carries its own copy of both names, at 2 bytes a unit: a type and a name
        // of 100 units each cost 400 bytes for every language. Ids add nothing.
        held += 2 * (uint64_t(type.name.size()) + name.name.size());
        if (held > kMaxNameBytesHeld)
          throw Damaged("the resource names, repeated for every resource, take more than " +
                        std::to_string(kMaxNameBytesHeld >> 20) + " MiB");
        Resource r;
        r.type = type;
        r.name = name;
        r.language = uint16_t(l.name);
        const std::string shown = "resource " + where + " (language " + std::to_string(r.language) + ")";
        unsigned char data[kDataEntry];
        // The data entry is found by an offset from the start of the tree, but the address it
        // holds is relative to the image, which is why it goes through MapRva and not through
        // readTree.
        readTree(l.data, data, sizeof data, (shown + ": its data entry").c_str());
        const uint32_t rva = r.rva = Le32(data);
        r.size = Le32(data + 4);
        r.codePage = Le32(data + 8);
        // An empty resource is not mapped: its address may be anything, and its offset stays 0.
        if (r.size > 0 && !MapRva(rva, r.size, r.offset))
          throw Damaged(shown + ": its " + std::to_string(r.size) + " bytes at RVA " + Hex(rva) +
                        " lie outside the data of the file's sections");
        if (r.offset + r.size > fileSize_)
          throw Damaged(shown + ": its " + std::to_string(r.size) + " bytes run past the end of the file");
        resources_.push_back(std::move(r));
      }
    }
  }
}

// The pointers lead into resources_, so they are valid only as long as the Image lives.
std::vector<const Resource*> Image::All(const ResId& type, const ResId& name) const {
  std::vector<const Resource*> out;
  for (const Resource& r : resources_)
    if (r.type.Matches(type) && r.name.Matches(name)) out.push_back(&r);
  return out;
}

const Resource* Image::Find(const ResId& type, const ResId& name, uint16_t userLanguage) const {
  return ChooseLanguage(All(type, name), userLanguage);
}

const Resource* ChooseLanguage(const std::vector<const Resource*>& all, uint16_t userLanguage) {
  if (all.empty()) return nullptr;
  auto first = [&](auto&& pred) -> const Resource* {
    for (const Resource* r : all)
      if (pred(*r)) return r;
    return nullptr;
  };
  if (const Resource* r = first([](const Resource& r) { return r.language == kLanguageNeutral; })) return r;
  if (userLanguage != 0) {
    // Reached only for a known language, as 0 means that none was worked out. Among several
    // matches the first in the given order wins.
    if (const Resource* r = first([&](const Resource& r) { return r.language == userLanguage; })) return r;
    // The low ten bits of a language id are its primary language: 2057 and 1033 both give 9, so a
    // British English user gets American English text when there is no British.
    if (const Resource* r =
            first([&](const Resource& r) { return (r.language & 0x3FF) == (userLanguage & 0x3FF); }))
      return r;
  }
  return all.front();
}

// Section names are tried first, and the slower entropy test reads the file only when no name
// matched.
std::string Image::PackedSigns() const {
  std::string signs;
  auto add = [&](const std::string& s) { signs += (signs.empty() ? "" : "; ") + s; };
  for (const Section& s : sections_)
    for (const char* packer : kPackerSections)
      if (s.name == packer) add("a section named " + s.name);
  if (!signs.empty()) return signs;
  std::vector<unsigned char> buf(64 * 1024);
  for (const Section& s : sections_) {
    // The section with the resources is skipped, because compressed pictures there would look like
    // packed code.
    const bool holdsResources = resourceRva_ >= s.virtualAddress &&
                                resourceRva_ - s.virtualAddress < std::max(s.virtualSize, s.rawSize);
    if (holdsResources || s.rawSize < kEntropyMinimum) continue;
    uint64_t counts[256] = {};
    const uint64_t n = std::min<uint64_t>(s.rawSize, kEntropySample);
    uint64_t done = 0;
    while (done < n) {
      const size_t step = size_t(std::min<uint64_t>(buf.size(), n - done));
      // A failed read ends the sampling without an error; the bytes counted so far are still
      // judged if there are enough of them.
      if (!source_->ReadAt(uint64_t(s.rawOffset) + done, buf.data(), step)) break;
      for (size_t i = 0; i < step; ++i) ++counts[buf[i]];
      done += step;
    }
    if (done < kEntropyMinimum) continue;
    double entropy = 0;
    // Sums -p * log2(p) over the byte values: 256 equally frequent values give 8 bits, two give 1.
    // Absent values are skipped, since the logarithm of zero would turn the sum into NaN.
    for (uint64_t c : counts)
      if (c) {
        const double p = double(c) / double(done);
        entropy -= p * std::log2(p);
      }
    if (entropy > kPackedEntropy) {
      char text[96];
      std::snprintf(text, sizeof text, "%.1f bits a byte, as compressed data has", entropy);
      add("section " + ShownSectionName(s.name) + " with " + text);
    }
  }
  return signs;
}

bool Image::Read(const Resource& r, uint64_t pos, void* buf, size_t n) const {
  if (pos > r.size || n > r.size - pos) return false;
  return n == 0 || source_->ReadAt(r.offset + pos, buf, n);
}

std::string Image::ReadWhole(const Resource& r, uint64_t max) const {
  // The declared size is compared with the caller's limit before the string is allocated, so the
  // limit bounds the memory used.
  if (r.size > max)
    throw Damaged("resource " + r.type.Shown() + "/" + r.name.Shown() + " declares " + std::to_string(r.size) +
                  " bytes, more than " + std::to_string(max));
  std::string bytes(r.size, '\0');
  if (!Read(r, 0, bytes.data(), bytes.size()))
    throw Damaged("resource " + r.type.Shown() + "/" + r.name.Shown() + " cannot be read");
  return bytes;
}

// Copies nothing. The Resource has to come from this Image, since its offset counts from the start
// of this file.
std::unique_ptr<cfb::Source> Image::InPlace(const Resource& r) const {
  return std::make_unique<RangeSource>(source_, r.offset, r.size);
}

uint16_t UserLanguage(const char* lcAll, const char* lcMessages, const char* lang) {
  const char* value = nullptr;
  // The first value that is set decides even when it maps to nothing: with LC_ALL=C and
  // LANG=ru_RU.UTF-8 the result is 0, not 1049.
  for (const char* v : {lcAll, lcMessages, lang})
    if (v && *v) {
      value = v;
      break;
    }
  if (!value) return 0;
  std::string locale(value);
  // Drops the encoding and the modifier: "ru_RU.UTF-8" becomes "ru_RU".
  locale = locale.substr(0, locale.find_first_of(".@"));
  struct Mapped {
    const char* locale;
    uint16_t lcid;
  };
  // The languages of the Windows program's readers, and a few more; a
  // territory given first, else the language alone.
  static constexpr Mapped kMapped[] = {
      {"ru", 1049}, {"uk", 1058}, {"be", 1059}, {"kk", 1087}, {"en_GB", 2057}, {"en", 1033},
      {"de", 1031}, {"fr", 1036}, {"it", 1040}, {"es", 3082}, {"pl", 1045}, {"cs", 1029}, {"bg", 1026}};
  for (const Mapped& m : kMapped)
    if (locale == m.locale) return m.lcid;
  // Reached when the full locale is not in the table: "en_GB" has already given 2057, while
  // "en_US" is cut to "en" here and gives 1033.
  const std::string language = locale.substr(0, locale.find('_'));
  for (const Mapped& m : kMapped)
    if (language == m.locale) return m.lcid;
  return 0;
}

uint16_t UserLanguageFromEnvironment() {
  return UserLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace vlx::pe
