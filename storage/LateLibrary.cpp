#include "storage/LateLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace vlx::storage {

namespace {

// The library opened under `key` (by open, at the first ask, kept), and its
// symbol `name`.
template <class Open>
void* SymbolOf(const std::string& key, const char* library, Open open, const char* name, std::string* why) {
  static std::mutex mutex;
  static std::map<std::string, void*> opened;
  std::lock_guard<std::mutex> lock(mutex);
  void*& handle = opened[key];
  std::string failure;
  if (!handle) handle = open(failure);
  if (!handle) {
    if (why) *why = failure;
    return nullptr;
  }
  ::dlerror();
  void* symbol = ::dlsym(handle, name);
  if (!symbol && why) {
    const char* error = ::dlerror();
    *why = error ? error : std::string(name) + ": not found in " + library;
  }
  return symbol;
}

bool WriteAll(int fd, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

// Writes the bytes into fd and opens them as path. itself: the failure was
// the file's own (not written, not mapped, no library), which another file
// need not share; a missing need would be missing from any.
void* WriteAndOpen(int fd, const std::string& path, const unsigned char* bytes, size_t size, std::string& why,
                   bool& itself) {
  itself = true;
  if (!WriteAll(fd, bytes, size)) {
    why = path + ": " + std::strerror(errno);
    return nullptr;
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    why = ::dlerror();
    itself = why.rfind(path + ":", 0) == 0;
  }
  return handle;
}

// From a memory file; where the system lets no such file be mapped to run
// (memfd_noexec) or has no /proc, from a file of our own in a temporary
// folder, gone from it once open.
void* OpenFromBytes(const char* name, const unsigned char* bytes, size_t size, std::string& why) {
  // Asked for as executable where the kernel knows the flag (6.3 on);
  // older ones refuse it.
  constexpr unsigned kMfdExec = 0x0010U;
  int memory = ::memfd_create(name, MFD_CLOEXEC | kMfdExec);
  if (memory < 0 && errno == EINVAL) memory = ::memfd_create(name, MFD_CLOEXEC);
  bool itself = true;
  if (memory >= 0) {
    void* handle = WriteAndOpen(memory, "/proc/self/fd/" + std::to_string(memory), bytes, size, why, itself);
    // An open library's memory file stays open: the dynamic linker knows
    // libraries by the name they were opened under, and a later one opened
    // under the same descriptor's number would be taken for this one.
    if (handle) return handle;
    ::close(memory);
  } else {
    why = std::string("memfd_create: ") + std::strerror(errno);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* tmp = std::getenv("TMPDIR");
  for (const char* dir : {runtime, tmp, "/tmp"}) {
    if (!itself) return nullptr;
    if (!dir || !*dir) continue;
    std::string path = std::string(dir) + "/." + name + "-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) continue;
    std::string failure;
    void* handle = WriteAndOpen(fd, path, bytes, size, failure, itself);
    ::close(fd);
    ::unlink(path.c_str());
    if (handle) return handle;
    why += "; " + failure;
  }
  return nullptr;
}

}  // namespace

void* LateSymbol(const char* soname, const char* name, std::string* why) {
  return SymbolOf(
      soname, soname,
      [soname](std::string& failure) {
        // Local: what the library defines stays out of everyone else's lookups.
        void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) failure = ::dlerror();
        return handle;
      },
      name, why);
}

void* CarriedSymbol(const char* name, const unsigned char* bytes, size_t size, const char* symbol, std::string* why) {
  return SymbolOf(
      std::string("carried:") + name, name,
      [&](std::string& failure) { return OpenFromBytes(name, bytes, size, failure); }, symbol, why);
}

}  // namespace vlx::storage
