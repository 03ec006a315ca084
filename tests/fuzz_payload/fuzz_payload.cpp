// Feeds arbitrary bytes to the book payload reader as if they were a book.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "storage/book_package.h"
#include "storage/cfb.h"
#include "storage/payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = ::memfd_create("book", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  {
    vlx::Payload payload("/proc/self/fd/" + std::to_string(fd));
    if (payload.IsOpen()) {
      for (const auto& e : payload.List()) {
        try {
          (void)payload.Read(e.type, e.name);
        } catch (const std::exception&) {
        }
        // By the entry itself, as vlxbook and the reader read a package: its
        // checks, its head, and a stored entry in place.
        try {
          vlx::PackageEntry checked(payload, e);
        } catch (const std::exception&) {
        }
        (void)payload.ReadEntryHead(e, vlx::cfb::kHeaderSize);
        if (auto source = payload.StoredEntrySource(e))
          if (auto file = vlx::cfb::CompoundFile::Open(std::move(source)))
            for (const auto& element : file->Root()->Elements())
              if (auto stream = file->Root()->OpenStream(element)) {
                char buf[64];
                (void)stream->Read(0, buf, sizeof buf);
              }
      }
      (void)payload.Contains("DATA", "storage");
    }
  }
  ::close(fd);
  return 0;
}
