#include "companions/NotesFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "book/BookId.h"
#include "book/Registry.h"
#include "book/cp1251.h"

namespace vlx {
namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
  throw std::runtime_error(std::string(what) + " \"" + path + "\". " + std::strerror(error));
}

// Closes on every way out.
class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; false (errno set) when the close reports an error.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a save replaces: a link is followed to its file, so the link stays.
std::string SaveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return resolved;
  // A dangling link: its target is where the file is to be.
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
  target.resize(static_cast<size_t>(n));
  return target[0] == '/' ? target : DirectoryOf(path) + "/" + target;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string DefaultNotesPath(const std::string& windowsDir, std::string_view bookId) {
  return windowsDir + "/" + Cp1251ToUtf8(SafeBookIdName(bookId)) + ".txt";
}

std::string TextBoxText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      text += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      text += c;
    }
  }
  return text;
}

std::string NotesFileBytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      bytes += "\r\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      bytes += c;
    }
  }
  return bytes;
}

std::string LinesToAppend(std::string_view text, std::string_view lines) {
  // A memo adds a line after the last one it counts; a final empty line is
  // not counted, so the new line takes its place.
  if (text.empty()) return std::string(lines) + "\n";
  if (text.back() == '\n') return std::string(lines) + "\n";
  return "\n" + std::string(lines);
}

NotesFilePlan PlanNotesFile(const std::string& stored, const std::string& defaultPath,
                            bool storedFileExists, bool defaultFileExists) {
  NotesFilePlan plan;
  if (!stored.empty()) {
    plan.notesPath = stored;
    if (storedFileExists) {
      plan.loadNotes = true;
    } else {
      // The first save makes the file at the stored path.
      plan.createEmptyDefault = !defaultFileExists;
      plan.clearNotes = true;
    }
    return plan;
  }
  plan.notesPath = defaultPath;
  plan.storeDefaultPath = true;
  if (defaultFileExists)
    plan.loadNotes = true;
  else
    plan.createEmptyDefault = true;
  return plan;
}

std::optional<std::string> RunNotesFileStep(Registry& registry, const std::string& bookIdGroup,
                                            const std::string& windowsDir, std::string& notesPath) {
  const std::string stored = registry.ReadFilePath(bookIdGroup, kMemofileKey);
  const std::string defaultPath = DefaultNotesPath(windowsDir, bookIdGroup);
  const NotesFilePlan plan =
      PlanNotesFile(stored, defaultPath, !stored.empty() && RegularFileExists(stored),
                    RegularFileExists(defaultPath));
  // A stored path is the run's at once; the default path only once its file is there.
  if (!stored.empty()) notesPath = plan.notesPath;
  if (plan.storeDefaultPath) registry.WriteFilePath(bookIdGroup, kMemofileKey, defaultPath);
  if (plan.createEmptyDefault) CreateEmptyFile(defaultPath);
  notesPath = plan.notesPath;
  if (plan.loadNotes) return TextBoxText(ReadWholeFile(plan.notesPath));
  if (plan.clearNotes) return std::string();
  return std::nullopt;
}

bool RegularFileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ReadWholeFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) Fail("Cannot open file", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail("Cannot open file", path, errno);
  if (!S_ISREG(st.st_mode)) Fail("Cannot open file", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file grew
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read file", path, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void CreateEmptyFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
  if (fd.get() < 0 || !fd.Close()) Fail("Cannot create file", path, errno);
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  if (path.empty()) Fail("Cannot create file", path, ENOENT);
  const std::string target = SaveTarget(path);
  const std::string dir = DirectoryOf(target);
  // Hidden, beside the file (a rename never crosses file systems), and short
  // enough to be a name even when the file's own name is at the limit.
  std::string temp = dir + "/." + NameOf(target).substr(0, 200) + ".XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) Fail("Cannot create file", path, errno);
  auto fail = [&](int error) {
    ::unlink(temp.c_str());
    Fail("Cannot write file", path, error);
  };
  struct stat st {};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
  if (::fchmod(fd.get(), mode) != 0) fail(errno);
  if (!WriteAll(fd.get(), bytes)) fail(errno);
  if (::fsync(fd.get()) != 0) fail(errno);
  if (!fd.Close()) fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) fail(errno);
  // The rename itself reaches the disk with the folder.
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

std::string WriteNewFile(const std::string& dir, const std::string& stem, const std::string& ext,
                         std::string_view bytes) {
  for (int n = 1;; ++n) {
    const std::string path = dir + "/" + stem + (n == 1 ? std::string() : std::to_string(n)) + ext;
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.get() < 0) {
      if (errno == EEXIST && n < 10000) continue;
      Fail("Cannot create file", path, errno);
    }
    if (!WriteAll(fd.get(), bytes) || !fd.Close()) {
      const int error = errno;
      ::unlink(path.c_str());
      Fail("Cannot write file", path, error);
    }
    return path;
  }
}

}  // namespace vlx
