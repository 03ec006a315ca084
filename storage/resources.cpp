#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "book/Messages.h"
#include "storage/payload.h"

namespace vlx {

bool ExtractResource(std::string_view type, std::string_view name, const std::string& path) {
  const Payload& payload = Payload::Self();
  if (!payload.Contains(type, name)) throw ResourceNotFound(name);
  // Never through a link planted at that name.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(FileErrorMessage("Cannot create file", path, errno));
  try {
    payload.CopyToFd(type, name, fd);
  } catch (const WriteFailed& e) {
    ::close(fd);
    ::unlink(path.c_str());
    throw std::runtime_error(FileErrorMessage("Cannot write file", path, e.error));
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    throw std::runtime_error(FileErrorMessage("Cannot write file", path, error));
  }
  return true;
}

bool ForceDirs(const std::string& path, int* error) {
  auto fail = [&](int why) {
    if (error) *error = why;
    return false;
  };
  std::string p = path;
  while (!p.empty() && p.back() == '/') p.pop_back();
  if (p.empty()) return fail(ENOENT);
  p += '/';
  std::string prefix;
  prefix.reserve(p.size());
  for (char c : p) {
    prefix += c;
    if (c != '/' || prefix == "/") continue;
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno);
    if (::stat(prefix.c_str(), &st) != 0) return fail(errno);
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  }
  return true;
}

}  // namespace vlx
