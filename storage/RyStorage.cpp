#include "storage/RyStorage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "book/Messages.h"
#include "storage/cfb.h"
#include "storage/utf.h"

namespace vlx {

TRyCustomStg::~TRyCustomStg() = default;

namespace {

// Opens and locks the package file; -1 when either fails. The lock lives on
// this open file description, so a second open in the same process conflicts
// as one from another process does.
// How long a lock held elsewhere is waited for.
constexpr long kLockPatienceUs = 500 * 1000;

int OpenLocked(const std::string& fileName, uint32_t mode) {
  const bool writable = (mode & 0x3) != STGM_READ;
  // O_NONBLOCK: a FIFO at the name must not hang the open; it fails below.
  const int fd = ::open(fileName.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // Exclusive access takes the file alone; every other mode shares it with
  // other non-exclusive readers.
  const int op = (mode & STGM_SHARE_EXCLUSIVE) ? LOCK_EX : LOCK_SH;
  // A child that another thread forks holds the lock of a file open then
  // until it execs or ends, which takes a moment: the lock is asked for
  // again for a while before the file counts as taken.
  long waitedUs = 0;
  for (long pauseUs = 1000; ::flock(fd, op | LOCK_NB) != 0;) {
    if (errno == EINTR) continue;
    // A file system without locks (some network and FUSE ones) cannot keep
    // others out; the file opens all the same, as the platform's would.
    if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS) break;
    if (errno != EWOULDBLOCK || waitedUs >= kLockPatienceUs) {
      ::close(fd);
      return -1;
    }
    ::usleep(useconds_t(pauseUs));
    waitedUs += pauseUs;
    pauseUs = std::min(pauseUs * 2, 50000L);
  }
  return fd;
}

}  // namespace

TRyStorage::TRyStorage(const std::string& fileName, uint32_t mode) {
  StgName = Utf8ToUtf16(fileName);
  const int fd = OpenLocked(fileName, mode);
  if (fd < 0) return;
  if (auto file = cfb::CompoundFile::Open(cfb::FdSource(fd))) Storage = file->Root();
}

bool TRyStorage::OpenFolder(const TRyPath& path, size_t count,
                            std::unique_ptr<TRyStgFolder>& folder) {
  folder.reset();
  if (count > path.size()) return false;
  std::unique_ptr<TRyStgFolder> current;
  TRyCustomStg* parent = this;
  std::shared_ptr<cfb::Storage> storage = Storage;
  for (size_t i = 0; i < count; ++i) {
    STATSTG stat;
    if (!FindElement(storage, path[i], stat) || stat.type != STGTY_STORAGE) return false;
    auto sub = OpenSubStorage(path[i], storage);
    if (!sub) return false;  // `current` takes the chain with it
    storage = sub;
    current = std::make_unique<TRyStgFolder>(path[i], std::move(sub), parent, std::move(current));
    parent = current.get();
  }
  folder = std::move(current);
  return true;
}

std::unique_ptr<TRyStgFile> TRyStorage::OpenFile(const std::u16string& path) {
  const TRyPath parts = SplitPath(path);
  if (parts.empty()) return nullptr;
  std::unique_ptr<TRyStgFolder> folder;
  if (!OpenFolder(parts, parts.size() - 1, folder)) return nullptr;
  const std::shared_ptr<cfb::Storage>& storage = folder ? folder->Storage : Storage;
  if (!storage) return nullptr;
  auto stream = storage->OpenStream(parts.back());
  if (!stream) return nullptr;
  return std::make_unique<TRyStgFile>(std::move(stream), std::move(folder));
}

TRyStgFolder::TRyStgFolder(std::u16string name, std::shared_ptr<cfb::Storage> storage,
                           TRyCustomStg* parent, std::unique_ptr<TRyStgFolder> ownedParent)
    : ParentStg(parent), ownedParent_(std::move(ownedParent)) {
  StgName = std::move(name);
  Storage = std::move(storage);
}

TRyStgFolder::~TRyStgFolder() {
  Storage.reset();
  ownedParent_.reset();  // folders only; the root belongs to the caller
}

TRyStgFile::TRyStgFile(std::shared_ptr<cfb::Stream> stream, std::unique_ptr<TRyStgFolder> folder)
    : Folder(std::move(folder)), stream_(std::move(stream)) {}

TRyStgFile::~TRyStgFile() {
  Folder.reset();
  stream_.reset();
}

int32_t TRyStgFile::Read(void* buffer, int32_t count) {
  if (count <= 0 || !stream_ || position_ < 0) return 0;
  const int64_t got = stream_->Read(uint64_t(position_), buffer, size_t(count));
  if (got < 0) throw std::runtime_error("The stream cannot be read: the package is damaged");
  position_ += got;
  return int32_t(got);
}

int64_t TRyStgFile::Seek(int64_t offset, int origin) {
  int64_t base = 0;
  if (origin == soFromCurrent) base = position_;
  else if (origin == soFromEnd) base = Size();
  // Saturate instead of overflowing on absurd offsets.
  if (offset > 0 && base > INT64_MAX - offset) position_ = INT64_MAX;
  else position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

int64_t TRyStgFile::Size() const {
  if (!stream_) return 0;
  return int64_t(std::min<uint64_t>(stream_->Size(), uint64_t(INT64_MAX)));
}

TRyPath SplitPath(const std::u16string& path) {
  TRyPath parts;
  size_t begin = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'\\') {
      if (i > begin) parts.push_back(path.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

std::vector<STATSTG> EnumElements(const std::shared_ptr<cfb::Storage>& storage) {
  std::vector<STATSTG> out;
  if (!storage) return out;
  for (const cfb::Element& e : storage->Elements()) {
    STATSTG s;
    s.pwcsName = e.name;
    s.type = e.type == cfb::kStorage ? STGTY_STORAGE : STGTY_STREAM;
    s.cbSize = e.size;
    out.push_back(std::move(s));
  }
  return out;
}

bool FindElement(const std::shared_ptr<cfb::Storage>& storage, const std::u16string& name,
                 STATSTG& stat) {
  for (STATSTG& s : EnumElements(storage)) {
    if (cfb::SameName(s.pwcsName, name)) {
      stat = std::move(s);
      return true;
    }
  }
  return false;
}

std::shared_ptr<cfb::Storage> OpenSubStorage(const std::u16string& name,
                                             const std::shared_ptr<cfb::Storage>& storage) {
  if (!storage) return nullptr;
  return storage->OpenStorage(name);
}

namespace {

// why: windows-1251 text (Messages.h).
[[noreturn]] void CopyFailed(const std::string& path, const std::string& why) {
  throw std::runtime_error(FileErrorMessage("Cannot write file", path, why));
}

}  // namespace

void CopyStreamToFile(TRyStgFile& file, const std::string& path) {
  // O_NONBLOCK keeps a FIFO planted at the name from blocking the open.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) CopyFailed(path, SystemErrorText(errno));
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    CopyFailed(path, "not a regular file");
  }
  fchmod(fd, 0600);  // a replaced file keeps its old mode otherwise

  auto fail = [&](const std::string& why) {
    ::close(fd);
    ::unlink(path.c_str());
    CopyFailed(path, why);
  };
  constexpr int32_t kChunk = 256 * 1024;
  std::vector<char> buf(kChunk);
  int64_t remaining = file.Size();
  while (remaining > 0) {
    const int32_t want = int32_t(std::min<int64_t>(kChunk, remaining));
    int32_t got = 0;
    try {
      got = file.Read(buf.data(), want);
    } catch (const std::exception& e) {
      fail(e.what());
    }
    if (got <= 0) fail("the stream ends before its size");
    for (int32_t done = 0; done < got;) {
      const ssize_t w = ::write(fd, buf.data() + done, size_t(got - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(SystemErrorText(errno));
      }
      done += int32_t(w);
    }
    remaining -= got;
  }
  if (::close(fd) != 0) {
    const std::string why = SystemErrorText(errno);
    ::unlink(path.c_str());
    CopyFailed(path, why);
  }
}

}  // namespace vlx
