#include "storage/book_package.h"

#include <sys/statvfs.h>

#include <string>

#include "storage/cfb.h"

namespace vlx {

NoRoomForPackage::NoRoomForPackage(uint64_t needed, uint64_t available)
    : std::runtime_error("no room for " + std::to_string(needed) + " bytes, " + std::to_string(available) +
                         " free"),
      needed(needed),
      available(available) {}

PackageEntry::PackageEntry(const Payload& payload, const Payload::Entry& entry) : payload_(payload), entry_(entry) {
  std::string head;
  if (entry.stored) {
    const std::unique_ptr<cfb::Source> source = payload.StoredEntrySource(entry);
    if (!source) throw NotAPackage("its declared size does not fit the book");
    head.assign(cfb::kHeaderSize, '\0');
    if (entry.size >= cfb::kHeaderSize && !source->ReadAt(0, head.data(), head.size()))
      throw NotAPackage("too short for a compound file");
  } else {
    // Inflating the header alone: nothing past it is inflated before the
    // declared size has passed the header's checks.
    head = payload.ReadEntryHead(entry, cfb::kHeaderSize);
    if (head.size() < cfb::kHeaderSize) throw NotAPackage("too short for a compound file");
  }
  // A shorter entry fails HeaderFault on its size.
  const std::string fault = cfb::HeaderFault(head.data(), entry.size);
  if (!fault.empty()) throw NotAPackage(fault);
  // A stored entry's size is bounded by the book itself; a compressed one's
  // only by what its header can address.
  if (!entry.stored && entry.size > cfb::HeaderReach(head.data()))
    throw NotAPackage(std::to_string(entry.size) + " bytes declared, more than its compound-file header can address");
}

std::unique_ptr<cfb::Source> PackageEntry::InPlace() const {
  return entry_.stored ? payload_.StoredEntrySource(entry_) : nullptr;
}

void PackageEntry::CopyTo(int fd) const {
  struct statvfs vfs {};
  if (::fstatvfs(fd, &vfs) == 0) {
    const uint64_t available = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    if (available < entry_.size) throw NoRoomForPackage(entry_.size, available);
  }
  payload_.CopyEntryToFd(entry_, fd);
}

}  // namespace vlx
