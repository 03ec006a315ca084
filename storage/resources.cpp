/*
 * Copies resources out of Payload::Self() into files, and creates directory paths. Both extracting
 * functions look the resource up before they call WriteNewFile, so a missing one neither creates a
 * file nor empties an existing one. WriteNewFile turns write failures into messages that name the
 * path and leaves no partial file behind.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "book/Messages.h"
#include "storage/book_package.h"
#include "storage/payload.h"

namespace vlx {

namespace {

// Creates the file at path (replacing a file, never through a link planted at
// that name) and lets write fill it; whatever write raises removes the file.
template <class Write>
void WriteNewFile(const std::string& path, Write&& write) {
  // O_NOFOLLOW guards only the last part of the path; links in its directories are still followed.
  // The mode 0600 applies to a file created here, while a replaced file keeps its own.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(FileErrorMessage("Cannot create file", path, errno));
  auto discard = [&] {
    ::close(fd);
    ::unlink(path.c_str());
  };
  try {
    write(fd);
  } catch (const WriteFailed& e) {
    discard();
    throw std::runtime_error(FileErrorMessage("Cannot write file", path, e.error));
  } catch (const NoRoomForPackage& e) {
    discard();
    throw std::runtime_error(FileErrorMessage("Cannot write file", path,
                                              SystemErrorText(ENOSPC) + " (the package needs " +
                                                  std::to_string(e.needed) + " bytes, " +
                                                  std::to_string(e.available) + " are free)"));
  } catch (...) {
    discard();
    throw;
  }
  // Closing can report a write error that was delayed until then, so a failure here also removes
  // the file. errno is saved first because unlink may change it.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    throw std::runtime_error(FileErrorMessage("Cannot write file", path, error));
  }
}

}  // namespace

bool ExtractResource(std::string_view type, std::string_view name, const std::string& path) {
  const Payload& payload = Payload::Self();
  if (!payload.Contains(type, name)) throw ResourceNotFound(name);
  WriteNewFile(path, [&](int fd) { payload.CopyToFd(type, name, fd); });
  return true;
}

void ExtractPackage(const std::string& path) {
  const Payload& payload = Payload::Self();
  const std::optional<Payload::Entry> entry = payload.Find("DATA", "storage");
  if (!entry) throw ResourceNotFound("storage");
  // Built before the output file is opened, so that a resource that is no package leaves the
  // target untouched. The optional lets the object outlive the try block.
  std::optional<PackageEntry> package;
  try {
    package.emplace(payload, *entry);
  } catch (const NotAPackage& e) {
    throw std::runtime_error(std::string("Resource storage is not a book package (") + e.what() + ")");
  }
  WriteNewFile(path, [&](int fd) { package->CopyTo(fd); });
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
    // Acts at each slash: "a/b/" handles "a/" and then "a/b/". The root alone is skipped.
    if (c != '/' || prefix == "/") continue;
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // EEXIST is not yet a failure, as another process may have made the directory since the check
    // above. The second stat then tells a directory from some other file of that name.
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno);
    if (::stat(prefix.c_str(), &st) != 0) return fail(errno);
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  }
  return true;
}

}  // namespace vlx
