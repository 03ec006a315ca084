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

// "Resource NAME not found", the platform's own wording.
class ResourceNotFound : public std::runtime_error {
public:
  explicit ResourceNotFound(std::string_view name);
};

class Payload {
public:
  // Opens the payload appended to the file at path; IsOpen() is false when the
  // file carries none (or a damaged one), and every lookup then fails.
  explicit Payload(const std::string& path);
  ~Payload();
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;

  // The running program's own payload, opened on first use.
  static Payload& Self();
  // Makes Self() read the payload of another file (tests, tools, and a
  // reader started from a standalone book's runtime).
  static void UseForSelf(const std::string& path);
  // The file Self() reads: the book, as the reader started it.
  static std::string SelfFile();

  bool IsOpen() const;
  const std::string& Error() const;  // why it is not open
  // Offset of the archive inside the file (the reader's own size).
  uint64_t ArchiveOffset() const;

  bool Contains(std::string_view type, std::string_view name) const;
  // The whole resource; ResourceNotFound when missing or unreadable.
  std::string Read(std::string_view type, std::string_view name) const;
  // Streams the resource into an open file descriptor, in chunks.
  void CopyToFd(std::string_view type, std::string_view name, int fd) const;

  struct Entry {
    std::string type, name;
    uint64_t size;
  };
  std::vector<Entry> List() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes the resource to a new file at path (replacing a file, never following
// a symbolic link); true. Raises ResourceNotFound, or std::runtime_error naming
// the path when the file cannot be written.
bool ExtractResource(std::string_view type, std::string_view name, const std::string& path);

// Creates every directory along path; false at the first one that cannot be
// created.
bool ForceDirs(const std::string& path);

}  // namespace vlx
