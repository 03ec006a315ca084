#pragma once
// Access to the book package, a compound file (MS-CFB): a root, folders
// (storages) on the way to a stream, and the stream itself as a byte stream.
// Built on the project's own reader (storage/cfb.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vlx {

namespace cfb {
class Storage;
class Stream;
}  // namespace cfb

// The components of a path inside a package.
using TRyPath = std::vector<std::u16string>;

// Storage mode bits, with their platform values.
constexpr uint32_t STGM_READ = 0x00;
constexpr uint32_t STGM_READWRITE = 0x02;
constexpr uint32_t STGM_SHARE_EXCLUSIVE = 0x10;
constexpr uint32_t STGM_SHARE_DENY_WRITE = 0x20;
constexpr uint32_t STGM_SHARE_DENY_NONE = 0x40;

// Element types of a STATSTG record.
constexpr uint32_t STGTY_STORAGE = 1;
constexpr uint32_t STGTY_STREAM = 2;
constexpr uint32_t STGTY_ROOT = 5;

// What an enumeration tells about one element.
struct STATSTG {
  std::u16string pwcsName;
  uint32_t type = 0;    // STGTY_*
  uint64_t cbSize = 0;  // bytes of a stream; 0 for a storage
};

class TRyCustomStg {
public:
  TRyCustomStg() = default;
  TRyCustomStg(const TRyCustomStg&) = delete;
  TRyCustomStg& operator=(const TRyCustomStg&) = delete;
  virtual ~TRyCustomStg();

  std::u16string StgName;
  // Empty when opening failed.
  std::shared_ptr<cfb::Storage> Storage;
};

class TRyStgFile;
class TRyStgFolder;

// The root of an opened package file. While it (or a stream opened from it)
// exists, an exclusive or deny-write mode keeps an advisory lock on the file,
// so a second TRyStorage on it fails to open (where the file system has
// locks at all: without them it opens unlocked). STGM_READ opens read-only.
class TRyStorage : public TRyCustomStg {
public:
  explicit TRyStorage(const std::string& fileName,
                      uint32_t mode = STGM_SHARE_EXCLUSIVE | STGM_READWRITE);

  // A stream by backslash-separated path, positioned at its start; null when
  // any component is missing or of the wrong kind.
  std::unique_ptr<TRyStgFile> OpenFile(const std::u16string& path);

  // Walks the first count components of path as storages. True with the
  // innermost folder (null when count is 0); false with null on failure.
  bool OpenFolder(const TRyPath& path, size_t count, std::unique_ptr<TRyStgFolder>& folder);
};

// One storage inside the package. Owns the chain of folders above it, up to
// but not including the root.
class TRyStgFolder : public TRyCustomStg {
public:
  TRyStgFolder(std::u16string name, std::shared_ptr<cfb::Storage> storage,
               TRyCustomStg* parent, std::unique_ptr<TRyStgFolder> ownedParent);
  ~TRyStgFolder() override;

  // The object one level up: a folder, or the root (never owned).
  TRyCustomStg* ParentStg = nullptr;

private:
  std::unique_ptr<TRyStgFolder> ownedParent_;
};

// An opened stream as a byte stream. Owns its chain of folders; safe to
// destroy after the root it came from.
class TRyStgFile {
public:
  enum SeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

  TRyStgFile(std::shared_ptr<cfb::Stream> stream, std::unique_ptr<TRyStgFolder> folder);
  TRyStgFile(const TRyStgFile&) = delete;
  TRyStgFile& operator=(const TRyStgFile&) = delete;
  virtual ~TRyStgFile();

  // Up to count bytes from the position; fewer only at the end of the stream.
  // Raises std::runtime_error when the stream's data cannot be read (a
  // damaged package).
  int32_t Read(void* buffer, int32_t count);
  // New position; clamped to 0 below, may go past the end (reads give 0).
  int64_t Seek(int64_t offset, int origin = soFromBeginning);
  int64_t Size() const;
  int64_t Position() const { return position_; }

  // The innermost folder on the stream's path; null for a stream of the root.
  std::unique_ptr<TRyStgFolder> Folder;

private:
  std::shared_ptr<cfb::Stream> stream_;
  int64_t position_ = 0;
};

// Components between backslashes; empty ones are dropped.
TRyPath SplitPath(const std::u16string& path);

// Every element directly inside the storage, in directory order; empty for a
// null storage.
std::vector<STATSTG> EnumElements(const std::shared_ptr<cfb::Storage>& storage);

// Whether an element of that name (letter case ignored) lies directly in the
// storage; its record in stat when it does.
bool FindElement(const std::shared_ptr<cfb::Storage>& storage, const std::u16string& name,
                 STATSTG& stat);

// The sub-storage of that name, or null.
std::shared_ptr<cfb::Storage> OpenSubStorage(const std::u16string& name,
                                             const std::shared_ptr<cfb::Storage>& storage);

// Creates the file at path (replacing a file there, never following a
// symbolic link, mode 0600) and writes the stream's Size() bytes from its
// current position into it. Raises std::runtime_error naming the path when the
// file cannot be written or the stream cannot be read to its end; the partial
// file is removed then.
void CopyStreamToFile(TRyStgFile& file, const std::string& path);

// Opens the package file, copies the stream of that name at its root into
// the file at path as above, and releases the package; false, with nothing
// written, when the package has no such stream.
bool CopyPackageStream(const std::string& package, std::u16string_view stream, const std::string& path);

}  // namespace vlx
