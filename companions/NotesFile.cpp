#include "companions/NotesFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "book/BookId.h"
#include "book/Messages.h"
#include "book/Registry.h"
#include "book/cp1251.h"

namespace vlx {
namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
  throw std::runtime_error(FileErrorMessage(what, path, error));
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
  return target[0] == '/' ? target : FolderOf(path) + "/" + target;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string BookFileStem(std::string_view bookId) { return Cp1251ToUtf8(SafeBookIdName(bookId)); }

std::string DefaultNotesPath(const std::string& windowsDir, std::string_view bookId) {
  return windowsDir + "/" + BookFileStem(bookId) + ".txt";
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Both run over notes of many megabytes: written in place, no appends.
std::string TextBoxText(std::string_view bytes) {
  std::string text(bytes.size(), '\0');
  char* o = text.data();
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char c = *p++;
    if (c == '\r') {
      *o++ = '\n';
      if (p < end && *p == '\n') ++p;
    } else {
      *o++ = c;
    }
  }
  text.resize(static_cast<size_t>(o - text.data()));
  return text;
}

std::string NotesFileBytes(std::string_view text) {
  const size_t breaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n') +
                                            std::count(text.begin(), text.end(), '\r'));
  std::string bytes(text.size() + breaks, '\0');
  char* o = bytes.data();
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char c = *p++;
    if (c == '\r' || c == '\n') {
      *o++ = '\r';
      *o++ = '\n';
      if (c == '\r' && p < end && *p == '\n') ++p;
    } else {
      *o++ = c;
    }
  }
  bytes.resize(static_cast<size_t>(o - bytes.data()));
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

NotesText RunNotesFileStep(Registry& registry, const std::string& bookIdGroup,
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
  if (plan.loadNotes) return NotesText::Load;
  return plan.clearNotes ? NotesText::Clear : NotesText::Keep;
}

bool RegularFileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

NotesReader::NotesReader(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)), size_(0) {
  if (fd_ < 0) Fail("Cannot open file", path, errno);
  struct stat st {};
  int error = 0;
  if (::fstat(fd_, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (error) {
    ::close(fd_);
    Fail("Cannot open file", path, error);
  }
  size_ = static_cast<size_t>(st.st_size);
}

NotesReader::~NotesReader() { ::close(fd_); }

size_t NotesReader::Read(char16_t* out) {
  static const auto table = [] {
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = Cp1251ToUnicode(static_cast<unsigned char>(b));
    return t;
  }();
  char buffer[1 << 16];
  char16_t* o = out;
  size_t left = size_;
  bool afterCr = false;  // a CR ended the last piece: an LF after it is the same break
  while (left > 0) {
    const ssize_t n = ::read(fd_, buffer, std::min(left, sizeof buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read file", path_, errno);
    }
    if (n == 0) break;  // the file shrank
    left -= static_cast<size_t>(n);
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(buffer[i]);
      if (c == '\n' && afterCr) {
        afterCr = false;
        continue;
      }
      afterCr = c == '\r';
      *o++ = afterCr ? u'\n' : table[c];
    }
  }
  return static_cast<size_t>(o - out);
}

std::u16string LoadNotes(const std::string& path) {
  NotesReader reader(path);
  std::u16string text(reader.MaxLength(), u'\0');
  text.resize(reader.Read(text.data()));
  return text;
}

const std::vector<unsigned char>& NotesByteTable() {
  // The codec's table read backwards.
  static const auto bytes = [] {
    std::vector<unsigned char> t(0x2200, 0);
    for (int b = 1; b <= 0xFF; ++b) {
      const char16_t u = Cp1251ToUnicode(static_cast<unsigned char>(b));
      if (u < t.size() && u != 0xFFFD && u != u'\r' && u != u'\n') t[u] = static_cast<unsigned char>(b);
    }
    return t;
  }();
  return bytes;
}

void SaveNotes(const std::string& path, std::u16string_view text) {
  // One pass from the window's text to the file's bytes, piece by piece
  // through one buffer; a 0 of the byte table means a second look (a line
  // break, NUL) or no byte ("?").
  const std::vector<unsigned char>& bytes = NotesByteTable();
  constexpr size_t kPiece = 1 << 15;
  WriteFileAtomically(path, [&](const WritePiece& write) {
    // Locals, so that the byte stores cannot be taken to change them.
    const char16_t* const src = text.data();
    const size_t n = text.size();
    const unsigned char* const table = bytes.data();
    const size_t tableSize = bytes.size();
    std::string buffer(2 * kPiece + 2, '\0');
    size_t i = 0;
    while (i < n) {
      char* const start = buffer.data();
      char* o = start;
      const size_t end = std::min(n, i + kPiece);
      while (i < end) {
        const char16_t u = src[i++];
        const unsigned char b = u < tableSize ? table[u] : 0;
        if (b) {
          *o++ = static_cast<char>(b);
        } else if (u == u'\r' || u == u'\n') {
          *o++ = '\r';
          *o++ = '\n';
          if (u == u'\r' && i < n && src[i] == u'\n') ++i;
        } else if (u == 0) {
          *o++ = '\0';
        } else {
          // A pair of surrogates is one character; none is in windows-1251.
          if (u >= 0xD800 && u <= 0xDBFF && i < n && src[i] >= 0xDC00 && src[i] <= 0xDFFF) ++i;
          *o++ = '?';
        }
      }
      write(std::string_view(start, static_cast<size_t>(o - start)));
    }
  });
}

void CreateEmptyFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
  if (fd.get() < 0 || !fd.Close()) Fail("Cannot create file", path, errno);
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  WriteFileAtomically(path, [bytes](const WritePiece& write) { write(bytes); });
}

void WriteFileAtomically(const std::string& path, const std::function<void(const WritePiece& write)>& produce) {
  if (path.empty()) Fail("Cannot create file", path, ENOENT);
  const std::string target = SaveTarget(path);
  const std::string dir = FolderOf(target);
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
  int writeError = 0;
  try {
    produce([&](std::string_view piece) {
      if (!writeError && !WriteAll(fd.get(), piece)) writeError = errno;
    });
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (writeError) fail(writeError);
  if (::fsync(fd.get()) != 0) fail(errno);
  if (!fd.Close()) fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) fail(errno);
  // The rename itself reaches the disk with the folder.
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

std::string WriteNewFile(const std::string& dir, const std::string& stem, const std::string& ext,
                         std::string_view bytes, const MayReplace& mayReplace, bool* replaced) {
  if (replaced) *replaced = false;
  for (int n = 1;; ++n) {
    const std::string path = dir + "/" + stem + (n == 1 ? std::string() : std::to_string(n)) + ext;
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.get() < 0) {
      const int error = errno;
      if (error == EEXIST && mayReplace && mayReplace(path)) {
        WriteFileAtomically(path, bytes);
        if (replaced) *replaced = true;
        return path;
      }
      if (error == EEXIST && n < 10000) continue;
      Fail("Cannot create file", path, error);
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
