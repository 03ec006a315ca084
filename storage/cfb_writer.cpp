/*
 * Writes a tree of WriterNode values out as a compound file of version 3 or 4. Builder first
 * flattens the tree into a list of directory entries, checking names and measuring sizes;
 * WriteCompoundFile then fixes the place of every sector in memory, and only after that opens the
 * output and writes it front to back without seeking. The index of an entry in that list is its
 * directory id, and the list's order also decides where stream data goes, so the planning passes
 * and the writing passes must walk it the same way. Errors are thrown as std::runtime_error, and a
 * partly written file is removed on the way out.
 */
#include "storage/cfb_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "storage/cfb.h"
#include "storage/utf.h"

namespace vlx::cfb {

WriterNode WriterNode::Folder(std::u16string name, std::vector<WriterNode> children) {
  WriterNode n;
  n.name = std::move(name);
  n.isStorage = true;
  n.children = std::move(children);
  return n;
}

WriterNode WriterNode::Bytes(std::u16string name, std::string bytes) {
  WriterNode n;
  n.name = std::move(name);
  n.bytes = std::move(bytes);
  return n;
}

// Only the path is kept here; the file is measured when the entries are built and read when its
// data is written. SourceSize and writeBytes tell the two kinds of stream apart by whether
// sourcePath is empty.
WriterNode WriterNode::FromFile(std::u16string name, std::string sourcePath) {
  WriterNode n;
  n.name = std::move(name);
  n.sourcePath = std::move(sourcePath);
  return n;
}

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kFreeSect = 0xFFFFFFFFu;
constexpr uint32_t kFatSect = 0xFFFFFFFDu;
constexpr uint32_t kDifSect = 0xFFFFFFFCu;
constexpr uint64_t kMiniCutoff = 4096;
constexpr uint64_t kMiniSize = 64;
constexpr uint64_t kMaxStream = uint64_t(1) << 31;
constexpr size_t kCopyChunk = 1 << 20;

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

// A directory entry while the layout is being planned. node points into the caller's tree, which
// must stay alive and unchanged until writing ends; it is null for the root and for unused
// entries. start counts 64-byte mini sectors when mini is set, and file sectors otherwise.
struct Entry {
  std::u16string name;
  uint8_t type = kEmpty;
  uint8_t color = 1;  // 0 red, 1 black
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
  const WriterNode* node = nullptr;
  bool mini = false;
};

// Division rounding up: Ceil(100, 64) is 2 and Ceil(0, 64) is 0, so empty content takes no
// sectors.
uint64_t Ceil(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The format stores numbers low byte first whatever the host's order: 0xFFFE becomes FE FF.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, uint32_t(v));
  Put32(p + 4, uint32_t(v >> 32));
}

// Buffered output that owns its file until Close succeeds. If an exception unwinds past it before
// that, the destructor closes and deletes the file, so no truncated result is left behind.
class Out {
public:
  explicit Out(const std::string& path) : path_(path) {
    // O_TRUNC drops the contents of an existing file at once, and O_NOFOLLOW makes the open fail
    // if the last part of the path is a symbolic link.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail("Cannot create " + path + ": " + std::strerror(errno));
    buf_.reserve(kCopyChunk);
  }
  ~Out() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }
  void Write(const void* data, size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
      // The buffer is flushed as soon as it reaches kCopyChunk, so there is room here on each pass
      // and take is above zero.
      const size_t take = std::min(n, kCopyChunk - buf_.size());
      buf_.insert(buf_.end(), p, p + take);
      p += take;
      n -= take;
      if (buf_.size() == kCopyChunk) Flush();
    }
  }
  void Zeros(uint64_t n) {
    static const char zeros[4096] = {};
    while (n > 0) {
      const size_t take = size_t(std::min<uint64_t>(n, sizeof zeros));
      Write(zeros, take);
      n -= take;
    }
  }
  void Flush() {
    size_t done = 0;
    while (done < buf_.size()) {
      // write may accept fewer bytes than asked, so the loop goes on from done until the buffer is
      // out.
      const ssize_t w = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        Fail("Cannot write " + path_ + ": " + std::strerror(errno));
      }
      done += size_t(w);
    }
    buf_.clear();
  }
  void Close() {
    Flush();
    const int fd = fd_;
    // Cleared before close so that the destructor neither closes the descriptor twice nor deletes
    // the finished file. Flush runs earlier, while fd_ is still set, so a failed flush still gets
    // the destructor's cleanup.
    fd_ = -1;
    if (::close(fd) != 0) {
      // The text is taken before unlink, which may overwrite errno.
      const std::string why = std::strerror(errno);
      ::unlink(path_.c_str());
      Fail("Cannot write " + path_ + ": " + why);
    }
  }

private:
  std::string path_;
  int fd_ = -1;
  std::vector<char> buf_;
};

class InFile {
public:
  explicit InFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("Cannot read " + path + ": " + std::strerror(errno));
  }
  ~InFile() { ::close(fd_); }
  // Exactly n bytes; the file must not have shrunk since it was measured.
  void ReadExactly(char* p, size_t n) {
    while (n > 0) {
      const ssize_t got = ::read(fd_, p, n);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail("Cannot read " + path_ + ": " + std::strerror(errno));
      if (got == 0) Fail("File " + path_ + " changed while it was being written");
      p += got;
      n -= size_t(got);
    }
  }

private:
  std::string path_;
  int fd_ = -1;
};

// The size found here fixes the stream's place in the layout; writeBytes later has to deliver
// exactly that many bytes.
uint64_t SourceSize(const WriterNode& n) {
  if (n.sourcePath.empty()) return n.bytes.size();
  struct stat st;
  if (::stat(n.sourcePath.c_str(), &st) != 0)
    Fail("Cannot read " + n.sourcePath + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) Fail("Not a regular file: " + n.sourcePath);
  return uint64_t(st.st_size);
}

// The limit of 31 leaves room for the terminating zero in the 64-byte name field of a directory
// entry.
void CheckName(const std::u16string& name) {
  if (name.empty() || name.size() > 31) Fail("Bad element name (1 to 31 characters): \"" + Utf16ToUtf8(name) + "\"");
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0)
      Fail("Bad character in element name \"" + Utf16ToUtf8(name) + "\"");
}

class Builder {
public:
  std::vector<Entry> entries;

  // Appends the children of entry self, links them into its search tree, then descends into the
  // storages among them. self is an index, not a reference, because entries may reallocate as it
  // grows.
  void AddStorage(uint32_t self, const std::vector<WriterNode>& children, int depth) {
    if (depth > 64) Fail("Storages nested too deeply");
    std::vector<uint32_t> ids;
    for (const WriterNode& c : children) {
      CheckName(c.name);
      Entry e;
      e.name = c.name;
      e.node = &c;
      if (c.isStorage) {
        e.type = kStorage;
        // A storage has no data of its own, so it gets 0 here instead of the end-of-chain default
        // that empty streams keep.
        e.start = 0;
      } else {
        e.type = kStream;
        e.size = SourceSize(c);
        if (e.size >= kMaxStream) Fail("Stream too large (2 GiB or more): " + Utf16ToUtf8(c.name));
      }
      ids.push_back(uint32_t(entries.size()));
      entries.push_back(std::move(e));
    }
    // Lookup walks the sibling tree by the format's name order, so the ids must be in that order
    // before Tree splits them. Sorting also puts equal names side by side, which lets the next
    // loop compare neighbours only.
    std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
      return CompareNames(entries[a].name, entries[b].name) < 0;
    });
    for (size_t i = 1; i < ids.size(); ++i)
      if (SameName(entries[ids[i - 1]].name, entries[ids[i]].name))
        Fail("Two elements named \"" + Utf16ToUtf8(entries[ids[i]].name) + "\" in one storage");
    // A tree built from the middle out: balanced, so black everywhere except
    // the incomplete last level, which is red.
    unsigned full = 0;
    while ((uint64_t(2) << full) - 1 <= ids.size()) ++full;
    // full is the number of completely filled levels: 5 children give 2, since 3 nodes fill two
    // levels and 7 would be needed for three.
    entries[self].child = Tree(ids, 0, ids.size(), 0, full);
    // Runs after the whole level has been added. The children passed on belong to the caller's
    // nodes, so growth of entries does not move them.
    for (uint32_t id : ids)
      if (entries[id].type == kStorage) AddStorage(id, entries[id].node->children, depth + 1);
  }

private:
  // Makes the middle id of [lo, hi) the parent of both halves and returns it, or kNoStream for an
  // empty range. With 5 sorted ids and full = 2, position 2 is the top, 1 and 4 are its black
  // children, and 0 and 3 sit at depth 2 and become red.
  uint32_t Tree(const std::vector<uint32_t>& ids, size_t lo, size_t hi, unsigned depth,
                unsigned full) {
    if (lo >= hi) return kNoStream;
    const size_t mid = lo + (hi - lo) / 2;
    Entry& e = entries[ids[mid]];
    e.color = depth >= full ? 0 : 1;
    const uint32_t left = Tree(ids, lo, mid, depth + 1, full);
    const uint32_t right = Tree(ids, mid + 1, hi, depth + 1, full);
    entries[ids[mid]].left = left;
    entries[ids[mid]].right = right;
    return ids[mid];
  }
};

// Fills one 128-byte directory record. The three links are set to kNoStream even for an unused
// record, because a zero there would name entry 0, the root.
void WriteEntry(uint8_t* p, const Entry& e, int version) {
  std::memset(p, 0, 128);
  Put32(p + 0x44, kNoStream);
  Put32(p + 0x48, kNoStream);
  Put32(p + 0x4C, kNoStream);
  if (e.type == kEmpty) return;
  for (size_t i = 0; i < e.name.size(); ++i) Put16(p + 2 * i, e.name[i]);
  // The length is in bytes and counts the terminating zero: "Root Entry" has 10 characters and
  // gives 22.
  Put16(p + 0x40, uint16_t((e.name.size() + 1) * 2));
  p[0x42] = e.type;
  p[0x43] = e.color;
  Put32(p + 0x44, e.left);
  Put32(p + 0x48, e.right);
  Put32(p + 0x4C, e.child);
  Put32(p + 0x74, e.start);
  if (version == 3) Put32(p + 0x78, uint32_t(e.size));
  else Put64(p + 0x78, e.size);
}

}  // namespace

// Plans the complete layout before the output is opened, so a bad name, an oversized stream or a
// source that cannot be measured leaves an existing file at path untouched.
void WriteCompoundFile(const std::string& path, const std::vector<WriterNode>& rootChildren,
                       const WriterOptions& options) {
  if (options.version != 3 && options.version != 4) Fail("Compound file version must be 3 or 4");
  const int version = options.version;
  const unsigned shift = version == 3 ? 9 : 12;
  const uint64_t S = uint64_t(1) << shift;
  const uint64_t perFat = S / 4;

  Builder b;
  {
    Entry root;
    root.name = u"Root Entry";
    root.type = kRoot;
    // The root must be entry 0: AddStorage is started with that index, and its start and size are
    // filled in below.
    b.entries.push_back(root);
  }
  b.AddStorage(0, rootChildren, 0);
  std::vector<Entry>& entries = b.entries;

  // Small streams go to the mini stream, the rest to their own sectors.
  uint64_t miniSectors = 0, bigSectors = 0;
  for (Entry& e : entries) {
    if (e.type != kStream || e.size == 0) continue;
    // A 100-byte stream takes 2 mini sectors. One of exactly 4096 bytes gets its own sectors: 8 in
    // version 3, 1 in version 4.
    if (e.size < kMiniCutoff) {
      e.mini = true;
      e.start = uint32_t(miniSectors);
      miniSectors += Ceil(e.size, kMiniSize);
    } else {
      bigSectors += Ceil(e.size, S);
    }
  }
  const uint64_t miniBytes = miniSectors * kMiniSize;
  const uint64_t miniStreamSectors = Ceil(miniBytes, S);
  const uint64_t miniFatSectors = Ceil(miniSectors * 4, S);
  const uint64_t dirSectors = Ceil(entries.size() * 128, S);
  const uint64_t dataSectors = miniFatSectors + dirSectors + miniStreamSectors + bigSectors;

  uint64_t fatSectors = 0, difatSectors = 0;
  // The FAT also has to describe its own sectors and those of the DIFAT, so the counts are raised
  // until they agree. In version 3, where a FAT sector holds 128 entries, 128 data sectors first
  // ask for 1 FAT sector; that makes 129 in total, which needs 2, and 130 still needs 2.
  for (;;) {
    const uint64_t total = dataSectors + fatSectors + difatSectors;
    const uint64_t needFat = Ceil(total, perFat);
    const uint64_t needDifat = needFat > 109 ? Ceil(needFat - 109, perFat - 1) : 0;
    if (needFat == fatSectors && needDifat == difatSectors) break;
    fatSectors = std::max(fatSectors, needFat);
    difatSectors = std::max(difatSectors, needDifat);
  }
  const uint64_t totalSectors = dataSectors + fatSectors + difatSectors;
  // Keeps sector numbers clear of the marker values at the top of the 32-bit range, and makes the
  // narrowing casts below lossless.
  if (totalSectors >= 0xFFFFFFF0u) Fail("Package too large");

  // Sector map: FAT, DIFAT, mini FAT, directory, mini stream, big streams.
  const uint32_t difatStart = uint32_t(fatSectors);
  const uint32_t miniFatStart = uint32_t(difatStart + difatSectors);
  const uint32_t dirStart = uint32_t(miniFatStart + miniFatSectors);
  const uint32_t miniStreamStart = uint32_t(dirStart + dirSectors);
  uint32_t next = uint32_t(miniStreamStart + miniStreamSectors);

  std::vector<uint32_t> fat(size_t(fatSectors * perFat), kFreeSect);
  // Links count consecutive sectors: chain(5, 3) sets fat[5] = 6, fat[6] = 7 and fat[7] to the end
  // mark. A count of 0 writes nothing.
  auto chain = [&](uint32_t first, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i)
      fat[first + i] = i + 1 == count ? kEndOfChain : uint32_t(first + i + 1);
  };
  for (uint64_t i = 0; i < fatSectors; ++i) fat[i] = kFatSect;
  for (uint64_t i = 0; i < difatSectors; ++i) fat[difatStart + i] = kDifSect;
  chain(miniFatStart, miniFatSectors);
  chain(dirStart, dirSectors);
  chain(miniStreamStart, miniStreamSectors);
  for (Entry& e : entries) {
    if (e.type != kStream || e.size == 0 || e.mini) continue;
    e.start = next;
    const uint64_t n = Ceil(e.size, S);
    chain(next, n);
    next += uint32_t(n);
  }
  // The root entry's start and size describe the mini stream, which holds the data of all small
  // streams.
  entries[0].start = miniStreamSectors ? miniStreamStart : kEndOfChain;
  entries[0].size = miniBytes;

  Out out(path);

  // Header.
  std::vector<uint8_t> h(512, 0);
  std::memcpy(h.data(), kSignature, sizeof kSignature);
  Put16(&h[0x18], 0x003E);
  Put16(&h[0x1A], uint16_t(version));
  Put16(&h[0x1C], 0xFFFE);
  Put16(&h[0x1E], uint16_t(shift));
  Put16(&h[0x20], 6);
  // Version 3 requires 0 in this field; the directory's length then follows from its chain.
  Put32(&h[0x28], version == 4 ? uint32_t(dirSectors) : 0);
  Put32(&h[0x2C], uint32_t(fatSectors));
  Put32(&h[0x30], dirStart);
  Put32(&h[0x38], uint32_t(kMiniCutoff));
  Put32(&h[0x3C], miniFatSectors ? miniFatStart : kEndOfChain);
  Put32(&h[0x40], uint32_t(miniFatSectors));
  Put32(&h[0x44], difatSectors ? difatStart : kEndOfChain);
  Put32(&h[0x48], uint32_t(difatSectors));
  // The FAT begins at sector 0, so the i-th FAT sector is simply sector i.
  for (uint32_t i = 0; i < 109; ++i) Put32(&h[0x4C + 4 * i], i < fatSectors ? i : kFreeSect);
  out.Write(h.data(), h.size());
  // The header takes up a whole sector, 4096 bytes in version 4, which puts sector n at (n + 1) *
  // S.
  out.Zeros(S - 512);

  std::vector<uint8_t> sector(S);
  // FAT.
  for (uint64_t k = 0; k < fatSectors; ++k) {
    for (uint64_t i = 0; i < perFat; ++i) Put32(&sector[4 * i], fat[k * perFat + i]);
    out.Write(sector.data(), S);
  }
  // DIFAT: FAT sector numbers past the header's 109, then the next DIFAT sector.
  uint64_t fatIndex = 109;
  for (uint64_t k = 0; k < difatSectors; ++k) {
    // The last slot is kept for the link. With 300 FAT sectors in version 3, the first DIFAT
    // sector lists 109 to 235 and the second 236 to 299, followed by free marks.
    for (uint64_t i = 0; i + 1 < perFat; ++i, ++fatIndex)
      Put32(&sector[4 * i], fatIndex < fatSectors ? uint32_t(fatIndex) : kFreeSect);
    Put32(&sector[4 * (perFat - 1)], k + 1 < difatSectors ? uint32_t(difatStart + k + 1) : kEndOfChain);
    out.Write(sector.data(), S);
  }
  // Mini FAT.
  {
    std::vector<uint32_t> miniFat(size_t(miniFatSectors * perFat), kFreeSect);
    for (const Entry& e : entries) {
      if (!e.mini) continue;
      const uint64_t n = Ceil(e.size, kMiniSize);
      for (uint64_t i = 0; i < n; ++i)
        miniFat[e.start + i] = i + 1 == n ? kEndOfChain : uint32_t(e.start + i + 1);
    }
    for (uint64_t k = 0; k < miniFatSectors; ++k) {
      for (uint64_t i = 0; i < perFat; ++i) Put32(&sector[4 * i], miniFat[k * perFat + i]);
      out.Write(sector.data(), S);
    }
  }
  // Directory.
  {
    uint8_t raw[128];
    for (const Entry& e : entries) {
      WriteEntry(raw, e, version);
      out.Write(raw, sizeof raw);
    }
    const Entry empty;
    // Fills the last directory sector with unused records: 5 entries in version 3 take 2 sectors
    // of 4 records, so 3 are added.
    for (uint64_t i = entries.size(); i < dirSectors * (S / 128); ++i) {
      WriteEntry(raw, empty, version);
      out.Write(raw, sizeof raw);
    }
  }
  // Stream bytes, in the order their sectors were given out.
  std::vector<char> copy;
  // Writes one stream and pads it with zeros to a multiple of unit, so the next one starts where
  // its start field says. A source file that has grown since it was measured contributes only its
  // first e.size bytes.
  auto writeBytes = [&](const Entry& e, uint64_t unit) {
    const WriterNode& n = *e.node;
    if (n.sourcePath.empty()) {
      if (n.bytes.size() != e.size) Fail("Stream changed while it was being written");
      out.Write(n.bytes.data(), n.bytes.size());
    } else {
      InFile in(n.sourcePath);
      copy.resize(kCopyChunk);
      for (uint64_t left = e.size; left > 0;) {
        const size_t take = size_t(std::min<uint64_t>(left, kCopyChunk));
        in.ReadExactly(copy.data(), take);
        out.Write(copy.data(), take);
        left -= take;
      }
    }
    out.Zeros(Ceil(e.size, unit) * unit - e.size);
  };
  for (const Entry& e : entries)
    if (e.mini) writeBytes(e, kMiniSize);
  // Fills up the last sector of the mini stream so that the big streams begin on a sector
  // boundary.
  out.Zeros(miniStreamSectors * S - miniBytes);
  for (const Entry& e : entries)
    if (e.type == kStream && e.size > 0 && !e.mini) writeBytes(e, S);
  // Without this call the destructor would delete the file.
  out.Close();
}

}  // namespace vlx::cfb
