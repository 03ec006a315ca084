#pragma once
// The book payload: the resources a book carries, appended to the reader's
// executable as a ZIP archive. Entries are named TYPE/NAME; lookups ignore
// ASCII letter case, as the platform's resource lookup does.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vlx {

namespace cfb {
class Source;
}

// Writing into a file descriptor failed; error is the errno.
class WriteFailed : public std::runtime_error {
public:
  explicit WriteFailed(int error);
  int error;
};

// "Resource NAME not found", the platform's own wording.
class ResourceNotFound : public std::runtime_error {
public:
  explicit ResourceNotFound(std::string_view name);
};

class Payload {
public:
  // The most a resource read whole may declare: a page, a picture or the
  // advert block. A novel in one page is a few MB; a larger entry is refused
  // before a byte of it is read.
  static constexpr uint64_t kMaxResourceSize = uint64_t(64) << 20;

  // Opens the payload appended to the file at path; IsOpen() is false when the
  // file carries none (or a damaged one), and every lookup then fails.
  explicit Payload(const std::string& path);
  ~Payload();
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;

  // The running program's own payload, opened on first use, from any
  // thread.
  static Payload& Self();
  // Whether the file carries no archive at all, found without opening one
  // (nor the library that reads it).
  static bool CarriesNoneAt(const std::string& path);
  // Makes Self() read the payload of another file (tests, tools, and a
  // reader started from a standalone book's runtime).
  static void UseForSelf(const std::string& path);
  // The file Self() reads: the book, as the reader started it.
  static std::string SelfFile();

  bool IsOpen() const;
  const std::string& Error() const;  // why it is not open
  // The file has no archive appended at all (the reader alone), as opposed
  // to a damaged one.
  bool CarriesNone() const;
  // Offset of the archive inside the file (the reader's own size).
  uint64_t ArchiveOffset() const;

  bool Contains(std::string_view type, std::string_view name) const;
  // The whole resource. Raises ResourceNotFound when it is missing, and
  // std::runtime_error when it declares more than kMaxResourceSize or cannot
  // be read as declared.
  std::string Read(std::string_view type, std::string_view name) const;
  // Streams the resource into an open file descriptor, in chunks, with the
  // checks of Read. Raises WriteFailed when a write fails.
  void CopyToFd(std::string_view type, std::string_view name, int fd) const;

  struct Entry {
    std::string type, name;
    uint64_t size;        // declared, uncompressed
    uint64_t index = 0;   // in the archive
    bool stored = false;  // kept without compression
  };
  // Every entry named TYPE/NAME, in archive order; names that differ only in
  // letter case are separate entries (lookups by name find the first).
  std::vector<Entry> List() const;
  // The entry a lookup by type and name finds.
  std::optional<Entry> Find(std::string_view type, std::string_view name) const;

  // The entry itself, one of List(), whatever its name.
  // Writes it into fd, never more than its declared size, with no limit on
  // that size but the book's own for a stored entry. Raises WriteFailed, or
  // std::runtime_error when its bytes are not what it declares.
  void CopyEntryToFd(const Entry& entry, int fd) const;
  // Up to n of its first bytes, inflating no more than needed.
  std::string ReadEntryHead(const Entry& entry, size_t n) const;
  // Random access to an entry kept without compression, read in place; null
  // for a compressed entry or one that does not fit in the file. Valid while
  // the payload lives.
  std::unique_ptr<cfb::Source> StoredEntrySource(const Entry& entry) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The running program's file as the file system's bytes (from
// /proc/self/exe), whatever they are; for a file replaced since the start,
// the path the new one has. Empty when it cannot be told.
std::string SelfExecutablePath();

// Writes the resource to a new file at path (replacing a file, never following
// a symbolic link); true. Raises ResourceNotFound, or std::runtime_error naming
// the path and the cause when the file cannot be written (a partial file is
// removed), or the resource's fault as Read does.
bool ExtractResource(std::string_view type, std::string_view name, const std::string& path);

// The book's package (DATA/storage) written to a new file at path as
// ExtractResource writes a resource, through the checks of PackageEntry
// (book_package.h): a package that fails them, or that the file system has no
// room for, is refused before a byte is written.
void ExtractPackage(const std::string& path);

// Creates every directory along path; false at the first one that cannot be
// created, with its errno in *error.
bool ForceDirs(const std::string& path, int* error = nullptr);

}  // namespace vlx
