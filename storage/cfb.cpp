/*
 * Reads a compound file, a file system of chained sectors in one file, from a descriptor or from
 * memory. Opening checks the header, then loads the sector table, the directory and the mini
 * stream's map, in that order because each step needs the one before it. Names are then looked up
 * in sorted lists, and opening a stream turns its sector chain into byte ranges that reads go to
 * directly. Stream contents are not read until asked for. A damaged FAT or a missing root fails
 * the opening, while a damaged stream chain shows up only when the lost bytes are read.
 */
#include "storage/cfb.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace vlx::cfb {

namespace {

// The highest number a real sector can have; the values above it are markers such as end of chain
// or free. Range checks against it therefore end a chain without naming each marker.
constexpr uint32_t kMaxRegSect = 0xFFFFFFFAu;
constexpr uint32_t kFreeSect = 0xFFFFFFFFu;
constexpr uint32_t kMiniCutoff = 4096;  // every real file uses it
constexpr unsigned kMiniShift = 6;
constexpr uint32_t kMiniSize = 1u << kMiniShift;
constexpr size_t kHeaderBytes = kHeaderSize;
constexpr size_t kDirEntryBytes = 128;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32); }

void SetError(std::string* error, const char* text) {
  if (error) *error = text;
}

// A set of sector numbers below a bound.
class Visited {
public:
  // Rounds up to whole 64-bit words: a bound of 65 takes two. Mark does no range check, so callers
  // test the number against the bound first.
  explicit Visited(uint64_t bound) : bits_((bound + 63) / 64, 0) {}
  // False when already marked.
  bool Mark(uint64_t i) {
    uint64_t& w = bits_[i / 64];
    const uint64_t bit = uint64_t(1) << (i % 64);
    if (w & bit) return false;
    w |= bit;
    return true;
  }

private:
  std::vector<uint64_t> bits_;
};

// Owns the descriptor and closes it. The size is taken once, at construction; a descriptor that is
// no regular file keeps size 0, so a read of even one byte from it fails.
class FdSourceImpl : public Source {
public:
  explicit FdSourceImpl(int fd) : fd_(fd) {
    struct stat st;
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = uint64_t(st.st_size);
  }
  ~FdSourceImpl() override {
    if (fd_ >= 0) ::close(fd_);
  }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t off, void* buf, size_t n) const override {
    // Written as a subtraction because off + n could wrap around for a huge offset and pass the
    // test.
    if (off > size_ || n > size_ - off) return false;
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
      // pread leaves the descriptor's own position alone, so reads at different places do not
      // disturb each other. It may return fewer bytes than asked, hence the loop.
      const ssize_t got = ::pread(fd_, p, n, off_t(off));
      if (got < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // The file became shorter after its size was taken; without this test the loop would never
      // end.
      if (got == 0) return false;
      p += got;
      off += uint64_t(got);
      n -= size_t(got);
    }
    return true;
  }

private:
  int fd_;
  uint64_t size_ = 0;
};

class MemorySourceImpl : public Source {
public:
  explicit MemorySourceImpl(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t off, void* buf, size_t n) const override {
    if (off > bytes_.size() || n > bytes_.size() - off) return false;
    if (n) std::memcpy(buf, bytes_.data() + off, n);
    return true;
  }

private:
  std::string bytes_;
};

}  // namespace

std::unique_ptr<Source> FdSource(int fd) { return std::make_unique<FdSourceImpl>(fd); }
std::unique_ptr<Source> MemorySource(std::string bytes) {
  return std::make_unique<MemorySourceImpl>(std::move(bytes));
}

// Folds ASCII and Cyrillic letters only; other code units compare as they are. In the paired
// ranges the odd unit is the small letter, so 0x0461 becomes 0x0460. 0x04C0 to 0x04CF is left out
// because the pairs there begin on odd numbers.
char16_t UpperCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if (c >= 0x0430 && c <= 0x044F) return char16_t(c - 32);    // а..я
  if (c >= 0x0450 && c <= 0x045F) return char16_t(c - 80);    // ѐ..џ
  if (c >= 0x0460 && c <= 0x04BF && (c & 1)) return char16_t(c - 1);  // historic pairs
  if (c >= 0x04D0 && c <= 0x04FF && (c & 1)) return char16_t(c - 1);
  return c;
}

// Orders by length first and only then by folded letters, so "Z" comes before "aa". BuildChildren
// sorts with this order and FindChild searches with it; the two must stay the same or lookups miss
// names.
int CompareNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = UpperCase(a[i]), y = UpperCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool SameName(std::u16string_view a, std::u16string_view b) { return CompareNames(a, b) == 0; }

namespace {

// Sectors that begin inside a file of that size, after the header sector.
uint64_t FileSectors(uint64_t fileSize, unsigned shift) {
  const uint64_t size = uint64_t(1) << shift;
  // Rounds up, so a last sector cut short still counts: 1300 bytes with 512-byte sectors leave 788
  // after the header, which gives 2.
  uint64_t n = fileSize > size ? (fileSize - size + size - 1) >> shift : 0;
  return std::min<uint64_t>(n, uint64_t(kMaxRegSect) + 1);
}

}  // namespace

// Returns an empty string when the header is usable. The size is tested before any header byte is
// looked at, so a caller may pass a zero-filled buffer for a file that is too short.
std::string HeaderFault(const void* header, uint64_t fileSize) {
  const auto* h = static_cast<const uint8_t*>(header);
  if (fileSize < kHeaderBytes) return "too short for a compound file";
  if (std::memcmp(h, kSignature, sizeof kSignature) != 0) return "not a compound file";
  const uint16_t major = Le16(&h[0x1A]);
  const uint16_t byteOrder = Le16(&h[0x1C]);
  const uint16_t shift = Le16(&h[0x1E]);
  const uint16_t miniShift = Le16(&h[0x20]);
  // Only two layouts pass: version 3 with 512-byte sectors and version 4 with 4096-byte ones.
  // Later code relies on this when it shifts and divides by the sector size.
  if (byteOrder != 0xFFFE || !((major == 3 && shift == 9) || (major == 4 && shift == 12)) ||
      miniShift != kMiniShift)
    return "unsupported compound file header";
  const uint64_t sectors = FileSectors(fileSize, shift);
  const uint32_t fatCount = Le32(&h[0x2C]);
  const uint32_t difatCount = Le32(&h[0x48]);
  // Bounds the table LoadFat allocates: each FAT sector counted here must have room in the file,
  // so the table cannot grow much beyond the file's own size.
  if (fatCount == 0 || fatCount > sectors || difatCount > sectors) return "sector counts larger than the file";
  return {};
}

// The largest file the header's FAT can describe: each 4-byte FAT entry stands for one sector,
// plus the header's own. One FAT sector of 512 bytes has 128 entries, so the reach is 129 sectors
// or 66048 bytes. Does not check the header itself; HeaderFault must have passed it.
uint64_t HeaderReach(const void* header) {
  const auto* h = static_cast<const uint8_t*>(header);
  const unsigned shift = Le16(&h[0x1E]) == 12 ? 12 : 9;
  const uint64_t perFat = (uint64_t(1) << shift) / 4;
  return (uint64_t(Le32(&h[0x2C])) * perFat + 1) << shift;
}

// ---------------------------------------------------------------------------

std::shared_ptr<CompoundFile> CompoundFile::Open(std::unique_ptr<Source> source,
                                                 std::string* error) {
  if (!source) {
    SetError(error, "no file");
    return nullptr;
  }
  // Must be held by a shared_ptr from the start, since Root and OpenStreamEntry call
  // shared_from_this.
  std::shared_ptr<CompoundFile> file(new CompoundFile());
  file->source_ = std::move(source);
  if (!file->Load(error)) return nullptr;
  return file;
}

CompoundFile::~CompoundFile() = default;

bool CompoundFile::SectorInFile(uint32_t sector) const {
  return sector <= kMaxRegSect && uint64_t(sector) < fileSectors_;
}

// Follows the FAT from start until maxSteps, a marker, a number outside the file or a sector
// already seen. Damage gives a shorter chain and no error, so callers compare its length with what
// they expected.
std::vector<uint32_t> CompoundFile::Chain(uint32_t start, uint64_t maxSteps) const {
  std::vector<uint32_t> chain;
  // Clamped before the reserve, so a huge size declared in a damaged entry cannot ask for more
  // memory than the file's sector count justifies.
  maxSteps = std::min<uint64_t>(maxSteps, fileSectors_);
  if (maxSteps == 0) return chain;
  chain.reserve(size_t(maxSteps));
  Visited seen(fileSectors_);
  uint32_t s = start;
  while (chain.size() < maxSteps && SectorInFile(s) && seen.Mark(s)) {
    chain.push_back(s);
    s = s < fat_.size() ? fat_[s] : kFreeSect;
  }
  return chain;
}

// HeaderFault comes before the shift is used, and the FAT before anything that calls Chain. The
// directory must precede LoadMini, which takes the mini stream's start and size from the root
// entry. LoadMini cannot fail the opening: damage there affects only small streams.
bool CompoundFile::Load(std::string* error) {
  const uint64_t fileSize = source_->Size();
  std::vector<uint8_t> h(kHeaderBytes);
  if (fileSize < kHeaderBytes || !source_->ReadAt(0, h.data(), h.size())) {
    SetError(error, "too short for a compound file");
    return false;
  }
  const std::string fault = HeaderFault(h.data(), fileSize);
  if (!fault.empty()) {
    if (error) *error = fault;
    return false;
  }
  version_ = Le16(&h[0x1A]);
  shift_ = Le16(&h[0x1E]);
  sectorSize_ = 1u << shift_;
  // Sector 0 follows the header sector; a sector counts when it begins inside
  // the file (a stream's last sector may be cut short).
  fileSectors_ = FileSectors(fileSize, shift_);

  if (!LoadFat(h, error)) return false;
  if (!LoadDirectory(Le32(&h[0x30]), error)) return false;
  LoadMini(Le32(&h[0x3C]), Le32(&h[0x40]));
  BuildChildren();
  return true;
}

bool CompoundFile::LoadFat(const std::vector<uint8_t>& h, std::string* error) {
  const uint32_t fatCount = Le32(&h[0x2C]);  // checked by HeaderFault
  uint32_t difatSector = Le32(&h[0x44]);
  const uint32_t difatCount = Le32(&h[0x48]);
  std::vector<uint32_t> fatSectors;
  fatSectors.reserve(fatCount);
  // The header itself lists the first 109 FAT sectors, enough for about 7 MB with 512-byte
  // sectors. Only larger files need the DIFAT loop below.
  for (size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
    fatSectors.push_back(Le32(&h[0x4C + 4 * i]));

  const size_t perSector = sectorSize_ / 4;
  std::vector<uint8_t> buf(sectorSize_);
  Visited seenDifat(fileSectors_);
  // Each DIFAT sector holds FAT sector numbers in all slots but the last, which links to the next
  // DIFAT sector. The count and the visited set both stop a chain that loops.
  for (uint32_t n = 0; fatSectors.size() < fatCount; ++n) {
    if (n >= difatCount || !SectorInFile(difatSector) || !seenDifat.Mark(difatSector) ||
        !source_->ReadAt(SectorOffset(difatSector), buf.data(), buf.size())) {
      SetError(error, "damaged DIFAT");
      return false;
    }
    for (size_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; ++i)
      fatSectors.push_back(Le32(&buf[4 * i]));
    difatSector = Le32(&buf[4 * (perSector - 1)]);
  }

  // Entry i of the k-th FAT sector describes sector k * perSector + i: with 128 entries a sector,
  // sector 300 is entry 44 of k = 2. One unreadable FAT sector fails the whole load, as skipping
  // it would leave wrong chains.
  fat_.assign(size_t(fatCount) * perSector, kFreeSect);
  Visited seenFat(fileSectors_);
  for (size_t k = 0; k < fatSectors.size(); ++k) {
    const uint32_t s = fatSectors[k];
    if (!SectorInFile(s) || !seenFat.Mark(s) ||
        !source_->ReadAt(SectorOffset(s), buf.data(), buf.size())) {
      SetError(error, "damaged FAT");
      return false;
    }
    for (size_t i = 0; i < perSector; ++i) fat_[k * perSector + i] = Le32(&buf[4 * i]);
  }
  return true;
}

bool CompoundFile::LoadDirectory(uint32_t first, std::string* error) {
  const std::vector<uint32_t> chain = Chain(first, fileSectors_);
  if (chain.empty()) {
    SetError(error, "no directory");
    return false;
  }
  const size_t perSector = sectorSize_ / kDirEntryBytes;
  dir_.clear();
  dir_.reserve(chain.size() * perSector);
  std::vector<uint8_t> buf(sectorSize_);
  for (uint32_t s : chain) {
    // The directory's sectors must be whole; a cut one ends it.
    if (!source_->ReadAt(SectorOffset(s), buf.data(), buf.size())) break;
    for (size_t i = 0; i < perSector; ++i) {
      // An entry's position in dir_ is the id that left, right and child refer to, so unusable
      // entries are stored too; dropping one would shift every id after it.
      const uint8_t* e = &buf[i * kDirEntryBytes];
      DirEntry d;
      const uint16_t nameBytes = Le16(e + 0x40);
      d.type = e[0x42];
      d.left = Le32(e + 0x44);
      d.right = Le32(e + 0x48);
      d.child = Le32(e + 0x4C);
      d.start = Le32(e + 0x74);
      // Version 3 files have only a 32-bit size here; the upper half is not relied on.
      d.size = version_ == 3 ? Le32(e + 0x78) : Le64(e + 0x78);
      // The length is in bytes and includes the two-byte terminator: a four-letter name has 10,
      // and the maximum of 64 gives 31 characters.
      const bool nameOk = nameBytes >= 2 && nameBytes <= 64 && nameBytes % 2 == 0;
      if (nameOk) {
        // Lenient about a missing terminator: the length says where it ends.
        const size_t units = nameBytes / 2 - 1;
        d.name.resize(units);
        for (size_t k = 0; k < units; ++k) d.name[k] = char16_t(Le16(e + 2 * k));
      }
      d.usable = nameOk && (d.type == kStorage || d.type == kStream || d.type == kRoot);
      // Has to happen before the next line, which clears the size of everything that is not a
      // stream, the root included.
      if (dir_.empty()) rootSize_ = d.size;  // the mini stream's size
      if (d.type != kStream) d.size = 0;
      dir_.push_back(std::move(d));
    }
  }
  if (dir_.empty() || dir_[0].type != kRoot || !dir_[0].usable) {
    SetError(error, "no root entry");
    return false;
  }
  return true;
}

// Maps the mini stream, which the root entry's chain holds and where streams under 4096 bytes live
// in 64-byte pieces, and loads the mini FAT linking those pieces. An empty root leaves
// miniSectors_ at 0, so no mini sector can be reached.
void CompoundFile::LoadMini(uint32_t firstMiniFat, uint32_t miniFatCount) {
  std::vector<uint8_t> buf(sectorSize_);
  miniExtents_.clear();
  miniStreamBytes_ = 0;
  miniSectors_ = 0;
  const uint64_t rootSize = rootSize_;
  const uint32_t rootStart = dir_[0].start;
  if (rootSize == 0) return;
  const uint64_t steps = (rootSize + sectorSize_ - 1) >> shift_;
  const std::vector<uint32_t> rootChain = Chain(rootStart, steps);
  // The smaller of the declared size and what the chain really supplies: 1600 declared bytes need
  // 4 sectors of 512, but a chain broken after 2 covers 1024.
  const uint64_t covered = std::min<uint64_t>(rootSize, uint64_t(rootChain.size()) << shift_);
  for (size_t i = 0; i < rootChain.size(); ++i) {
    const uint64_t logical = uint64_t(i) << shift_;
    if (logical >= covered) break;
    const uint64_t len = std::min<uint64_t>(sectorSize_, covered - logical);
    const uint64_t off = SectorOffset(rootChain[i]);
    if (!miniExtents_.empty()) {
      Extent& last = miniExtents_.back();
      // Sectors that follow each other in the file become one extent, which keeps the list short
      // and the reads large.
      if (last.offset + last.length == off) {
        last.length += len;
        continue;
      }
    }
    miniExtents_.push_back({logical, off, len});
  }
  miniStreamBytes_ = covered;

  const std::vector<uint32_t> fatChain = Chain(firstMiniFat, miniFatCount);
  const size_t perSector = sectorSize_ / 4;
  // Entries past the mini stream's end are of no use.
  const uint64_t wanted = (miniStreamBytes_ + kMiniSize - 1) >> kMiniShift;
  miniFat_.clear();
  miniFat_.reserve(size_t(std::min<uint64_t>(wanted, uint64_t(fatChain.size()) * perSector)));
  for (uint32_t s : fatChain) {
    if (miniFat_.size() >= wanted) break;
    if (!source_->ReadAt(SectorOffset(s), buf.data(), buf.size())) break;
    for (size_t i = 0; i < perSector && miniFat_.size() < wanted; ++i)
      miniFat_.push_back(Le32(&buf[4 * i]));
  }
  // Counts the entries actually read, not those declared, so a number below it is always a valid
  // index into miniFat_.
  miniSectors_ = uint32_t(miniFat_.size());
}

// Turns each storage's sibling tree into a flat list. Uses explicit stacks, not recursion, so a
// deeply nested or one-sided tree in a damaged file cannot exhaust the call stack.
void CompoundFile::BuildChildren() {
  children_.assign(dir_.size(), {});
  // Every entry belongs to one storage at most: a second path to it (a shared
  // node, a cycle) is ignored.
  std::vector<bool> seen(dir_.size(), false);
  seen[0] = true;
  std::vector<uint32_t> storages{0};
  std::vector<std::pair<uint32_t, bool>> stack;  // entry, left side done
  while (!storages.empty()) {
    const uint32_t parent = storages.back();
    storages.pop_back();
    std::vector<uint32_t>& out = children_[parent];
    auto push = [&](uint32_t id) {
      // Also drops the "no entry" marker and wild numbers, which lie beyond the directory's end.
      if (id < dir_.size() && !seen[id]) {
        seen[id] = true;
        stack.push_back({id, false});
      }
    };
    push(dir_[parent].child);
    // In-order walk of the sibling tree.
    while (!stack.empty()) {
      auto& top = stack.back();
      // Copied out because push may reallocate the stack, after which top would dangle.
      const uint32_t id = top.first;
      if (!top.second) {
        top.second = true;
        push(dir_[id].left);
        continue;
      }
      stack.pop_back();
      const DirEntry& d = dir_[id];
      // An unusable entry is not listed, but its siblings are still visited, so one bad entry does
      // not hide the rest of the tree.
      if (d.usable && d.type != kRoot) {
        out.push_back(id);
        dir_[id].parent = parent;
        if (d.type == kStorage) storages.push_back(id);
      }
      push(d.right);
    }
  }
  // Sorted copies for lookups by name; a damaged file may hold a name twice,
  // and then the first in directory order wins, as in a plain scan.
  byName_.assign(dir_.size(), {});
  // Lookups use these copies and not the file's tree, so a tree stored in the wrong order still
  // yields its names. children_ keeps the walk's order for listings.
  for (size_t i = 0; i < dir_.size(); ++i) {
    if (children_[i].empty()) continue;
    byName_[i] = children_[i];
    std::stable_sort(byName_[i].begin(), byName_[i].end(), [&](uint32_t a, uint32_t b) {
      return CompareNames(dir_[a].name, dir_[b].name) < 0;
    });
  }
}

const std::vector<uint32_t>& CompoundFile::Children(uint32_t storageId) const {
  return children_[storageId];
}

// lower_bound gives the first entry not less than the name, which may be a different one, hence
// the equality test. storageId must be a valid entry id; it is not checked.
uint32_t CompoundFile::FindChild(uint32_t storageId, std::u16string_view name) const {
  const std::vector<uint32_t>& sorted = byName_[storageId];
  auto it = std::lower_bound(sorted.begin(), sorted.end(), name, [&](uint32_t id, std::u16string_view n) {
    return CompareNames(dir_[id].name, n) < 0;
  });
  if (it == sorted.end() || !SameName(dir_[*it].name, name)) return kNoStream;
  return *it;
}

std::shared_ptr<Storage> CompoundFile::Root() {
  return std::make_shared<Storage>(shared_from_this(), 0);
}

// Works out where the stream's bytes lie without reading them. A broken chain still gives a
// stream, whose readable_ is then less than size_; Read reports the gap when it is reached.
std::shared_ptr<Stream> CompoundFile::OpenStreamEntry(uint32_t id) {
  if (id >= dir_.size() || dir_[id].type != kStream || !dir_[id].usable) return nullptr;
  const DirEntry& d = dir_[id];
  std::shared_ptr<Stream> st(new Stream());
  st->file_ = shared_from_this();
  st->size_ = d.size;
  // Appends a range of the file to the stream, extending the last extent when the two touch.
  // readable_ is the running total and so also the logical start of the next extent.
  auto add = [&](uint64_t off, uint64_t len) {
    const uint64_t logical = st->readable_;
    if (!st->extents_.empty()) {
      Extent& last = st->extents_.back();
      if (last.offset + last.length == off) {
        last.length += len;
        st->readable_ += len;
        return;
      }
    }
    st->extents_.push_back({logical, off, len});
    st->readable_ += len;
  };
  if (d.size == 0) return st;
  // The size alone decides where the bytes are: 4095 bytes take 64 mini sectors, 4096 take
  // ordinary sectors through the FAT.
  if (d.size < kMiniCutoff) {
    const uint64_t steps = (d.size + kMiniSize - 1) >> kMiniShift;
    Visited seen(miniSectors_);
    uint32_t m = d.start;
    for (uint64_t k = 0; k < steps; ++k) {
      // The range test must come first: both Mark and miniFat_[m] below index by m unchecked. It
      // also ends the chain on a marker.
      if (m >= miniSectors_ || !seen.Mark(m)) break;
      // Finds the extent holding this mini sector: number 10 starts at 640, so with extents
      // starting at 0 and 512 the search steps back to the second, 128 bytes in.
      const uint64_t logical = uint64_t(m) << kMiniShift;
      // Mini sectors lie within miniStreamBytes_, whole by construction.
      auto it = std::upper_bound(miniExtents_.begin(), miniExtents_.end(), logical,
                                 [](uint64_t v, const Extent& e) { return v < e.logical; });
      if (it == miniExtents_.begin()) break;
      --it;
      const uint64_t inExtent = logical - it->logical;
      const uint64_t len = std::min<uint64_t>(kMiniSize, d.size - st->readable_);
      if (inExtent + len > it->length) break;  // past a mini stream cut short
      add(it->offset + inExtent, len);
      m = miniFat_[m];
    }
  } else {
    const uint64_t steps = (d.size + sectorSize_ - 1) >> shift_;
    const std::vector<uint32_t> chain = Chain(d.start, steps);
    for (uint32_t s : chain) {
      // The last sector counts only up to the stream's size: 5000 bytes in 512-byte sectors take
      // 10, the last giving 392.
      const uint64_t len = std::min<uint64_t>(sectorSize_, d.size - st->readable_);
      add(SectorOffset(s), len);
    }
  }
  return st;
}

// ---------------------------------------------------------------------------

std::u16string Storage::Name() const { return file_->Entry(id_).name; }

std::vector<Element> Storage::Elements() const {
  std::vector<Element> out;
  for (uint32_t id : file_->Children(id_)) {
    const auto& d = file_->Entry(id);
    // The id goes along so that the element can be opened directly, even when a damaged file holds
    // two elements of the same name.
    out.push_back({d.name, d.type, d.size, id});
  }
  return out;
}

// The type is tested after the name: a stream is not found as a storage, nor the other way round.
uint32_t Storage::Find(std::u16string_view name, uint8_t type) const {
  const uint32_t id = file_->FindChild(id_, name);
  return id != kNoStream && file_->Entry(id).type == type ? id : kNoStream;
}

std::shared_ptr<Storage> Storage::OpenStorage(std::u16string_view name) const {
  const uint32_t id = Find(name, kStorage);
  if (id == kNoStream) return nullptr;
  return std::make_shared<Storage>(file_, id);
}

std::shared_ptr<Stream> Storage::OpenStream(std::u16string_view name) const {
  const uint32_t id = Find(name, kStream);
  if (id == kNoStream) return nullptr;
  return file_->OpenStreamEntry(id);
}

std::shared_ptr<Storage> Storage::OpenStorage(const Element& element) const {
  if (element.type != kStorage || element.id >= file_->EntryCount()) return nullptr;
  const auto& d = file_->Entry(element.id);
  // The element may come from another storage, so it is opened only when its entry belongs to this
  // one.
  if (d.parent != id_ || d.type != kStorage) return nullptr;
  return std::make_shared<Storage>(file_, element.id);
}

std::shared_ptr<Stream> Storage::OpenStream(const Element& element) const {
  if (element.type != kStream || element.id >= file_->EntryCount()) return nullptr;
  if (file_->Entry(element.id).parent != id_) return nullptr;
  return file_->OpenStreamEntry(element.id);
}

// ---------------------------------------------------------------------------

int64_t Stream::Read(uint64_t pos, void* buf, size_t n) const {
  if (pos >= size_) return 0;
  n = size_t(std::min<uint64_t>(n, size_ - pos));
  if (n == 0) return 0;
  // With 5000 bytes declared and 4608 readable, 600 bytes from 4000 succeed and 700 fail as a
  // whole. Passing this test also means the loop below cannot run off the last extent.
  if (pos + n > readable_) return -1;
  auto it = std::upper_bound(extents_.begin(), extents_.end(), pos,
                             [](uint64_t v, const CompoundFile::Extent& e) { return v < e.logical; });
  --it;  // extents_[0].logical == 0 <= pos
  auto* out = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    // Only the first extent can be entered midway. Extents follow each other without gaps in the
    // stream, so after each take pos is the next one's start.
    const uint64_t inExtent = pos - it->logical;
    const size_t take = size_t(std::min<uint64_t>(n - done, it->length - inExtent));
    if (!file_->source_->ReadAt(it->offset + inExtent, out + done, take)) return -1;
    done += take;
    pos += take;
    ++it;
  }
  return int64_t(n);
}

}  // namespace vlx::cfb
