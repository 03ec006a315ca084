// Loaded with LD_PRELOAD: flock fails as it does on a file system without
// locks. VLX_FLOCK_ERRNO names the error (ENOLCK unless told), read at every
// call so a test can change it as it goes.
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int flock(int, int) {
  const char* name = std::getenv("VLX_FLOCK_ERRNO");
  int error = ENOLCK;
  if (name && std::strcmp(name, "EINVAL") == 0) error = EINVAL;
  if (name && std::strcmp(name, "EOPNOTSUPP") == 0) error = EOPNOTSUPP;
  if (name && std::strcmp(name, "EIO") == 0) error = EIO;
  errno = error;
  return -1;
}
