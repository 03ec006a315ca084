#include "storage/LateLibrary.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace vlx::storage {

void* LateSymbol(const char* soname, const char* name, std::string* why) {
  static std::mutex mutex;
  static std::map<std::string, void*> opened;
  std::lock_guard<std::mutex> lock(mutex);
  void*& handle = opened[soname];
  // Local: what the library defines stays out of everyone else's lookups.
  if (!handle) handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (why) *why = ::dlerror();
    return nullptr;
  }
  ::dlerror();
  void* symbol = ::dlsym(handle, name);
  if (!symbol && why) {
    const char* error = ::dlerror();
    *why = error ? error : std::string(name) + ": not found in " + soname;
  }
  return symbol;
}

}  // namespace vlx::storage
