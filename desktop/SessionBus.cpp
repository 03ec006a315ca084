#include "desktop/SessionBus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vlx {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// As a spawn searching PATH finds it: an empty entry is the current folder.
bool ProgramOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  // GLib then searches a default path of its own: left to it.
  if (!path) return true;
  std::string entries(path);
  size_t start = 0;
  while (true) {
    const size_t end = entries.find(':', start);
    std::string dir = entries.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = ".";
    const std::string file = dir + "/" + name;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace

bool SessionBusMayBeThere() {
  // Even an empty address is GIO's to try.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Without the variable GLib uses a folder of its own: left to it.
  if (!runtime || !*runtime) return true;
  if (Exists(std::string(runtime) + "/bus")) return true;
  return std::getenv("DISPLAY") && ProgramOnPath("dbus-launch");
}

}  // namespace vlx
