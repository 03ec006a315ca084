#pragma once
// A reader of compound files (MS-CFB, versions 3 and 4).
//
// Everything a file declares is checked against the file's own size before it
// is used: counts are capped, chains are walked with a visited mark and a
// fixed number of steps, the directory tree is walked with an explicit stack.
// A damaged file either fails to open or gives streams whose reads fail.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vlx::cfb {

enum EntryType : uint8_t { kEmpty = 0, kStorage = 1, kStream = 2, kRoot = 5 };

constexpr uint32_t kNoStream = 0xFFFFFFFFu;

// The first bytes of every compound file.
inline constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The format's own name order: shorter first, then code units upper-cased.
int CompareNames(std::u16string_view a, std::u16string_view b);
bool SameName(std::u16string_view a, std::u16string_view b);
char16_t UpperCase(char16_t c);

// The header's own checks, before anything else is read: why the first
// kHeaderSize bytes of a file of fileSize bytes are not the header of a
// compound file this reader opens, or "" when they are.
constexpr size_t kHeaderSize = 512;
std::string HeaderFault(const void* header, uint64_t fileSize);
// The most bytes a file with this header can hold: what its FAT addresses.
uint64_t HeaderReach(const void* header);

struct Element {
  std::u16string name;
  uint8_t type = kEmpty;  // kStorage or kStream (kRoot for the root itself)
  uint64_t size = 0;      // stream bytes; 0 for storages
  uint32_t id = kNoStream;
};

// Where the bytes come from: a file descriptor (owned) or a memory buffer.
class Source {
public:
  virtual ~Source() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly n bytes at off; false when they are not all there.
  virtual bool ReadAt(uint64_t off, void* buf, size_t n) const = 0;
};

std::unique_ptr<Source> FdSource(int fd);  // takes ownership of fd
std::unique_ptr<Source> MemorySource(std::string bytes);

class Stream;
class Storage;

class CompoundFile : public std::enable_shared_from_this<CompoundFile> {
public:
  // Null when the bytes are not a readable compound file; why in error.
  static std::shared_ptr<CompoundFile> Open(std::unique_ptr<Source> source,
                                            std::string* error = nullptr);
  ~CompoundFile();

  int Version() const { return version_; }
  uint32_t SectorSize() const { return sectorSize_; }

  std::shared_ptr<Storage> Root();

  // Internals shared with Storage and Stream.
  struct DirEntry {
    std::u16string name;
    uint8_t type = kEmpty;
    bool usable = false;
    uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    uint32_t start = 0;
    uint64_t size = 0;
    uint32_t parent = kNoStream;  // the storage that lists it
  };
  const DirEntry& Entry(uint32_t id) const { return dir_[id]; }
  size_t EntryCount() const { return dir_.size(); }
  const std::vector<uint32_t>& Children(uint32_t storageId) const;
  // The child of that name (letter case ignored), first in directory order;
  // kNoStream when there is none.
  uint32_t FindChild(uint32_t storageId, std::u16string_view name) const;
  std::shared_ptr<Stream> OpenStreamEntry(uint32_t id);

private:
  CompoundFile() = default;
  bool Load(std::string* error);
  bool LoadFat(const std::vector<uint8_t>& header, std::string* error);
  bool LoadDirectory(uint32_t first, std::string* error);
  void LoadMini(uint32_t firstMiniFat, uint32_t miniFatCount);
  void BuildChildren();
  // Follows a FAT chain from start for at most maxSteps sectors, each in range
  // and not seen before; the sectors reached (the chain may end early).
  std::vector<uint32_t> Chain(uint32_t start, uint64_t maxSteps) const;
  bool SectorInFile(uint32_t sector) const;
  uint64_t SectorOffset(uint32_t sector) const {
    return (uint64_t(sector) + 1) << shift_;
  }

  friend class Stream;
  std::unique_ptr<Source> source_;
  int version_ = 0;
  unsigned shift_ = 9;
  uint32_t sectorSize_ = 512;
  uint64_t fileSectors_ = 0;  // sectors that begin inside the file
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> miniFat_;
  std::vector<DirEntry> dir_;
  std::vector<std::vector<uint32_t>> children_;  // per entry, in tree order
  std::vector<std::vector<uint32_t>> byName_;    // the same, sorted by name
  // The root's mini stream, as file extents (precomputed once).
  struct Extent {
    uint64_t logical;  // offset inside the stream
    uint64_t offset;   // offset inside the file
    uint64_t length;
  };
  std::vector<Extent> miniExtents_;
  uint64_t rootSize_ = 0;
  uint64_t miniStreamBytes_ = 0;
  uint32_t miniSectors_ = 0;  // usable mini sectors
};

// A storage: the root or a storage entry.
class Storage {
public:
  Storage(std::shared_ptr<CompoundFile> file, uint32_t id) : file_(std::move(file)), id_(id) {}
  const std::shared_ptr<CompoundFile>& File() const { return file_; }
  uint32_t Id() const { return id_; }
  std::u16string Name() const;

  // Elements directly inside, in directory (tree) order.
  std::vector<Element> Elements() const;
  // The format's own lookup (letter case ignored); null when absent or of
  // another kind.
  std::shared_ptr<Storage> OpenStorage(std::u16string_view name) const;
  std::shared_ptr<Stream> OpenStream(std::u16string_view name) const;
  // The id of the element those two find, without opening it; kNoStream
  // when it is absent or of another kind.
  uint32_t Find(std::u16string_view name, uint8_t type) const;
  // The element itself, one of Elements(), whatever its name (two elements
  // may share a name in a damaged file); null when it is not of that kind or
  // not in this storage.
  std::shared_ptr<Storage> OpenStorage(const Element& element) const;
  std::shared_ptr<Stream> OpenStream(const Element& element) const;

private:
  std::shared_ptr<CompoundFile> file_;
  uint32_t id_;
};

// A stream, read at any position. Keeps its file open.
class Stream {
public:
  uint64_t Size() const { return size_; }
  // Bytes readable before the chain breaks (== Size() for a sound stream).
  uint64_t ReadableSize() const { return readable_; }
  // Reads min(n, Size() - pos) bytes at pos; the count, or -1 when any of
  // them cannot be read (chain shorter than the size, file cut short).
  int64_t Read(uint64_t pos, void* buf, size_t n) const;

private:
  friend class CompoundFile;
  Stream() = default;
  std::shared_ptr<CompoundFile> file_;
  uint64_t size_ = 0;
  uint64_t readable_ = 0;
  std::vector<CompoundFile::Extent> extents_;
};

}  // namespace vlx::cfb
