// Feeds arbitrary bytes to the book payload reader as if they were a book.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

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
      }
      (void)payload.Contains("DATA", "storage");
    }
  }
  ::close(fd);
  return 0;
}
