#pragma once
// The book's package as a book carries it: the payload entry DATA/storage, a
// compound file. Books come from anyone, so the entry is checked before a
// byte of it is copied: a stored entry must lie inside the book file; a
// compressed one must begin with a compound file's header, and declare no
// more than that header can address. A copy needs room for the declared size
// on its file system and never goes past it. The reader and vlxbook read the
// package only through here.
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "storage/payload.h"

namespace vlx {

// The entry is no package: what() says why, as "not a compound file" or
// "N bytes declared, more than its compound-file header can address".
class NotAPackage : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The file system a package is copied to has less room than it declares.
class NoRoomForPackage : public std::runtime_error {
public:
  NoRoomForPackage(uint64_t needed, uint64_t available);
  uint64_t needed, available;
};

class PackageEntry {
public:
  // Checks the entry; NotAPackage when it fails a check.
  PackageEntry(const Payload& payload, const Payload::Entry& entry);

  // A stored entry, read where it lies; null for a compressed one.
  std::unique_ptr<cfb::Source> InPlace() const;
  // Writes the entry into fd, an empty file: NoRoomForPackage before a byte is
  // written when fd's file system lacks room for it; WriteFailed; or
  // std::runtime_error when its bytes are damaged (longer or shorter than
  // declared). What was written stays for the caller to remove.
  void CopyTo(int fd) const;

private:
  const Payload& payload_;
  Payload::Entry entry_;
};

}  // namespace vlx
