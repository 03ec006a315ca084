/*
 * Writes books for tests: a short shell script followed by a ZIP archive whose entries can declare
 * sizes that their data does not bear out. The entry makers fill in matching data, size and CRC; a
 * change applied afterwards makes chosen fields disagree, and WriteBook lays out what the entry
 * then says without checking it. The table of books holds functions, so nothing large is packed
 * until one is called with a path. A size-limited tmpfs and a helper that runs work in a forked
 * child complete the set.
 */
#include "hostile_books.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <stdexcept>

#include "book/BookId.h"
#include "storage/cfb_writer.h"
#include "test_util.h"

namespace vlx::test {

namespace {

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
void Put64(std::string& s, uint64_t v) {
  Put32(s, uint32_t(v));
  Put32(s, uint32_t(v >> 32));
}

constexpr uint32_t kMasked = 0xFFFFFFFF;  // the size is in the ZIP64 extra field

// Raw deflate of the input, ended with flush (Z_FULL_FLUSH keeps what
// follows independent of it, so the output can be repeated).
std::string Deflate(z_stream& zs, const std::string& in, int flush) {
  std::string out;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(in.size());
  char buf[65536];
  // A call that leaves room in buf has put out all it had; a full buf may mean more is waiting. If
  // the output ended exactly with the buffer, the extra call can give Z_BUF_ERROR, which zlib does
  // not count as fatal, so it is let through.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    if (deflate(&zs, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
    out.append(buf, sizeof buf - zs.avail_out);
  } while (zs.avail_out == 0);
  return out;
}

struct Deflater {
  z_stream zs{};
  Deflater() {
    // Negative window bits ask for raw deflate with a 32 KiB window and no zlib header or
    // checksum, the form ZIP method 8 holds.
    if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  }
  ~Deflater() { deflateEnd(&zs); }
};

uint32_t Crc(const std::string& bytes) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

}  // namespace

RawEntry StoredEntry(std::string name, const std::string& bytes) {
  RawEntry e;
  e.name = std::move(name);
  e.data = bytes;
  e.size = bytes.size();
  e.crc = Crc(bytes);
  return e;
}

RawEntry DeflatedEntry(std::string name, const std::string& bytes) {
  RawEntry e = StoredEntry(std::move(name), bytes);
  Deflater d;
  e.data = Deflate(d.zs, bytes, Z_FINISH);
  e.deflated = true;
  return e;
}

// Gigabytes are neither deflated nor held: one 16 MiB block of zeros is packed once and its output
// repeated. For 2 GiB with an empty head that makes 128 copies and an empty rest; a head of some
// 300 KB makes it 127 copies and a rest just short of a block.
RawEntry DeflatedZeros(std::string name, const std::string& head, uint64_t size) {
  if (size < head.size()) throw std::invalid_argument("the head is longer than the size");
  constexpr uint64_t kBlock = 16 << 20;
  Deflater d;
  RawEntry e;
  e.name = std::move(name);
  e.deflated = true;
  e.size = size;
  // The full flush ends on a byte boundary and drops the history, so the block packed next in the
  // same stream can follow the head or a copy of itself, any number of times or not at all.
  e.data = Deflate(d.zs, head, Z_FULL_FLUSH);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), uInt(head.size()));
  const uint64_t zeros = size - head.size();
  const std::string block(kBlock, '\0');
  const std::string packed = Deflate(d.zs, block, Z_FULL_FLUSH);
  const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(block.data()), uInt(block.size()));
  for (uint64_t n = 0; n < zeros / kBlock; ++n) {
    e.data += packed;
    // Works from the two CRCs and the block's length, without running the zeros through again.
    crc = crc32_combine(crc, blockCrc, z_off_t(kBlock));
  }
  const std::string rest(zeros % kBlock, '\0');
  e.data += Deflate(d.zs, rest, Z_FULL_FLUSH);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(rest.data()), uInt(rest.size()));
  // The flushes leave the stream open; this empty last call writes the final block that ends it.
  e.data += Deflate(d.zs, "", Z_FINISH);
  e.crc = uint32_t(crc);
  return e;
}

void WriteBook(const std::string& path, const std::vector<RawEntry>& entries) {
  std::string archive, directory;
  for (const RawEntry& e : entries) {
    // Counted from the archive's first byte, not from the start of the file: 17 bytes of script
    // come before it, so a reader has to work out that shift itself.
    const uint32_t offset = uint32_t(archive.size());
    // A stored entry declares e.size as its packed size too, so raising e.size misstates both,
    // while a deflated one still tells its true packed length.
    const uint64_t packed = e.deflated ? e.data.size() : e.size;
    const uint16_t flags = e.dataDescriptor ? 0x0008 : 0;
    const uint16_t method = e.deflated ? 8 : 0;
    const uint16_t version = e.zip64 ? 45 : 20;
    auto sizes = [&](std::string& s, bool known) {
      Put32(s, known ? e.crc : 0);
      // The mask is written whether or not the sizes are known yet. Without zip64 a size of 5 GiB
      // would be cut to 1 GiB here, while 3 GiB still fits 32 bits.
      Put32(s, e.zip64 ? kMasked : known ? uint32_t(packed) : 0);
      Put32(s, e.zip64 ? kMasked : known ? uint32_t(e.size) : 0);
    };
    std::string extra;
    if (e.zip64) {
      Put16(extra, 0x0001);
      Put16(extra, 16);
      // The unpacked size comes first here, whereas the data descriptor puts the packed one first.
      // With a descriptor both stay 0 until after the data.
      Put64(extra, e.dataDescriptor ? 0 : e.size);
      Put64(extra, e.dataDescriptor ? 0 : packed);
    }
    Put32(archive, 0x04034b50);
    Put16(archive, version);
    Put16(archive, flags);
    Put16(archive, method);
    Put16(archive, 0);     // time
    Put16(archive, 0x21);  // date: 1 January 1980
    sizes(archive, !e.dataDescriptor);
    Put16(archive, uint32_t(e.name.size()));
    Put16(archive, uint32_t(extra.size()));
    archive += e.name + extra + e.data;
    if (e.dataDescriptor) {
      Put32(archive, 0x08074b50);
      Put32(archive, e.crc);
      if (e.zip64) {
        Put64(archive, packed);
        Put64(archive, e.size);
      } else {
        Put32(archive, uint32_t(packed));
        Put32(archive, uint32_t(e.size));
      }
    }
    std::string cdExtra;
    if (e.zip64) {
      Put16(cdExtra, 0x0001);
      Put16(cdExtra, 16);
      Put64(cdExtra, e.size);
      Put64(cdExtra, packed);
    }
    Put32(directory, 0x02014b50);
    Put16(directory, 0x0300 | version);  // made on Unix
    Put16(directory, version);
    Put16(directory, flags);
    Put16(directory, method);
    Put16(directory, 0);
    Put16(directory, 0x21);
    sizes(directory, true);
    Put16(directory, uint32_t(e.name.size()));
    Put16(directory, uint32_t(cdExtra.size()));
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0100644u << 16);
    Put32(directory, offset);
    directory += e.name + cdExtra;
  }
  std::string end;
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, uint32_t(entries.size()));
  Put16(end, uint32_t(entries.size()));
  Put32(end, uint32_t(directory.size()));
  Put32(end, uint32_t(archive.size()));
  Put16(end, 0);
  // The script exits before the shell gets to the archive bytes, so the file can be run as a
  // program.
  WriteFileBytes(path, "#!/bin/sh\nexit 0\n" + archive + directory + end);
  ::chmod(path.c_str(), 0755);
}

std::string SoundPackage() {
  // Built on the first call and kept. Later calls return the same bytes, so a size taken from one
  // call fits the data made from another.
  static const std::string bytes = [] {
    TempDir dir;
    cfb::WriteCompoundFile(dir / "package",
                           {cfb::WriterNode::Bytes(u"settings.ini", "[Info]\r\nProektName=T\r\n"),
                            cfb::WriterNode::Bytes(u"key1.txt", MakeKeyFile("hostile", BookKey())),
                            cfb::WriterNode::Bytes(u"big", Pattern(300000, 5))});
    return ReadFileBytes(dir / "package");
  }();
  return bytes;
}

SmallDisk::SmallDisk(const std::string& path, uint64_t bytes) : path_(path) {
  ::mkdir(path.c_str(), 0700);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH takes the mount out of the tree at once, even while files on it are still open.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;

RawEntry Page() { return DeflatedEntry("HTML/P1", "<html><body>p1</body></html>\r\n"); }
RawEntry Advert() { return DeflatedEntry("DATA/ADVBLOCK", "[Rebrand]\r\nZagolovok=Z\r\n"); }

// A book of a page, a package entry and an advert block.
std::function<void(const std::string&)> Book(std::function<RawEntry()> package,
                                             std::function<RawEntry()> page = Page,
                                             std::function<RawEntry()> advert = Advert) {
  return [=](const std::string& path) { WriteBook(path, {page(), package(), advert()}); };
}

RawEntry Deflated() { return DeflatedEntry("DATA/storage", SoundPackage()); }

template <class Change>
std::function<RawEntry()> With(std::function<RawEntry()> make, Change change) {
  return [=] {
    RawEntry e = make();
    change(e);
    return e;
  };
}

constexpr const char* kBeyondReach = "bytes declared, more than its compound-file header can address";

}  // namespace

// Of the three texts in a row, the first holds messages about the package or the advert block, the
// second those about the page, and the third again those about the package, at times in other
// words. The two sound books have all three empty.
const std::vector<HostileBook>& HostileBooks() {
  static const std::vector<HostileBook> books = {
      // Sound books, deflated and stored, for the others to differ from.
      {"DeflatedPackage", Book(Deflated), "", "", ""},
      {"StoredPackage", Book([] { return StoredEntry("DATA/storage", SoundPackage()); }), "", "", ""},
      // A sound package followed by zeros, as long as it says it is.
      {"StorageBomb", Book([] { return DeflatedZeros("DATA/storage", SoundPackage(), 2 * kGiB); }),
       kBeyondReach, "", kBeyondReach},
      {"Zip64StorageBomb",
       Book(With([] { return DeflatedZeros("DATA/storage", SoundPackage(), 5 * kGiB); },
                 [](RawEntry& e) { e.zip64 = true; })),
       kBeyondReach, "", kBeyondReach},
      {"ZerosForAPackage", Book([] { return DeflatedZeros("DATA/storage", "", 2 * kGiB); }),
       "not a compound file", "", "not a package (not a compound file)"},
      // The sound package's size declared after the data, as streaming
      // writers do, and then a gigabyte of zeros.
      {"LongerThanDeclared",
       Book(With([] { return DeflatedZeros("DATA/storage", SoundPackage(), kGiB); },
                 [](RawEntry& e) {
                   // The size covers just the package while the data unpacks to 1 GiB, and the CRC
                   // is that of the whole gigabyte. The descriptor flag leaves zeros in the local
                   // header, so the small size stands in the descriptor and the directory.
                   e.size = SoundPackage().size();
                   e.dataDescriptor = true;
                 })),
       "Resource storage cannot be read: the book is damaged", "", "damaged"},
      {"ShorterThanDeclared", Book(With(Deflated, [](RawEntry& e) { e.size += 512; })),
       "Resource storage cannot be read: the book is damaged", "", "damaged"},
      {"EmptyStoredPackage", Book([] { return StoredEntry("DATA/storage", ""); }), "too short for a compound file", "",
       "not a package (too short for a compound file)"},
      // A stored package of 5 GiB in a book of half a megabyte.
      {"Zip64StoredBeyondTheBook",
       Book(With([] { return StoredEntry("DATA/storage", SoundPackage()); },
                 [](RawEntry& e) {
                   e.size = 5 * kGiB;
                   e.zip64 = true;
                 })),
       "does not fit the book", "", "does not fit the book"},
      {"PageDeclaringGiBs",
       Book(Deflated, With([] { return DeflatedZeros("HTML/P1", "<html>", 5 * kGiB); },
                           [](RawEntry& e) { e.zip64 = true; })),
       "", "Resource P1 is too large", ""},
      {"StoredPageBeyondTheBook",
       Book(Deflated, With([] { return StoredEntry("HTML/P1", "<html>"); }, [](RawEntry& e) { e.size = 3 * kGiB; })),
       "", "Resource P1 cannot be read: the book is damaged", ""},
      {"AdvertBlockDeclaringGiBs",
       Book(Deflated, Page, [] { return DeflatedZeros("DATA/ADVBLOCK", "[Rebrand]\r\n", 3 * kGiB); }),
       "Resource ADVBLOCK is too large", "", ""},
  };
  return books;
}

void PrintTo(const HostileBook& book, std::ostream* os) { *os << book.name; }

// The work runs in a forked copy of the process, so its memory use and side effects stay out of
// the caller. An exception ends the child before it writes, and the exit status is not looked at,
// so the caller sees that as an empty report.
std::string ReportFromChild(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    try {
      report = work();
    } catch (...) {
      ::_exit(1);
    }
    // A write to a pipe may take only part of the bytes, so the rest is sent from where it
    // stopped.
    for (size_t done = 0; done < report.size();) {
      const ssize_t w = ::write(fds[1], report.data() + done, report.size() - done);
      if (w <= 0) break;
      done += size_t(w);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[65536];
  // Reads until end of file, which comes once the child has gone, as the parent's own write end is
  // closed. This has to precede waitpid: a child with a report larger than the pipe holds would
  // block in write while the parent waited for it.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, size_t(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return report;
}

}  // namespace vlx::test
