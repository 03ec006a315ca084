/*
 * Finds a ZIP archive appended to another file and serves its entries by type and name, by
 * position, or as a random-access source. Opening looks for the archive with plain reads first,
 * loads libzip only once one is found, then indexes the entry names in lower case; lookups by name
 * go through that index. Whole reads and copies check the declared size and then share one chunked
 * loop that holds the entry to it. Opening never throws for a missing or damaged archive but keeps
 * the reason as text. One instance for the running program is shared behind a mutex.
 */
#include "storage/payload.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "book/AsciiCase.h"
#include "storage/LateLibrary.h"
#include "storage/cfb.h"

namespace vlx {

namespace {

// libzip is opened when a book's payload is first read, not with the
// program: it brings the whole of OpenSSL's crypto library with it.
struct ZipCalls {
  // decltype gives each pointer the type of libzip's own declaration without linking to the
  // function. A member added here needs its own Take line in LoadZip, or it stays null.
  decltype(&zip_discard) discard;
  decltype(&zip_error_fini) error_fini;
  decltype(&zip_error_init) error_init;
  decltype(&zip_error_strerror) error_strerror;
  decltype(&zip_fclose) fclose;
  decltype(&zip_fopen_index) fopen_index;
  decltype(&zip_fread) fread;
  decltype(&zip_fseek) fseek;
  decltype(&zip_get_name) get_name;
  decltype(&zip_get_num_entries) get_num_entries;
  decltype(&zip_open_from_source) open_from_source;
  decltype(&zip_source_file_create) source_file_create;
  decltype(&zip_source_free) source_free;
  decltype(&zip_stat_index) stat_index;
  decltype(&zip_stat_init) stat_init;
};

// The calls, or nullptr with why they cannot be had.
const ZipCalls* LoadZip(std::string* why) {
  static std::string failure;
  static ZipCalls calls;
  // The initializer of a local static runs once, even with several threads arriving together, so
  // the outcome is settled by the first call: a failure is remembered and not tried again.
  static const bool taken = [] {
    const auto Take = [](auto*& call, const char* name) {
      return storage::TakeLateFunction(call, "libzip.so.4", name, &failure);
    };
    // The chain stops at the first function that cannot be had. Earlier pointers are filled by
    // then, so callers get nullptr and never a half-filled table.
    return Take(calls.discard, "zip_discard") &&
         Take(calls.error_fini, "zip_error_fini") &&
         Take(calls.error_init, "zip_error_init") &&
         Take(calls.error_strerror, "zip_error_strerror") &&
         Take(calls.fclose, "zip_fclose") &&
         Take(calls.fopen_index, "zip_fopen_index") &&
         Take(calls.fread, "zip_fread") &&
         Take(calls.fseek, "zip_fseek") &&
         Take(calls.get_name, "zip_get_name") &&
         Take(calls.get_num_entries, "zip_get_num_entries") &&
         Take(calls.open_from_source, "zip_open_from_source") &&
         Take(calls.source_file_create, "zip_source_file_create") &&
         Take(calls.source_free, "zip_source_free") &&
         Take(calls.stat_index, "zip_stat_index") &&
         Take(calls.stat_init, "zip_stat_init");
  }();
  if (!taken && why) *why = failure;
  return taken ? &calls : nullptr;
}

// Only once a payload is open, which needed LoadZip.
const ZipCalls& Z() { return *LoadZip(nullptr); }

constexpr uint32_t kEocdSignature = 0x06054b50;
constexpr size_t kEocdSize = 22;
// The record's comment length is a 16-bit field, so the record starts at most 22 + 65535 = 65557
// bytes before the end of the file. No more than that has to be searched.
constexpr size_t kMaxComment = 0xFFFF;

// Assembled byte by byte, so neither alignment nor the host's byte order matters: 50 4B 05 06
// gives 0x06054B50. Each byte is widened first, as shifting a promoted int by 24 could reach its
// sign bit.
uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// The index key: resource names match without regard to ASCII letter case.
std::string Key(std::string_view type, std::string_view name) {
  // Key("DATA", "Storage") gives "data/storage", the same form the Payload constructor stores, so
  // both must lower letters in the same way.
  return ToLowerAscii(type) + "/" + ToLowerAscii(name);
}

// True only when all n bytes were read; reaching the end of the file early counts as failure.
// pread may return fewer bytes than asked for, hence the loop.
bool PreadAll(int fd, void* buf, size_t n, off_t off) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    off += r;
  }
  return true;
}

// Where the appended archive starts: the end-of-central-directory record
// says how long the central directory is and where it sits relative to the
// archive's own start; whatever lies before that start is the reader.
// none is set when nothing like an archive is appended at all.
bool FindArchiveStart(int fd, uint64_t fileSize, uint64_t& start, std::string& error, bool& none) {
  if (fileSize < kEocdSize) {
    error = "no book payload (file too short)";
    none = true;
    return false;
  }
  const uint64_t tail = std::min<uint64_t>(fileSize, kEocdSize + kMaxComment);
  std::string buf(tail, '\0');
  if (!PreadAll(fd, buf.data(), tail, off_t(fileSize - tail))) {
    error = "cannot read the file";
    return false;
  }
  const auto* b = reinterpret_cast<const unsigned char*>(buf.data());
  // Goes backwards from the last place a whole record fits. The decrement inside the condition
  // lets the unsigned i reach 0 without wrapping round.
  for (uint64_t i = tail - kEocdSize + 1; i-- > 0;) {
    if (Le32(b + i) != kEocdSignature) continue;
    const uint16_t commentLen = Le16(b + i + 20);
    // The signature can also turn up by chance in data or in a comment. A real record's comment
    // ends exactly at the end of the file: with no comment, i + 22 must equal tail.
    if (i + kEocdSize + commentLen != tail) continue;  // not the last record
    const uint64_t eocdPos = fileSize - tail + i;
    const uint64_t cdSize = Le32(b + i + 12);
    const uint64_t cdOffset = Le32(b + i + 16);
    // These field values mean that the real numbers are in a ZIP64 record, so they cannot be used
    // for the subtraction below.
    if (cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
      error = "book payload too large (ZIP64 is not supported)";
      return false;
    }
    // Keeps the unsigned subtraction below from wrapping to a huge offset. none stays false here:
    // there is an archive, but a damaged one.
    if (cdSize + cdOffset > eocdPos) {
      error = "damaged book payload";
      return false;
    }
    // Example: a 1000-byte reader, 500 bytes of entries and a 100-byte directory put the record at
    // 1600, and 1600 - 100 - 500 = 1000.
    start = eocdPos - cdSize - cdOffset;
    return true;
  }
  error = "no book payload";
  none = true;
  return false;
}

}  // namespace

ResourceNotFound::ResourceNotFound(std::string_view name)
    : std::runtime_error("Resource " + std::string(name) + " not found") {}

WriteFailed::WriteFailed(int error)
    : std::runtime_error(std::string("write failed: ") + std::strerror(error)), error(error) {}

struct Payload::Impl {
  std::string path;
  // Upper bound for the size of a stored entry, see Declared.
  uint64_t fileSize = 0;
  std::string error;
  bool none = false;  // no archive appended at all
  // Set only once the archive is open, so it stays 0 after a failed opening.
  uint64_t offset = 0;
  zip_t* zip = nullptr;
  std::unordered_map<std::string, zip_uint64_t> index;  // Key(): lower-case type/name

  ~Impl() {
    if (zip) Z().discard(zip);
  }

  // Every lookup by name passes here. When the payload is not open or the name is unknown, it
  // returns false and leaves at unset, so callers must test the result first.
  bool Locate(std::string_view type, std::string_view name, zip_uint64_t& at) const {
    if (!zip) return false;
    auto it = index.find(Key(type, name));
    if (it == index.end()) return false;
    at = it->second;
    return true;
  }

  // The entry's record, when its declared size can be true of this book: a
  // stored entry is as long as it declares and lies inside the book file.
  bool Declared(zip_uint64_t at, zip_stat_t& st) const {
    Z().stat_init(&st);
    if (Z().stat_index(zip, at, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
    // A stored entry declaring 5000 bytes but holding 100 is refused here. For a compressed entry
    // the two sizes may differ, so a false declaration shows only in Stream.
    const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
    return !stored || ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size == st.size && st.size <= fileSize);
  }

  // Reads the entry in chunks, handing each to sink; false on a read error or
  // when the entry turns out longer or shorter than its declared size.
  template <class Sink>
  bool Stream(zip_uint64_t at, const zip_stat_t& st, Sink&& sink) const {
    zip_file_t* f = Z().fopen_index(zip, at, 0);
    if (!f) return false;
    // The one buffer for the whole entry: memory use stays at 256 KiB whatever the entry's size.
    std::string chunk(256 * 1024, '\0');
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
      zip_int64_t n = Z().fread(f, chunk.data(), chunk.size());
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      total += uint64_t(n);
      // Tested before the sink runs, so a sink never gets more than the declared size; the chunk
      // that would pass it is dropped whole.
      if (total > st.size || !sink(chunk.data(), size_t(n))) {
        ok = false;
        break;
      }
    }
    Z().fclose(f);
    // Catches the entry that ends early. An entry of size 0 passes when the first read returns 0,
    // without the sink being called.
    return ok && total == st.size;
  }

  // The record of a resource read whole: raises when it is too large.
  zip_stat_t Whole(zip_uint64_t at, std::string_view name) const {
    // Declared comes before the limit, as st.size means nothing until it has succeeded. Callers
    // allocate or write only after this returns.
    zip_stat_t st;
    if (!Declared(at, st)) throw Damaged(name);
    if (st.size > kMaxResourceSize)
      throw std::runtime_error("Resource " + std::string(name) + " is too large (" + std::to_string(st.size) +
                               " bytes declared, at most " + std::to_string(kMaxResourceSize) + ")");
    return st;
  }

  // The sink returns false on a failed write, which Stream reports just like damage; writeError
  // tells the two apart. Bytes written before a failure stay in fd, and cleaning up is the
  // caller's task.
  void CopyTo(zip_uint64_t at, const zip_stat_t& st, std::string_view name, int fd) const {
    int writeError = 0;
    bool ok = Stream(at, st, [&](const char* p, size_t n) {
      while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          // A write that returns 0 sets no errno, so EIO stands in; with 0 the failure would be
          // taken for a damaged book.
          writeError = w < 0 ? errno : EIO;
          return false;
        }
        p += w;
        n -= size_t(w);
      }
      return true;
    });
    if (writeError) throw WriteFailed(writeError);
    if (!ok) throw Damaged(name);
  }

  static std::runtime_error Damaged(std::string_view name) {
    return std::runtime_error("Resource " + std::string(name) + " cannot be read: the book is damaged");
  }

  // The split is at the first slash: "DATA/a/b" has type "DATA" and name "a/b". An entry without a
  // slash gives nullopt, and List leaves it out.
  std::optional<Entry> EntryAt(zip_uint64_t at) const {
    zip_stat_t st;
    Z().stat_init(&st);
    if (Z().stat_index(zip, at, ZIP_FL_ENC_RAW, &st) != 0 || !st.name) return std::nullopt;
    std::string full = st.name;
    auto slash = full.find('/');
    if (slash == std::string::npos) return std::nullopt;
    Entry e{full.substr(0, slash), full.substr(slash + 1), st.size};
    // The position, not the name, is what the entry methods read by, so a second entry with the
    // same name can still be reached.
    e.index = at;
    e.stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
    return e;
  }
};

namespace {
// Where the archive appended to the file at path begins, and the file's
// size; false when it carries none (none set) or cannot be read (error).
bool LocateArchive(const std::string& path, uint64_t& start, uint64_t& fileSize, std::string& error, bool& none) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  const bool found = ::fstat(fd, &st) == 0 && FindArchiveStart(fd, uint64_t(st.st_size), start, error, none);
  fileSize = uint64_t(st.st_size);
  ::close(fd);
  return found;
}
}  // namespace

Payload::Payload(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  uint64_t start = 0;
  // On each early return zip stays null, which is what IsOpen tests; the lookups then find
  // nothing.
  if (!LocateArchive(path, start, impl_->fileSize, impl_->error, impl_->none)) return;

  std::string why;
  if (!LoadZip(&why)) {
    impl_->error = "cannot read the book payload without libzip: " + why;
    return;
  }
  zip_error_t err;
  Z().error_init(&err);
  // The source begins at start and runs to the end of the file (-1), so libzip sees an archive
  // beginning at offset 0.
  zip_source_t* src = Z().source_file_create(path.c_str(), start, -1, &err);
  if (!src) {
    impl_->error = Z().error_strerror(&err);
    Z().error_fini(&err);
    return;
  }
  zip_t* z = Z().open_from_source(src, ZIP_RDONLY, &err);
  if (!z) {
    impl_->error = std::string("damaged book payload: ") + Z().error_strerror(&err);
    // libzip takes over the source only when opening succeeds; after a failure it is still ours to
    // free. On success discard in ~Impl releases both.
    Z().source_free(src);
    Z().error_fini(&err);
    return;
  }
  Z().error_fini(&err);
  impl_->zip = z;
  impl_->offset = start;
  const zip_int64_t n = Z().get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = Z().get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    // emplace leaves an existing key alone, so of "DATA/x" and "data/X" the one earlier in the
    // archive is found by name.
    if (name) impl_->index.emplace(ToLowerAscii(name), zip_uint64_t(i));  // first wins
  }
}

// Defined here, where Impl is complete, because unique_ptr has to see its destructor.
Payload::~Payload() = default;

namespace {
std::string& SelfPath() {
  static std::string path;
  return path;
}
std::unique_ptr<Payload>& SelfPayload() {
  static std::unique_ptr<Payload> payload;
  return payload;
}
}  // namespace

std::string SelfExecutablePath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink adds no terminating zero and cuts a long path silently. A result that fills the
  // buffer may be cut, so it counts as unknown.
  if (n <= 0 || size_t(n) >= sizeof buf) return {};
  std::string path(buf, size_t(n));
  struct stat st {};
  static constexpr std::string_view kDeleted = " (deleted)";
  // Linux appends this suffix to the link of a removed file: "/opt/reader (deleted)" becomes
  // "/opt/reader". The lstat test keeps the name of an existing file that really ends so.
  if (::lstat(path.c_str(), &st) != 0 && path.size() > kDeleted.size() &&
      path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path;
}

std::string Payload::SelfFile() {
  // An empty path means that UseForSelf has set none, and the running executable is the book.
  if (!SelfPath().empty()) return SelfPath();
  return SelfExecutablePath();
}

namespace {
// The start-up reads the book on a thread of its own while the window comes
// up.
std::mutex& SelfMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

Payload& Payload::Self() {
  std::lock_guard<std::mutex> lock(SelfMutex());
  auto& p = SelfPayload();
  // Built under the lock, so threads arriving together share one instance. A payload that failed
  // to open is kept too, and is not tried again until UseForSelf drops it.
  if (!p) p = std::make_unique<Payload>(SelfFile());
  return *p;
}

void Payload::UseForSelf(const std::string& path) {
  std::lock_guard<std::mutex> lock(SelfMutex());
  SelfPath() = path;
  // Destroys the current instance; the next Self() opens the new path. References from earlier
  // Self() calls, and sources made from them, must no longer be in use.
  SelfPayload().reset();
}

bool Payload::CarriesNoneAt(const std::string& path) {
  uint64_t start = 0, fileSize = 0;
  std::string error;
  bool none = false;
  // Only none counts here: a file that cannot be opened and one with a damaged archive both give
  // false.
  LocateArchive(path, start, fileSize, error, none);
  return none;
}

bool Payload::IsOpen() const { return impl_->zip != nullptr; }

bool Payload::CarriesNone() const { return impl_->none; }
const std::string& Payload::Error() const { return impl_->error; }
uint64_t Payload::ArchiveOffset() const { return impl_->offset; }

bool Payload::Contains(std::string_view type, std::string_view name) const {
  zip_uint64_t at;
  return impl_->Locate(type, name, at);
}

std::string Payload::Read(std::string_view type, std::string_view name) const {
  zip_uint64_t at;
  if (!impl_->Locate(type, name, at)) throw ResourceNotFound(name);
  // The size limit is checked before reserve, so a false declaration cannot cause a huge
  // allocation.
  const zip_stat_t st = impl_->Whole(at, name);
  std::string out;
  out.reserve(size_t(st.size));
  bool ok = impl_->Stream(at, st, [&](const char* p, size_t n) {
    out.append(p, n);
    return true;
  });
  if (!ok) throw Impl::Damaged(name);
  return out;
}

void Payload::CopyToFd(std::string_view type, std::string_view name, int fd) const {
  zip_uint64_t at;
  if (!impl_->Locate(type, name, at)) throw ResourceNotFound(name);
  impl_->CopyTo(at, impl_->Whole(at, name), name, fd);
}

void Payload::CopyEntryToFd(const Entry& entry, int fd) const {
  if (!impl_->zip) throw ResourceNotFound(entry.name);
  zip_stat_t st;
  // Uses Declared and not Whole, so kMaxResourceSize does not apply: the entry is streamed and
  // never held in memory.
  if (!impl_->Declared(entry.index, st)) throw Impl::Damaged(entry.name);
  impl_->CopyTo(entry.index, st, entry.name, fd);
}

std::string Payload::ReadEntryHead(const Entry& entry, size_t n) const {
  std::string out;
  if (!impl_->zip) return out;
  zip_file_t* f = Z().fopen_index(impl_->zip, entry.index, 0);
  if (!f) return out;
  out.resize(n);
  size_t got = 0;
  // A read error ends the loop just as the end of the entry does, so the result may be shorter
  // than n, or empty, and nothing is thrown for damage.
  while (got < n) {
    const zip_int64_t r = Z().fread(f, out.data() + got, n - got);
    if (r <= 0) break;
    got += size_t(r);
  }
  Z().fclose(f);
  out.resize(got);
  return out;
}

namespace {

// Reads an entry stored without compression where it lies.
class StoredSource : public cfb::Source {
public:
  // Takes ownership of file, which the destructor closes. The handle belongs to the payload's
  // archive, so the source must be destroyed before the payload.
  StoredSource(zip_file_t* file, uint64_t size) : file_(file), size_(size) {}
  ~StoredSource() override { Z().fclose(file_); }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t off, void* buf, size_t n) const override {
    // Written as a subtraction because off + n could overflow. With size 100, off 90 and n 10
    // pass, and n 11 fails.
    if (off > size_ || n > size_ - off) return false;
    // libzip 1.7 crashes seeking in an empty entry; nothing to read is read.
    if (n == 0) return true;
    // Each call seeks first, so reads may come in any order. They share the handle's one position,
    // though, so calls on the same source must not overlap.
    if (Z().fseek(file_, zip_int64_t(off), SEEK_SET) != 0) return false;
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
      const zip_int64_t r = Z().fread(file_, p, n);
      if (r <= 0) return false;
      p += r;
      n -= size_t(r);
    }
    return true;
  }

private:
  zip_file_t* file_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<cfb::Source> Payload::StoredEntrySource(const Entry& entry) const {
  if (!impl_->zip) return nullptr;
  zip_stat_t st;
  if (!impl_->Declared(entry.index, st)) return nullptr;
  // An entry's bytes can be read in place only when they lie in the file as they are, so
  // compressed and encrypted entries both give null.
  if (!(st.valid & ZIP_STAT_COMP_METHOD) || st.comp_method != ZIP_CM_STORE) return nullptr;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return nullptr;
  zip_file_t* f = Z().fopen_index(impl_->zip, entry.index, 0);
  if (!f) return nullptr;
  return std::make_unique<StoredSource>(f, st.size);
}

std::vector<Payload::Entry> Payload::List() const {
  std::vector<Entry> out;
  if (!impl_->zip) return out;
  const zip_int64_t n = Z().get_num_entries(impl_->zip, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (auto e = impl_->EntryAt(zip_uint64_t(i))) out.push_back(std::move(*e));
  return out;
}

std::optional<Payload::Entry> Payload::Find(std::string_view type, std::string_view name) const {
  zip_uint64_t at;
  if (!impl_->Locate(type, name, at)) return std::nullopt;
  return impl_->EntryAt(at);
}

}  // namespace vlx
