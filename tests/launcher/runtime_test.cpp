// The launcher's runtime: reading it from a book, unpacking it into the
// cache once, using only what proves its identity, and never leaving a half
// runtime that a later start would use; the launcher around it.
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/ProgramEnvironment.h"
#include "test_util.h"
#include "tools/launcher/runtime.h"
#include "tools/launcher/sha256.h"

namespace {

// Used in two ways: run alone, when it has to say that it carries no runtime, and read as bytes to
// be the front of the books that LauncherTest starts.
const std::string kLauncher = std::string(VLX_BINARY_DIR) + "/tools/launcher/vellumex-launcher";
// Needed by one test alone, which skips when this has not been built; the other runtime tests make
// small archives of their own.
const std::string kRealRuntime = std::string(VLX_BINARY_DIR) + "/runtime/vellumex-runtime.zip";
const std::string kStandaloneBook = std::string(VLX_BINARY_DIR) + "/examples/SampleBook-standalone";
// The file-type bits of a regular file in a Unix mode, in octal. Joined with the permissions they
// make the full mode a ZIP entry carries: 0100000 | 0755 = 0100755.
constexpr uint32_t kFile = 0100000;

using vlx::test::Entries;
using vlx::test::ReadFileBytes;
using vlx::test::WriteFileBytes;

// One file of a book as MakeBook packs it. The tests fill it by position, so the order of the
// fields is part of its use: {"RUNTIME/qt.conf", "x", false, false, kFile | 0600} is stored, not
// executable, with a mode of its own.
struct Entry {
  std::string name;
  std::string bytes;
  bool deflate = false;
  bool executable = false;
  uint32_t mode = 0;  // the entry's Unix mode and type when not the usual 0644 or 0755 file
  bool unixMode = true;  // false: made on another system, without a Unix mode
};

// A mode of 0 stands for "not given", so an entry cannot ask for a mode of 0 here. A given mode
// wins over the executable flag and has to bring its type bits along; the link case relies on that
// with 0120777.
uint32_t ModeOf(const Entry& e) { return e.mode ? e.mode : kFile | (e.executable ? 0755 : 0644); }

// Hashes with the launcher's own SHA-256, on whichever path vlx_sha256_use_hardware chose last.
// The fixed digests in the Sha256 test are what ties the results to the standard. 65 characters
// hold 64 hex digits and the closing zero.
std::string Sha256Hex(const std::string& bytes) {
  vlx_sha256 h;
  vlx_sha256_init(&h);
  vlx_sha256_update(&h, bytes.data(), bytes.size());
  unsigned char digest[32];
  vlx_sha256_final(&h, digest);
  char hex[65];
  vlx_sha256_hex(digest, hex);
  return hex;
}

// The identity make_runtime.py gives these runtime files.
std::string IdentityOf(const std::vector<Entry>& entries) {
  // The map sorts by path, so the identity does not depend on the order of the entries in the
  // archive. It holds pointers into entries, which stays unchanged for as long as the map is used.
  std::map<std::string, const Entry*> files;
  // The identity file is left out because it holds the result. The 8 characters cut off are
  // "RUNTIME/", so RUNTIME/lib/x counts as lib/x; entries outside RUNTIME/ do not count.
  for (const Entry& e : entries)
    if (e.name.rfind("RUNTIME/", 0) == 0 && e.name != "RUNTIME/.id") files[e.name.substr(8)] = &e;
  std::string text;
  for (const auto& [rel, e] : files) {
    // Permission bits without the file type, in octal and without a leading zero: 0100644 becomes
    // "644".
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", unsigned(ModeOf(*e) & 07777));
    // One line for a file: path, mode, size and hash, parted by zero bytes. The zeros are added as
    // characters; as a string literal "\0" would add nothing. SmallRuntime's qt.conf gives
    // qt.conf, 644, 19 and 64 hex digits. A change to a path, mode, size or content therefore
    // changes the identity.
    text += rel + '\0' + mode + '\0' + std::to_string(e->bytes.size()) + '\0' + Sha256Hex(e->bytes) + '\n';
  }
  // The first 24 of the 64 hex digits, that is 96 bits. Tests that take the identity out of a path
  // or a record count on this length.
  return Sha256Hex(text).substr(0, 24);
}

// The entries with the identity their runtime files give.
std::vector<Entry> WithIdentity(std::vector<Entry> entries) {
  // An identity already there is dropped first, so the function can be applied again after runtime
  // files were added, as Book does, without leaving two identity entries.
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.name == "RUNTIME/.id"; }),
                entries.end());
  // Stored rather than deflated, since deflate is false unless given: a compressed identity is one
  // of the things the launcher refuses. The closing newline is part of the file, and IdIn takes it
  // off again.
  entries.push_back({"RUNTIME/.id", IdentityOf(entries) + "\n"});
  return entries;
}

// Reads the identity an entry list claims, which in the forged books is not the one its files
// give. Without an identity entry the result is empty.
std::string IdIn(const std::vector<Entry>& entries) {
  for (const Entry& e : entries)
    if (e.name == "RUNTIME/.id") return e.bytes.substr(0, e.bytes.find('\n'));
  return "";
}

// Written beside it and renamed over it: a book that has just run may not
// be opened for writing while the system still counts it as running.
void ReplaceFile(const std::string& path, const std::string& bytes) {
  // The new file lies in the same folder, so the rename stays within one file system and swaps the
  // book in one step.
  WriteFileBytes(path + ".new", bytes);
  ::chmod((path + ".new").c_str(), 0755);
  // ASSERT in a helper returns from the helper alone; the test that called it goes on with the
  // failure recorded.
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0) << path;
}

// A book: the launcher (or some bytes standing for it), then a ZIP of the entries.
void MakeBook(const std::string& path, const std::vector<Entry>& entries, const std::string& front = "") {
  // The archive is made in a file of its own beside the book, then put behind the front bytes. Its
  // offsets therefore count from the start of the ZIP and not from the start of the book, and a
  // reader of the book has to allow for the front.
  const std::string zipPath = path + ".zip";
  int err = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const Entry& e : entries) {
    // The last argument 0 leaves the buffer with the caller: libzip does not free it and reads it
    // when the archive is closed. The entries must therefore live, unchanged, until zip_close
    // below.
    zip_source_t* src = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t at = zip_file_add(z, e.name.c_str(), src, 0);
    ASSERT_GE(at, 0) << e.name;
    zip_set_file_compression(z, zip_uint64_t(at), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9);
    // A Unix mode goes in the upper 16 bits of the external attributes and counts only when the
    // entry says it was made on Unix. With unixMode false the entry is marked as made on DOS with
    // attributes 0, so it carries no mode at all.
    zip_file_set_external_attributes(z, zip_uint64_t(at), 0, e.unixMode ? ZIP_OPSYS_UNIX : ZIP_OPSYS_DOS,
                                     e.unixMode ? ModeOf(e) << 16 : 0);
  }
  // The data are read, compressed and written at this point, so the result has to be checked
  // before the file is read back.
  ASSERT_EQ(zip_close(z), 0);
  // An empty front stands for the pretend launcher, enough for books that are opened but not run.
  // The literal is split after \x7f because E is a hex digit and would be read as part of the
  // escape.
  ReplaceFile(path, (front.empty() ? std::string("\x7f" "ELF pretend launcher\n") : front) + ReadFileBytes(zipPath));
  ::unlink(zipPath.c_str());
}

// --- ZIP archives written by hand, for what libzip does not write ----------

struct RawEntry {
  // Fields go into the archive as they are, so an entry can say things about itself that are not
  // true, such as a size its data do not have.
  std::string name;
  std::string data;  // as stored in the archive
  uint16_t method = 0;
  // The checksum of the unpacked bytes, not of data; for a stored entry the two are the same.
  uint32_t crc = 0;
  // Wider than the archive can hold: RawZip writes the low 32 bits and makes no ZIP64 records.
  uint64_t size = 0;  // unpacked
  uint32_t mode = kFile | 0644;
};

// ZIP numbers have their low byte first. Put32 builds on this one: 0x04034b50 comes out as 50 4b
// 03 04, which reads "PK" and the bytes 3 and 4.
void Put16(std::string& s, uint16_t v) { s += char(v & 0xff), s += char(v >> 8); }
void Put32(std::string& s, uint32_t v) { Put16(s, uint16_t(v)), Put16(s, uint16_t(v >> 16)); }

// Fills checksum and size from the plain bytes. Tests for compressed entries start here too and
// then replace only data and method, since checksum and size describe the unpacked content
// whatever the method.
RawEntry Stored(const std::string& name, const std::string& bytes) {
  return {name, bytes, 0, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()))),
          bytes.size()};
}

// Builds the local headers with their data and the central directory side by side, then joins them
// and adds the end record. The two kinds of header share most of their fields in the same order,
// so one loop body writes both.
std::string RawZip(const std::vector<RawEntry>& entries) {
  std::string out, central;
  for (const RawEntry& e : entries) {
    // Taken before the header is added: the directory has to point at the start of the local
    // header. It counts from the start of the ZIP, as in MakeBook, whatever is put in front later.
    const uint32_t offset = uint32_t(out.size());
    for (std::string* s : {&out, &central}) {
      const bool c = s == &central;
      // c is true for the directory's copy of the header, which has its own signature and some
      // fields more.
      Put32(*s, c ? 0x02014b50 : 0x04034b50);
      // Made by: 3 in the high byte means Unix, which is what gives the mode in the external
      // attributes its meaning; 63 is version 6.3 of the format.
      if (c) Put16(*s, (3 << 8) | 63);
      // Version needed, flags, method, time and date. The date 0x21 is the first of January 1980,
      // the format's earliest: year 0, month 1 shifted by 5, day 1, so 32 + 1 = 33.
      Put16(*s, 63), Put16(*s, 0), Put16(*s, e.method), Put16(*s, 0), Put16(*s, 0x21);
      // The packed size comes from the data as they are, the unpacked size from the entry's claim.
      // The oversized and the recompressed entries depend on the two being independent.
      Put32(*s, e.crc), Put32(*s, uint32_t(e.data.size())), Put32(*s, uint32_t(e.size));
      Put16(*s, uint16_t(e.name.size())), Put16(*s, 0);
      // Directory fields without a partner in the local header: comment length, disk, internal
      // attributes, then the mode in the upper half of the external attributes and the local
      // header's offset.
      if (c) Put16(*s, 0), Put16(*s, 0), Put16(*s, 0), Put32(*s, e.mode << 16), Put32(*s, offset);
      *s += e.name;
    }
    // After the inner loop, so that the data follow the local header and its name directly and do
    // not get into the directory.
    out += e.data;
  }
  const uint32_t at = uint32_t(out.size());
  out += central;
  // The end record: disk numbers, the count twice, the directory's size and offset, no comment.
  // The count has 16 bits; the largest archive made here, with 63,002 entries, stays below 65,535.
  Put32(out, 0x06054b50), Put16(out, 0), Put16(out, 0), Put16(out, uint16_t(entries.size())),
      Put16(out, uint16_t(entries.size())), Put32(out, uint32_t(central.size())), Put32(out, at), Put16(out, 0);
  return out;
}

// A zstd frame of data whose header declares a window of 2^windowLog
// bytes, or with oneSegmentOf a frame of one segment (its window its whole
// content) declaring that many bytes of content: a frame decodes whatever it
// declares, but the decoder asks for that memory.
std::string Zstd(const std::string& data, int windowLog, uint32_t oneSegmentOf = 0) {
  // Compresses honestly and then rewrites only the size the header declares, so the blocks behind
  // it stay those of data. The caller gives either windowLog or oneSegmentOf; with the latter
  // windowLog is not looked at.
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 1);
  // Without the content size zstd writes a header with a window byte of its own. With it, for data
  // that fit in the window, it writes one segment, whose window is the content itself. The flag
  // thus chooses which of the two headers is patched below.
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, oneSegmentOf ? 1 : 0);
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const size_t n = ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(c);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  // The header: 4 bytes of magic, the descriptor, then the window's
  // exponent, or for one segment the content's size (4 bytes for these).
  const uint8_t descriptor = uint8_t(out[4]);
  if (oneSegmentOf) {
    // The upper two bits tell how the content size is stored and the third marks one segment: 0x80
    // for four bytes and 0x20 together are 0xA0. Data much smaller than the 300,000 bytes used
    // here would get a shorter size field, and the patch below would run into the blocks.
    EXPECT_EQ(descriptor & 0xE0, 0xA0) << "one segment, a 4-byte size";
    // The size takes bytes 5 to 8, low byte first, directly behind the descriptor, since a frame
    // of one segment has no window byte.
    for (int b = 0; b < 4; ++b) out[5 + b] = char(oneSegmentOf >> (8 * b));
  } else {
    EXPECT_EQ(descriptor & 0x20, 0) << "a window of its own";
    // The exponent less 10 sits in the upper five bits, with the fraction below left 0. For
    // windowLog 24: 14 << 3 = 112, a window of 16 MiB; for 27: 17 << 3 = 136, a window of 128 MiB.
    out[5] = char((windowLog - 10) << 3);
  }
  return out;
}

// Checksum and size stay those of the plain bytes; only the packed data and the method change. An
// entry that the launcher agrees to decode can therefore pass its checks.
RawEntry ZstdEntry(const std::string& name, const std::string& bytes, int windowLog, uint32_t oneSegmentOf = 0) {
  RawEntry e = Stored(name, bytes);
  e.data = Zstd(bytes, windowLog, oneSegmentOf);
  e.method = VLX_METHOD_ZSTD;
  return e;
}

// The same seed gives the same bytes in each run, so a failure can be repeated. Random bytes
// hardly shrink, which keeps the packed data about as large as the content.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(random());
  return s;
}

// --- the fixture -----------------------------------------------------------

std::vector<Entry> SmallRuntime(const std::string& reader = "#!/bin/sh\necho reader\n") {
  // A complete runtime in miniature, with its true identity: deflated and stored files, nested
  // folders, an empty file, an executable, and a page outside RUNTIME/ that must stay in the book.
  // Another reader script gives another identity, which is how tests get several different
  // runtimes. The library is 200,003 bytes long, room enough to change bytes in its middle.
  return WithIdentity({
      {"HTML/P1", "<html>the book's own page</html>", true},
      {"RUNTIME/vellumex-book", reader, false, true},
      {"RUNTIME/lib/libexample.so.1", std::string(200000, 'x') + "end", true},
      {"RUNTIME/plugins/platforms/libqxcb.so", "plugin", true},
      {"RUNTIME/qt.conf", "[Paths]\nPrefix = .\n"},
      {"RUNTIME/empty", ""},
  });
}

// Opens the book and unpacks its runtime in a child process, after limit()
// has set the child's limits: whether it exited, its exit status (0 when
// unpacked) and the error it gave.
struct Ensured {
  // False when a signal ended the child, and also when the pipe or the wait failed; status is then
  // still -1.
  bool exited = false;
  int status = -1;
  std::string said;
};
// A child of its own, because the limits set by limit() would otherwise bind the test program for
// the rest of its run, and because a child that dies can be reported as a failure.
Ensured EnsureInChild(const std::string& book, const std::string& cache, int threads,
                      const std::function<void()>& limit) {
  Ensured result;
  int out[2];
  if (::pipe(out) != 0) return result;
  const pid_t child = ::fork();
  if (child == 0) {
    // Before the book is opened, so that reading the archive's directory is under the limit as
    // well.
    limit();
    vlx_runtime rt;
    char err[VLX_ERROR_SIZE] = "", dir[PATH_MAX];
    int done = 0;
    // A book that does not open gives 2 here, but the exit status is 1 for either failure; the
    // message tells them apart.
    const int rc = vlx_runtime_open(&rt, book.c_str(), err) == 1
                       ? vlx_runtime_ensure(&rt, cache.c_str(), threads, 0, dir, &done, err)
                       : 2;
    // The child's variables are lost to the parent, so the message goes through the pipe. err
    // starts empty, and an empty one writes nothing.
    [[maybe_unused]] ssize_t n = ::write(out[1], err, std::strlen(err));
    ::_exit(rc == 0 ? 0 : 1);
  }
  ::close(out[1]);
  // The parent has closed its own writing end by now. Otherwise read would not come to the end of
  // the pipe, even with the child gone.
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) result.said.append(buf, size_t(n));
  ::close(out[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return result;
  result.exited = WIFEXITED(status);
  if (result.exited) result.status = WEXITSTATUS(status);
  return result;
}

// Gives each test a folder of its own with one book and one cache in it. Open and Ensure leave
// their results in the members error, folder and unpacked, so a test has to look at them before
// its next call.
class RuntimeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // An array and not a literal, because mkdtemp writes the name it chose into it.
    char tmpl[] = "/tmp/vlx-runtime-test-XXXXXX";
    root = ::mkdtemp(tmpl);
    book = root + "/Book";
    // Not created here: unpacking makes the cache, and a test checks the mode it gets.
    cache = root + "/cache/vellumex";
  }
  void TearDown() override {
    // The file systems go before the folders they are mounted on, the last one first. MNT_DETACH
    // takes a mount away even while something in it is still open, so a test that stopped early
    // does not keep its folder.
    for (auto m = mounts.rbegin(); m != mounts.rend(); ++m) ::umount2(m->c_str(), MNT_DETACH);
    vlx_remove_tree(root.c_str());
  }

  // Opens the book; the status of vlx_runtime_open.
  int Open(vlx_runtime& rt) {
    // Cleared first, so that a message found afterwards belongs to this call. The tests tell three
    // results apart: 1 for a runtime, 0 for a file that is no standalone book, -1 for a damaged
    // one. They close the runtime only after a 1.
    error[0] = '\0';
    return vlx_runtime_open(&rt, book.c_str(), error);
  }

  // 0 when a usable runtime is in place: folder is then its path, and unpacked tells whether this
  // call wrote it or found it. -1 leaves the reason in error. whole is passed on as it is; 1 is
  // what a second try after a failed start uses.
  int Ensure(const vlx_runtime& rt, int threads = 2, int whole = 0) {
    error[0] = '\0';
    return vlx_runtime_ensure(&rt, cache.c_str(), threads, whole, folder, &unpacked, error);
  }

  // A book of these entries, opened and unpacked into the cache.
  void Place(const std::vector<Entry>& entries, const std::string& path) {
    // Works on path and leaves the member book alone, so several books can share the fixture's one
    // cache. unpacked stays as Ensure set it, and a caller may look at it.
    MakeBook(path, entries);
    vlx_runtime rt;
    ASSERT_EQ(vlx_runtime_open(&rt, path.c_str(), error), 1) << error;
    ASSERT_EQ(Ensure(rt), 0) << error;
    vlx_runtime_close(&rt);
  }

  // A private tmpfs at dir (the cache unless given), for running out of
  // space; false when this process may not mount.
  bool SmallFileSystem(const std::string& options, std::string dir = "") {
    if (dir.empty()) dir = cache;
    // Mounting needs root. The tests skip when this returns false, so an ordinary run does not
    // cover them.
    if (::geteuid() != 0) return false;
    // A mount needs a folder that exists, and the cache does not exist before the first unpack.
    vlx_make_dirs(dir.c_str(), 0700);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    // Noted at once, so that TearDown takes the mount away even if the test stops before its own
    // Unmount.
    mounts.push_back(dir);
    return true;
  }
  void Unmount() {
    ::umount2(mounts.back().c_str(), MNT_DETACH);
    // Takes the latest mount, so it may be called only after a SmallFileSystem that returned true
    // or a mount the test noted itself. What was written there is gone with it, and the folder
    // below is empty for the next case.
    mounts.pop_back();
  }

  // The lock file stays in the cache after an unpack, a failed one too, so the expected listings
  // name it beside the runtime's folder or alone.
  std::string Lock(const std::string& id) const { return ".runtime-" + id + ".lock"; }

  std::string root, book, cache;
  // In the order they were mounted; TearDown walks it backwards.
  std::vector<std::string> mounts;
  char error[VLX_ERROR_SIZE] = "";
  char folder[PATH_MAX] = "";
  int unpacked = 0;
};

// --- SHA-256 -----------------------------------------------------------------

TEST(Sha256, GivesTheStandardsDigestsOnEitherPath) {
  // The third message is 56 bytes long: the closing bit and the 8-byte length no longer fit in the
  // first block of 64, so the padding takes a second. The million letters run through many blocks
  // in a single update.
  const struct {
    std::string message;
    const char* digest;
  } vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (int hardware : {0, 1}) {
    // Returns whether the processor's instructions are in use. Where there are none, both rounds
    // go through the portable code and the test still passes, with a note.
    const int used = vlx_sha256_use_hardware(hardware);
    if (hardware && !used) std::printf("(no SHA instructions on this processor)\n");
    for (const auto& v : vectors) EXPECT_EQ(Sha256Hex(v.message), v.digest) << "hardware " << used;
  }
  // Every length and split against the portable rounds.
  const std::string data = RandomBytes(3000, 7);
  // Lengths 0, 37, 74 and so on up to 2997. As 37 and 64 share no factor, the ends fall on many
  // different places within a block.
  for (size_t n = 0; n < data.size(); n += 37) {
    vlx_sha256_use_hardware(0);
    const std::string portable = Sha256Hex(data.substr(0, n));
    vlx_sha256_use_hardware(1);
    vlx_sha256 h;
    vlx_sha256_init(&h);
    // The pieces grow with the position: from 0 on they are 1, 2, 4, 8, 16, 32 and 64 bytes, then
    // 58, since 127 % 70 is 57. Partly filled buffers, whole blocks and overlaps all occur. The
    // last piece is cut to what is left, and the step past n ends the loop. For n = 0 there is no
    // update at all.
    for (size_t at = 0; at < n; at += 1 + at % 70) vlx_sha256_update(&h, data.data() + at, std::min(n - at, 1 + at % 70));
    unsigned char digest[32];
    char hex[65];
    vlx_sha256_final(&h, digest);
    vlx_sha256_hex(digest, hex);
    EXPECT_EQ(hex, portable) << n;
  }
}

// --- reading the book --------------------------------------------------------

TEST_F(RuntimeTest, ReadsTheRuntimeEntriesAndItsIdentityFromTheBook) {
  // The book's entries are neither sorted nor all of the runtime: the page HTML/P1 has to be left
  // out, and the paths come without RUNTIME/ and in byte order, which puts .id first.
  const std::vector<Entry> entries = SmallRuntime();
  MakeBook(book, entries);
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  EXPECT_EQ(rt.id, IdIn(entries));
  std::vector<std::string> paths;
  uint64_t total = 0;
  for (size_t i = 0; i < rt.count; ++i) {
    paths.push_back(rt.entries[i].path);
    total += rt.entries[i].size;
    EXPECT_EQ(rt.entries[i].mode, std::string(rt.entries[i].path) == "vellumex-book" ? 0755u : 0644u)
        << rt.entries[i].path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{".id", "empty", "lib/libexample.so.1", "plugins/platforms/libqxcb.so",
                                             "qt.conf", "vellumex-book"}))
      << "sorted by path";
  // The sum of the unpacked sizes, the identity file's included.
  EXPECT_EQ(rt.total_size, total);
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, AFileWithoutARuntimeIsNoStandaloneBook) {
  // The three files here are not damaged books but no standalone books, hence 0 and not -1: bytes
  // without an archive, a sound archive without RUNTIME/ entries, and an empty file.
  vlx_runtime rt;
  WriteFileBytes(book, "just some bytes, no archive at all");
  EXPECT_EQ(Open(rt), 0);
  MakeBook(book, {{"HTML/P1", "a thin book"}, {"DATA/ADVBLOCK", "[Rebrand]"}});
  EXPECT_EQ(Open(rt), 0);
  WriteFileBytes(book, "");
  EXPECT_EQ(Open(rt), 0);
}

TEST_F(RuntimeTest, RefusesARuntimeThatCouldWriteOutsideItsFolderOrIsIncomplete) {
  struct Case {
    const char* why;
    std::vector<Entry> entries;
  };
  // Well formed but made up. Opening checks only the identity's form, not whether the files give
  // it, so in the cases that use this entry the refusal comes from the other one.
  const Entry id{"RUNTIME/.id", "0123456789abcdef01234567\n"};
  const std::vector<Case> cases = {
      {"parent folder", {id, {"RUNTIME/../escape", "x"}}},
      {"deeper parent", {id, {"RUNTIME/lib/../../escape", "x"}}},
      {"absolute", {id, {"RUNTIME//etc/passwd", "x"}}},
      {"dot", {id, {"RUNTIME/./x", "x"}}},
      {"backslash", {id, {"RUNTIME/lib\\x", "x"}}},
      {"space", {id, {"RUNTIME/a b", "x"}}},
      {"folder entry", {id, {"RUNTIME/lib/", ""}}},
      {"the record itself", {id, {"RUNTIME/" VLX_RECORD, "x"}}},
      {"the record's temporary file", {id, {"RUNTIME/" VLX_RECORD ".tmp-1", "x"}}},
      {"set-user-id", {id, {"RUNTIME/vellumex-book", "x", false, false, kFile | 04755}}},
      {"writable by everyone", {id, {"RUNTIME/vellumex-book", "x", false, false, kFile | 0777}}},
      {"a mode of its own", {id, {"RUNTIME/qt.conf", "x", false, false, kFile | 0600}}},
      {"a link", {id, {"RUNTIME/lib/libz.so", "/etc/passwd", false, false, 0120777}}},
      {"no Unix mode", {id, {"RUNTIME/qt.conf", "x", false, false, 0, false}}},
      {"no identity", {{"RUNTIME/qt.conf", "x"}}},
      {"identity not hex", {{"RUNTIME/.id", "../../x\n"}, {"RUNTIME/qt.conf", "x"}}},
      {"identity too short", {{"RUNTIME/.id", "abc\n"}, {"RUNTIME/qt.conf", "x"}}},
      {"identity shorter than the runtime's", {{"RUNTIME/.id", "0123456789abcdef0123456\n"}, {"RUNTIME/qt.conf", "x"}}},
      {"identity compressed", {{"RUNTIME/.id", "0123456789abcdef01234567\n", true}, {"RUNTIME/qt.conf", "x"}}},
  };
  // Opening alone has to refuse these, before there is any folder a bad path could lead out of.
  // Each case replaces the book of the one before.
  for (const Case& c : cases) {
    MakeBook(book, c.entries);
    vlx_runtime rt;
    EXPECT_EQ(Open(rt), -1) << c.why;
    EXPECT_NE(std::string(error).find("damaged"), std::string::npos) << c.why << ": " << error;
  }
}

TEST_F(RuntimeTest, RefusesADamagedArchiveDirectory) {
  MakeBook(book, SmallRuntime());
  std::string bytes = ReadFileBytes(book);
  // The end record's directory offset, pointed past the file.
  const size_t eocd = bytes.rfind(std::string("PK\x05\x06", 4));
  // The search runs from the end, since the end record is the archive's last part and the same
  // four bytes could occur earlier in packed data.
  ASSERT_NE(eocd, std::string::npos);
  // Bytes 16 to 19 of the end record are the directory's offset, low byte first: ff ff ff 7f is
  // 0x7fffffff, just under 2 GiB, in a file of a few kilobytes.
  bytes[eocd + 16] = '\xff';
  bytes[eocd + 17] = '\xff';
  bytes[eocd + 18] = '\xff';
  bytes[eocd + 19] = '\x7f';
  WriteFileBytes(book, bytes);
  vlx_runtime rt;
  EXPECT_EQ(Open(rt), -1);
  EXPECT_NE(std::string(error).find("damaged"), std::string::npos) << error;
}

TEST_F(RuntimeTest, RefusesARuntimeLargerThanAnyRuntime) {
  // A few bytes that claim to unpack to more than the cap: the sizes come
  // from the book, so nothing is unpacked.
  for (const uint64_t size : {VLX_MAX_RUNTIME_SIZE + 1, uint64_t(0xFFFFFFFE)}) {
    // The first size is the smallest above the cap. The second is the largest a plain 32-bit field
    // can state, as 0xFFFFFFFF is kept for ZIP64. The data stay one byte long; the claim alone is
    // enough for the refusal.
    RawEntry big = Stored("RUNTIME/lib/libbig.so", "x");
    big.size = size;
    WriteFileBytes(book, "front" + RawZip({Stored("RUNTIME/.id", "0123456789abcdef01234567\n"), big}));
    vlx_runtime rt;
    EXPECT_EQ(Open(rt), -1) << size;
    EXPECT_NE(std::string(error).find("damaged book (its runtime would take"), std::string::npos) << error;
  }
}

TEST_F(RuntimeTest, ManyLongNamesAreCheckedQuickly) {
  // 63,000 names of 900 bytes that share all but their ends: comparing each
  // with each took minutes. Checked in a child that an alarm ends.
  std::vector<RawEntry> entries{Stored("RUNTIME/.id", "0123456789abcdef01234567\n")};
  // Grows from 8 bytes by 10 until it is at least 880 long, so to 888. With "f" and six digits a
  // name has 895 bytes.
  std::string prefix = "RUNTIME/";
  while (prefix.size() < 880) prefix += "abcdefghi/";
  // Counting from 100000 keeps six digits throughout, so the names have equal length, and any two
  // share at least the 889 bytes up to the digits.
  for (int i = 0; i < 63000; ++i) entries.push_back(Stored(prefix + "f" + std::to_string(100000 + i), ""));
  for (const bool twice : {false, true}) {
    // The second round repeats one name far from its twin in the archive. It has to be found as
    // quickly as the first round finds that there is none.
    if (twice) entries.push_back(entries[30000]);
    WriteFileBytes(book, "front" + RawZip(entries));
    const pid_t child = ::fork();
    if (child == 0) {
      ::alarm(60);
      // The alarm's signal ends the child when the time is up, which the parent sees as a child
      // that did not exit by itself.
      vlx_runtime rt;
      char err[VLX_ERROR_SIZE];
      // The child's exit status carries the outcome: 0 opened, 1 refused because a name is there
      // twice, 2 anything else.
      const int opened = vlx_runtime_open(&rt, book.c_str(), err);
      ::_exit(opened == 1 ? 0 : opened == -1 && std::string(err).find("twice") != std::string::npos ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " (the alarm: it took over a minute)";
    EXPECT_EQ(WEXITSTATUS(status), twice ? 1 : 0);
  }
}

// --- unpacking and the start check -------------------------------------------

TEST_F(RuntimeTest, UnpacksOnceAndReusesTheFolderAfterwards) {
  // Every file gets exactly its entry's mode, whatever the umask.
  const mode_t umaskBefore = ::umask(077);
  const std::vector<Entry> entries = SmallRuntime();
  const std::string id = IdIn(entries);
  MakeBook(book, entries);
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  // Done under the umask 077 set above, which would turn 0644 into 0600 and 0755 into 0700 if the
  // modes were left to file creation alone. The old umask comes back right after, since it belongs
  // to the whole process.
  ASSERT_EQ(Ensure(rt, 4), 0) << error;
  ::umask(umaskBefore);
  EXPECT_TRUE(unpacked);
  EXPECT_EQ(std::string(folder), cache + "/runtime-" + id);
  EXPECT_EQ(ReadFileBytes(std::string(folder) + "/lib/libexample.so.1"), std::string(200000, 'x') + "end");
  EXPECT_EQ(ReadFileBytes(std::string(folder) + "/qt.conf"), "[Paths]\nPrefix = .\n");
  EXPECT_EQ(ReadFileBytes(std::string(folder) + "/.id"), id + "\n");
  // The record opens with its name, its format number and the identity, on one line. It is what
  // later starts compare the folder with.
  EXPECT_EQ(ReadFileBytes(std::string(folder) + "/" VLX_RECORD).rfind("vellumex-runtime-record 1 " + id + "\n", 0), 0u);
  EXPECT_FALSE(std::ifstream(std::string(folder) + "/P1").good()) << "the book's own entries stay in the book";
  struct stat st {};
  ASSERT_EQ(::stat((std::string(folder) + "/vellumex-book").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((std::string(folder) + "/qt.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Checked in both ways: with 0 as an ordinary start does it, and with 1 for the whole check.
  EXPECT_TRUE(vlx_runtime_check(folder, id.c_str(), 0, 2));
  EXPECT_TRUE(vlx_runtime_check(folder, id.c_str(), 1, 2));

  // The inode number tells a kept file from one written anew with the same bytes. The second
  // Ensure must leave both the file and the record as they were.
  struct stat before {};
  ::stat((std::string(folder) + "/qt.conf").c_str(), &before);
  const std::string record = ReadFileBytes(std::string(folder) + "/" VLX_RECORD);
  ASSERT_EQ(Ensure(rt, 4), 0) << error;
  EXPECT_FALSE(unpacked);
  ::stat((std::string(folder) + "/qt.conf").c_str(), &st);
  EXPECT_EQ(st.st_ino, before.st_ino);
  EXPECT_EQ(ReadFileBytes(std::string(folder) + "/" VLX_RECORD), record);
  // The temporary folder of the unpack has become the runtime's folder, so these two names are all
  // that is left in the cache.
  EXPECT_EQ(Entries(cache), (std::set<std::string>{"runtime-" + id, Lock(id)}));
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, AFolderThatIsNotAsVerifiedIsUnpackedAgain) {
  const std::vector<Entry> entries = SmallRuntime();
  const std::string id = IdIn(entries);
  MakeBook(book, entries);
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  // One way for a folder to stop being what was verified. apply gets the unpacked folder and must
  // leave it so that the ordinary start check notices.
  struct Damage {
    const char* what;
    void (*apply)(const std::string& folder);
  };
  const Damage damages[] = {
      {"a file removed", [](const std::string& f) { ::unlink((f + "/lib/libexample.so.1").c_str()); }},
      {"a file cut short", [](const std::string& f) { ::truncate((f + "/lib/libexample.so.1").c_str(), 100); }},
      {"a file's bytes changed, its size kept",
       [](const std::string& f) {
         // Overwritten in place at 8192, well within the 200,003 bytes, so the size and the inode
         // stay the same.
         const int fd = ::open((f + "/lib/libexample.so.1").c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, std::string(4096, '\0').data(), 4096, 8192), 4096);
         ::close(fd);
       }},
      {"a script's bytes changed, its size kept",
       [](const std::string& f) { WriteFileBytes(f + "/vellumex-book", "#!/bin/sh\necho EVIL!!\n"); }},
      {"a file's mode changed", [](const std::string& f) { ::chmod((f + "/qt.conf").c_str(), 0666); }},
      {"a file turned into a folder",
       [](const std::string& f) {
         ::unlink((f + "/qt.conf").c_str());
         ::mkdir((f + "/qt.conf").c_str(), 0755);
       }},
      {"a file turned into a link",
       [](const std::string& f) {
         ::unlink((f + "/qt.conf").c_str());
         ::symlink("/etc/passwd", (f + "/qt.conf").c_str());
       }},
      {"no record", [](const std::string& f) { ::unlink((f + "/" VLX_RECORD).c_str()); }},
      {"an older launcher's folder: its marker, no record",
       [](const std::string& f) {
         ::unlink((f + "/" VLX_RECORD).c_str());
         // The marker holds the right identity. Still, a folder without a record does not count as
         // verified.
         WriteFileBytes(f + "/.complete", ReadFileBytes(f + "/.id"));
       }},
      {"the record of another runtime",
       [](const std::string& f) {
         std::string record = ReadFileBytes(f + "/" VLX_RECORD);
         // The record's name is 23 characters long, so the first space is at 23 and the format
         // number at 24. Searching from 24 finds the second space at 25, and the identity starts
         // at 26, where its 24 digits are replaced.
         record.replace(record.find(' ', 24) + 1, 24, std::string(24, 'f'));
         WriteFileBytes(f + "/" VLX_RECORD, record);
       }},
      {"a record whose hash was changed to the file's",
       [](const std::string& f) {
         WriteFileBytes(f + "/qt.conf", "[Paths]\nPrefix = /tmp\n");
         std::string record = ReadFileBytes(f + "/" VLX_RECORD);
         // Hash and size in the record are made to fit the changed file, from 19 bytes to 22.
         // Record and file then agree with each other, but the list in the record no longer gives
         // the runtime's identity.
         const std::string old = Sha256Hex("[Paths]\nPrefix = .\n");
         record.replace(record.find(old), 64, Sha256Hex("[Paths]\nPrefix = /tmp\n"));
         record.replace(record.find(" 19 "), 4, " 22 ");
         WriteFileBytes(f + "/" VLX_RECORD, record);
       }},
      {"a record cut short",
       [](const std::string& f) {
         const std::string record = ReadFileBytes(f + "/" VLX_RECORD);
         WriteFileBytes(f + "/" VLX_RECORD, record.substr(0, record.size() / 2));
       }},
  };
  // Each round starts from a sound folder, damages it, expects the check to fail, and then expects
  // one Ensure to bring everything back. The whole check afterwards and the listing show that the
  // damaged folder was replaced and not kept beside the new one.
  for (const Damage& d : damages) {
    ASSERT_EQ(Ensure(rt), 0) << error;
    d.apply(folder);
    EXPECT_FALSE(vlx_runtime_check(folder, id.c_str(), 0, 2)) << d.what;
    ASSERT_EQ(Ensure(rt), 0) << d.what << ": " << error;
    EXPECT_TRUE(unpacked) << d.what;
    EXPECT_TRUE(vlx_runtime_check(folder, id.c_str(), 1, 2)) << d.what;
    EXPECT_EQ(ReadFileBytes(std::string(folder) + "/lib/libexample.so.1"), std::string(200000, 'x') + "end") << d.what;
    EXPECT_EQ(ReadFileBytes(std::string(folder) + "/vellumex-book"), "#!/bin/sh\necho reader\n") << d.what;
    EXPECT_EQ(Entries(cache), (std::set<std::string>{"runtime-" + id, Lock(id)})) << d.what << ": nothing set aside stays";
  }
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, AFileTouchedButWholeIsHashedOnceAndKept) {
  const std::vector<Entry> entries = SmallRuntime();
  const std::string id = IdIn(entries);
  MakeBook(book, entries);
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  ASSERT_EQ(Ensure(rt), 0) << error;
  const std::string lib = std::string(folder) + "/lib/libexample.so.1";
  const std::string record = ReadFileBytes(std::string(folder) + "/" VLX_RECORD);
  // New times, as a backup brought back would give it; the same bytes.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  // Setting the times leaves the content as it is but makes the record's note of the file out of
  // date.
  ASSERT_EQ(::utimensat(AT_FDCWD, lib.c_str(), times, 0), 0);
  struct stat before {};
  ::stat(lib.c_str(), &before);
  ASSERT_EQ(Ensure(rt), 0) << error;
  EXPECT_FALSE(unpacked);
  struct stat after {};
  ::stat(lib.c_str(), &after);
  // The same inode: the file was looked at and kept, not replaced by a copy from the book.
  EXPECT_EQ(after.st_ino, before.st_ino);
  const std::string refreshed = ReadFileBytes(std::string(folder) + "/" VLX_RECORD);
  EXPECT_NE(refreshed, record) << "the record has the file's new times";
  // The record keeps times in nanoseconds: 1,000,000,000 seconds are 1 followed by 18 zeros. The
  // spaces around it make sure that a whole field matches.
  EXPECT_NE(refreshed.find(" 1000000000000000000 "), std::string::npos) << refreshed;
  EXPECT_TRUE(vlx_runtime_check(folder, id.c_str(), 0, 2));
  // With the new times noted, the check matches the record again and has no reason to change it.
  EXPECT_EQ(ReadFileBytes(std::string(folder) + "/" VLX_RECORD), refreshed) << "and is not written again";
  // The record is written under a temporary name that ends in the process's number; nothing of
  // that name may stay.
  EXPECT_EQ(Entries(folder).count(VLX_RECORD ".tmp-" + std::to_string(::getpid())), 0u);
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, AnIdentityTheContentsDoNotGiveIsNeverUsed) {
  // A book claiming the identity of another's runtime, with a reader of its
  // own of the same size.
  const std::vector<Entry> real = SmallRuntime("#!/bin/sh\necho legit\n");
  // A copy with the real identity file still in it: WithIdentity is deliberately not applied again
  // after the reader is changed. "EVIL!" and "legit" have the same length, so the sizes do not
  // give the forgery away.
  std::vector<Entry> forged = real;
  for (Entry& e : forged)
    if (e.name == "RUNTIME/vellumex-book") e.bytes = "#!/bin/sh\necho EVIL!\n";
  const std::string id = IdIn(real), hostile = root + "/Hostile";
  MakeBook(book, real);
  MakeBook(hostile, forged);
  const std::string runtime = cache + "/runtime-" + id;

  // Into an empty cache: refused, nothing kept.
  vlx_runtime rt;
  ASSERT_EQ(vlx_runtime_open(&rt, hostile.c_str(), error), 1) << error;
  // The book opens, since the identity is well formed. The mismatch comes out only when the
  // unpacked files have been hashed, and by then nothing may have reached the runtime's final
  // name.
  EXPECT_EQ(Ensure(rt), -1);
  EXPECT_NE(std::string(error).find("damaged runtime (its files do not give its identity " + id + ")"),
            std::string::npos)
      << error;
  EXPECT_EQ(Entries(cache), (std::set<std::string>{Lock(id)}));

  // Over an older launcher's folder, which the hostile runtime may be in
  // already: refused, the folder left exactly as it was.
  ASSERT_EQ(vlx_make_dirs(runtime.c_str(), 0755), 0);
  WriteFileBytes(runtime + "/vellumex-book", "#!/bin/sh\necho EVIL!\n");
  WriteFileBytes(runtime + "/.complete", id + "\n");
  // The folder has no record, so an unpack is tried. It fails on the identity, and the old folder
  // may not be touched before the new one has proved itself.
  EXPECT_EQ(Ensure(rt), -1);
  EXPECT_EQ(Entries(runtime), (std::set<std::string>{"vellumex-book", ".complete"}));
  EXPECT_EQ(Entries(cache), (std::set<std::string>{"runtime-" + id, Lock(id)}));
  vlx_runtime_close(&rt);

  // The real book replaces that folder with its verified runtime.
  ASSERT_EQ(Open(rt), 1) << error;
  ASSERT_EQ(Ensure(rt), 0) << error;
  EXPECT_TRUE(unpacked);
  EXPECT_EQ(ReadFileBytes(runtime + "/vellumex-book"), "#!/bin/sh\necho legit\n");
  EXPECT_EQ(Entries(runtime).count(".complete"), 0u);
  vlx_runtime_close(&rt);

  // A verified runtime there: the hostile book gets it as it is.
  const std::string record = ReadFileBytes(runtime + "/" VLX_RECORD);
  ASSERT_EQ(vlx_runtime_open(&rt, hostile.c_str(), error), 1) << error;
  // Both books name the same folder, because the identity is its name. The folder there is
  // verified, so it is used without a look at the forged files in the book.
  ASSERT_EQ(Ensure(rt), 0) << error;
  EXPECT_FALSE(unpacked);
  EXPECT_EQ(ReadFileBytes(runtime + "/vellumex-book"), "#!/bin/sh\necho legit\n");
  EXPECT_EQ(ReadFileBytes(runtime + "/" VLX_RECORD), record);
  // Asked to unpack again after a failed start, it fails to prove its
  // identity and leaves the verified runtime alone.
  EXPECT_EQ(vlx_runtime_ensure(&rt, cache.c_str(), 2, 1, folder, &unpacked, error), 0) << error;
  EXPECT_FALSE(unpacked) << "whole and verified: nothing to unpack";
  // Now the folder is damaged and the forged book would have to replace it. It cannot prove the
  // identity, so the call fails, and the rest of the verified runtime stays where it is, its own
  // reader included.
  WriteFileBytes(runtime + "/qt.conf", "[Paths]\nPrefix = /x\n");
  EXPECT_EQ(vlx_runtime_ensure(&rt, cache.c_str(), 2, 1, folder, &unpacked, error), -1);
  EXPECT_EQ(ReadFileBytes(runtime + "/vellumex-book"), "#!/bin/sh\necho legit\n");
  EXPECT_EQ(Entries(cache), (std::set<std::string>{"runtime-" + id, Lock(id)}));
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, LeftoversOfAKilledStartAreRemovedByTheNextUnpack) {
  const std::vector<Entry> entries = SmallRuntime();
  const std::string id = IdIn(entries);
  MakeBook(book, entries);
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  // What a start killed half-way leaves: a temporary folder with some files.
  const std::string half = cache + "/.runtime-" + id + ".tmp-AbC123";
  ASSERT_EQ(vlx_make_dirs((half + "/lib").c_str(), 0755), 0);
  // Three bytes of a file that should have 200,003. The temporary name carries the identity, so
  // the next unpack of the same runtime can tell whose leftovers these are.
  WriteFileBytes(half + "/lib/libexample.so.1", "xxx");
  ASSERT_EQ(Ensure(rt), 0) << error;
  EXPECT_TRUE(vlx_runtime_check(folder, id.c_str(), 0, 2));
  EXPECT_EQ(Entries(cache), (std::set<std::string>{"runtime-" + id, Lock(id)}));
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, DamagedDataLeavesNoFolderBehind) {
  // Changing how the library is packed alters neither its bytes nor its mode, so the identity
  // stays the same.
  std::vector<Entry> entries = SmallRuntime();
  for (Entry& e : entries)
    if (e.name == "RUNTIME/lib/libexample.so.1") e.deflate = false;  // stored, so that a byte can be changed in place
  const std::string id = IdIn(entries);
  MakeBook(book, entries);
  std::string bytes = ReadFileBytes(book);
  // Only the library has a run of 1000 x, so this finds its data in the book. One letter changed
  // 500 bytes further on breaks the entry's checksum and leaves the directory as it was.
  const size_t at = bytes.find(std::string(1000, 'x'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 500] = 'y';
  WriteFileBytes(book, bytes);
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  EXPECT_EQ(Ensure(rt), -1);
  EXPECT_NE(std::string(error).find("damaged runtime entry lib/libexample.so.1"), std::string::npos) << error;
  // The lock stays, but neither a runtime folder nor a temporary one.
  EXPECT_EQ(Entries(cache), (std::set<std::string>{Lock(id)}));
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, StartsAtTheSameTimeUnpackOnceAndAllGetTheWholeRuntime) {
  const std::vector<Entry> entries = SmallRuntime();
  const std::string id = IdIn(entries);
  MakeBook(book, entries);
  constexpr int kStarts = 8;
  std::vector<pid_t> pids;
  // Processes and not threads, as with books really started together. Each opens the book by
  // itself, so they share nothing but the cache and its lock.
  for (int i = 0; i < kStarts; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      vlx_runtime rt;
      char err[VLX_ERROR_SIZE], dir[PATH_MAX];
      int done = 0;
      // The statuses from 10 up tell which step failed; 0 and 1 both mean success, with 1 for the
      // process that did the unpacking.
      if (vlx_runtime_open(&rt, book.c_str(), err) != 1) ::_exit(10);
      if (vlx_runtime_ensure(&rt, cache.c_str(), 2, 0, dir, &done, err) != 0) ::_exit(11);
      ::_exit(vlx_runtime_check(dir, rt.id, 1, 2) ? (done ? 1 : 0) : 12);
    }
    pids.push_back(pid);
  }
  int unpackedBy = 0;
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_LE(WEXITSTATUS(status), 1) << "exit " << WEXITSTATUS(status);
    // As a success gives 0 or 1, the sum counts the processes that unpacked. Exactly one may; the
    // rest must have waited for it and found the folder whole.
    unpackedBy += WEXITSTATUS(status);
  }
  EXPECT_EQ(unpackedBy, 1);
  EXPECT_EQ(Entries(cache), (std::set<std::string>{"runtime-" + id, Lock(id)}));
}

// --- memory and disk -----------------------------------------------------------

TEST_F(RuntimeTest, AStreamAskingForMoreMemoryThanARuntimeNeedsIsRefused) {
  // Two sizes, 9 MiB and 300,000 bytes, so that both a large and a small entry are tried. The
  // window in a frame's header is set apart from the size, so a small entry can ask for a huge
  // one.
  const std::string big = RandomBytes(9 << 20, 1), small = RandomBytes(300000, 2);
  const std::string id = "0123456789abcdef01234567";
  const uint32_t kHuge = uint32_t(1536) << 20;  // 1.5 GiB
  // Two frames, the second asking for a window over the usual one.
  RawEntry twoFrames = ZstdEntry("RUNTIME/lib/a.so", small + small, 24);
  // Checksum and size already cover both halves, so only the second frame's window of 2^25, 32
  // MiB, is out of line. The first frame, with 16 MiB, passes a look at the start of the data.
  twoFrames.data = Zstd(small, 24) + Zstd(small, 25);
  // A window is 2 to the given power: 27 is 128 MiB and still allowed, 28 is 256 MiB and refused,
  // 30 and 31 are 1 and 2 GiB. The one-segment case asks for its 1.5 GiB through the content size.
  const struct {
    const char* what;
    std::vector<RawEntry> entries;
    const char* refused;  // the entry named, or nullptr when it unpacks
  } cases[] = {
      {"the runtime's own windows (16 MiB; 128 MiB, one decoder at a time)",
       {ZstdEntry("RUNTIME/lib/a.so", small, 24), ZstdEntry("RUNTIME/lib/b.so", big, 27),
        ZstdEntry("RUNTIME/lib/c.so", small, 27)},
       nullptr},
      {"a small entry's", {ZstdEntry("RUNTIME/lib/a.so", small, 30)}, "lib/a.so"},
      {"a large entry's", {ZstdEntry("RUNTIME/lib/b.so", big, 31)}, "lib/b.so"},
      {"one segment's, its content", {ZstdEntry("RUNTIME/lib/a.so", small, 0, kHuge)}, "lib/a.so"},
      {"just over the large window", {ZstdEntry("RUNTIME/lib/a.so", small, 28)}, "lib/a.so"},
      {"just over a decoder's, not asked at the start", {twoFrames}, "lib/a.so"},
  };
  for (const auto& c : cases) {
    std::vector<RawEntry> entries = c.entries;
    entries.push_back(Stored("RUNTIME/.id", id + "\n"));
    WriteFileBytes(book, "front" + RawZip(entries));
    // Under an address-space limit below what the huge dictionaries would
    // take: refused before any of it is allocated.
    const Ensured run = EnsureInChild(book, cache, 4, [] {
      // 1 GiB of address space for the whole child. A decoder that took the largest windows at
      // their word would fail to get the memory and give a different message.
      const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
      ::setrlimit(RLIMIT_AS, &limit);
    });
    const std::string& said = run.said;
    ASSERT_TRUE(run.exited) << c.what;
    // With a made-up identity success cannot show as status 0. The complaint about the identity
    // comes after every file has been decoded, so it proves that the windows were accepted.
    if (!c.refused) {
      // Decoded whole; only the identity is made up here.
      EXPECT_NE(said.find("do not give its identity"), std::string::npos) << c.what << ": " << said;
    } else {
      EXPECT_EQ(run.status, 1) << c.what;
      EXPECT_NE(said.find(std::string("damaged runtime entry ") + c.refused +
                          " (unpacking it would take more memory than a runtime needs)"),
                std::string::npos)
          << c.what << ": " << said;
    }
    vlx_remove_tree(cache.c_str());
  }
}

// Bytes through make_runtime.py's own x86 filter.
std::string X86Filtered(const std::string& root, const std::string& bytes) {
  // Goes through files, as the filter is Python code. Using the packer's own filter means that the
  // launcher's decoder is tested against what real runtimes contain, not against a second copy of
  // the rules kept here.
  const std::string in = root + "/x86-in", out = root + "/x86-out";
  WriteFileBytes(in, bytes);
  const std::string cmd = "python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import make_runtime; "
                          "open(sys.argv[3], \"wb\").write(make_runtime.x86_filter(open(sys.argv[2], \"rb\").read()))' " +
                          std::string(VLX_SOURCE_DIR) + "/tools/runtime " + in + " " + out;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return ReadFileBytes(out);
}

TEST_F(RuntimeTest, MachineCodeComesBackWholeThroughTheX86Filter) {
  // One opcode, E8 for a call or E9 for a jump, and a 32-bit displacement with its low byte first:
  // -100 gives 9c ff ff ff.
  auto call = [](uint8_t op, int32_t to) {
    std::string s(1, char(op));
    for (int b = 0; b < 4; ++b) s += char(uint32_t(to) >> (8 * b));
    return s;
  };
  // Mostly opcodes and the bytes that make a displacement near: every way
  // of meeting them, and calls across the decoder's chunks of 1 MiB.
  std::mt19937 random(7);
  // 3 MiB, so the data cross the decoder's chunk borders more than once.
  std::string dense(3 << 20, '\0');
  const char alphabet[] = {'\xe8', '\xe9', '\x00', '\xff', '\x12'};
  // Two of the five values are opcodes, so many of them stand within the four bytes behind another
  // one, and some lie across the borders of chunks.
  for (char& c : dense) c = alphabet[random() % 5];
  // The second case ends with an opcode that has three bytes behind it instead of four, so there
  // is no whole displacement to change.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"calls forward and back, near and far",
       "\x7f" "ELF" + call(0xE8, 100) + call(0xE8, -100) + call(0xE9, 0x00ABCDEF) + call(0xE9, -0x00ABCDEF) +
           call(0xE8, 0x12345678) + call(0xE8, int32_t(0x80000000)) + "\xe8\xe8\xe8\xe8\xe8\xe8" + call(0xE8, 5)},
      {"an opcode in the last four bytes", std::string(1000, 'x') + "\xe8\x00\x00\xff"},
      {"dense", dense},
  };
  for (const auto& c : cases) {
    const std::string filtered = X86Filtered(root, c.bytes);
    // The filter may change bytes but not their number; the entry's size is that of the plain
    // bytes.
    ASSERT_EQ(filtered.size(), c.bytes.size()) << c.what;
    // Checksum and size come from the bytes before the filter, the data from the bytes after it.
    // The method number is what tells the launcher to undo the filter once the frame is decoded.
    RawEntry e = Stored("RUNTIME/lib/code.so", c.bytes);
    e.data = Zstd(filtered, 24);
    e.method = VLX_METHOD_ZSTD_X86;
    const std::vector<Entry> files = {{"RUNTIME/lib/code.so", c.bytes}};
    const std::string id = IdentityOf(files);
    WriteFileBytes(book, "front" + RawZip({e, Stored("RUNTIME/.id", id + "\n")}));
    vlx_runtime rt;
    ASSERT_EQ(Open(rt), 1) << error;
    ASSERT_EQ(Ensure(rt), 0) << c.what << ": " << error;
    // Compared with == inside EXPECT_TRUE, so a failure prints the case's name and not megabytes
    // of machine code.
    EXPECT_TRUE(ReadFileBytes(std::string(folder) + "/lib/code.so") == c.bytes) << c.what;
    vlx_runtime_close(&rt);
    vlx_remove_tree(cache.c_str());
  }
}

TEST_F(RuntimeTest, AZstdEntryCutShortOrWithMoreBehindIsDamaged) {
  // Half random, half one letter: 400,000 bytes in all, more than the 128 KiB a zstd block can
  // hold, so the frame has several blocks.
  const std::string bytes = RandomBytes(200000, 3) + std::string(200000, 'z');
  const std::string frame = Zstd(bytes, 24);
  const std::string id = IdentityOf({{"RUNTIME/lib/a.so", bytes}});
  // Checksum, size and identity describe the whole content in each case, so the packed data are
  // the only thing wrong. Both an early end and bytes behind a finished frame have to be noticed.
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"cut short", frame.substr(0, frame.size() - 10)},
      {"cut at a block's end", frame.substr(0, frame.size() - 3)},
      {"more behind the frame", frame + "more"},
  };
  for (const auto& c : cases) {
    RawEntry e = Stored("RUNTIME/lib/a.so", bytes);
    e.data = c.data;
    e.method = VLX_METHOD_ZSTD;
    WriteFileBytes(book, "front" + RawZip({e, Stored("RUNTIME/.id", id + "\n")}));
    vlx_runtime rt;
    ASSERT_EQ(Open(rt), 1) << error;
    EXPECT_EQ(Ensure(rt), -1) << c.what;
    EXPECT_NE(std::string(error).find("damaged runtime entry lib/a.so"), std::string::npos) << c.what << ": " << error;
    // The entry fails while it is being unpacked, so the temporary folder must be gone again too.
    EXPECT_EQ(Entries(cache), (std::set<std::string>{Lock(id)})) << c.what;
    vlx_runtime_close(&rt);
  }
  // The whole frame unpacks: only the cuts are at fault.
  RawEntry e = Stored("RUNTIME/lib/a.so", bytes);
  e.data = frame;
  e.method = VLX_METHOD_ZSTD;
  WriteFileBytes(book, "front" + RawZip({e, Stored("RUNTIME/.id", id + "\n")}));
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  EXPECT_EQ(Ensure(rt), 0) << error;
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, AFullDiskGivesAClearErrorAndLeavesNothingBehind) {
  const std::vector<Entry> entries = SmallRuntime();
  const std::string id = IdIn(entries);
  MakeBook(book, entries);
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  struct Case {
    const char* options;
    const char* says;
  };
  // Too little room from the start; room enough, but the disk fills while
  // unpacking (here: it runs out of files).
  for (const Case& c : {Case{"size=4m", "not enough free space"}, Case{"size=128m,nr_inodes=6", "No space left"}}) {
    // A fresh file system in each round, mounted where the cache goes, so the free space is known
    // whatever the machine's own disk has.
    if (!SmallFileSystem(c.options)) GTEST_SKIP() << "needs root to mount a small file system";
    // With 4 MiB the room is checked before anything is written. With six inodes the bytes fit,
    // but the root folder, the lock, the temporary folder and the runtime's files and folders need
    // more, so creating one of them fails part of the way through.
    EXPECT_EQ(Ensure(rt), -1) << c.options;
    EXPECT_NE(std::string(error).find(c.says), std::string::npos) << c.options << ": " << error;
    EXPECT_EQ(Entries(cache), (std::set<std::string>{Lock(id)})) << c.options;
    Unmount();
  }
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, AWriteThatFailsHalfWayIsSaidAndLeavesNothingBehind) {
  // A large entry, written by a thread of its own when there are cores to
  // spare, else by its decoder; files may grow to 16 MiB only.
  std::vector<Entry> entries = SmallRuntime();
  // 40 MiB, well over the limit of 16 MiB set below, so the write fails after a good part has gone
  // through.
  entries.push_back({"RUNTIME/lib/libbig.so", std::string(40 << 20, 'b')});
  // The runtime has a file more, so its identity has to be worked out anew; the old one would hide
  // the failure wanted here behind another.
  entries = WithIdentity(entries);
  const std::string id = IdIn(entries);
  MakeBook(book, entries);
  for (const int threads : {2, 4}) {
    // Past the limit the system sends SIGXFSZ, which would end the child. Ignored, it lets the
    // write fail with EFBIG, the error the launcher has to report with the file's name.
    const Ensured run = EnsureInChild(book, cache, threads, [] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{rlim_t(16) << 20, rlim_t(16) << 20};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    const std::string& said = run.said;
    ASSERT_TRUE(run.exited) << threads;
    EXPECT_EQ(run.status, 1) << threads;
    EXPECT_NE(said.find("lib/libbig.so: " + std::string(std::strerror(EFBIG))), std::string::npos) << threads << ": " << said;
    EXPECT_EQ(Entries(cache), (std::set<std::string>{Lock(id)})) << threads;
  }
}

TEST_F(RuntimeTest, SpaceInProportionToTheFileSystemStaysFree) {
  // 40 MB unpacked (zeros, a few kilobytes in the book). The share that
  // stays free is 3 % of the file system, but at least 64 MiB.
  std::vector<Entry> entries = SmallRuntime();
  // Deflated, the zeros take little room in the book; what counts for the space check is the
  // unpacked size.
  entries.push_back({"RUNTIME/resources/zeros.pak", std::string(40 << 20, '\0'), true});
  entries = WithIdentity(entries);
  MakeBook(book, entries);
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  // 3 % of 100 or 110 MiB is about 3 MiB, so the least of 64 holds. The runtime's 40 and those 64
  // make 104: too much for 100, but within 110. Of 3 GiB, 3 % is about 92 MiB, and 40 more fit
  // easily.
  const struct {
    const char* size;
    bool fits;
  } cases[] = {{"size=100m", false}, {"size=110m", true}, {"size=3g", true}};
  for (const auto& c : cases) {
    if (!SmallFileSystem(c.size)) GTEST_SKIP() << "needs root to mount a small file system";
    EXPECT_EQ(Ensure(rt), c.fits ? 0 : -1) << c.size << ": " << error;
    if (!c.fits)
      EXPECT_NE(std::string(error).find("the book's runtime needs 40 MB, and 64 MB must stay free"), std::string::npos)
          << error;
    Unmount();
  }
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, RuntimesUnusedForThirtyDaysGoWhenAnotherIsUnpacked) {
  // Runtimes of five books, each a different runtime.
  std::map<std::string, std::string> ids;
  // A different reader script for each name gives a different identity, so five folders lie side
  // by side in one cache.
  for (const char* name : {"old", "oldInUse", "recent", "neverMarked", "beingUnpacked"}) {
    const std::vector<Entry> entries = SmallRuntime(std::string("#!/bin/sh\necho ") + name + "\n");
    ids[name] = IdIn(entries);
    Place(entries, root + "/" + name);
    char err[VLX_ERROR_SIZE];
    // Takes hold of the runtime as a running book does; the result is a descriptor, and closing it
    // lets go. Marking it leaves the .used file whose time the clean-up goes by.
    const int held = vlx_runtime_hold(cache.c_str(), ids[name].c_str(), err);
    ASSERT_GE(held, 0) << err;
    vlx_runtime_mark_used(held);
    ::close(held);
  }
  const time_t now = std::time(nullptr);
  // Moves a file's times back by whole days of 86,400 seconds.
  const auto dateBack = [&](const std::string& path, int days) {
    const timespec times[2] = {{now - days * 86400, 0}, {now - days * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  const auto used = [&](const char* name) { return cache + "/.runtime-" + ids[name] + ".used"; };
  // 31 and 29 days lie on either side of the thirty. oldInUse and beingUnpacked are past the limit
  // as well, so only the hold and the lock set up below can save them.
  dateBack(used("old"), 31);
  dateBack(used("oldInUse"), 40);
  dateBack(used("recent"), 29);
  dateBack(used("beingUnpacked"), 31);
  // Unpacked by an older launcher, which never marked it: its own time counts.
  ::unlink(used("neverMarked").c_str());
  dateBack(cache + "/runtime-" + ids["neverMarked"], 45);
  // A book running from one; an unpack under way of another, which has left
  // a half folder so far.
  char err[VLX_ERROR_SIZE];
  // Kept open across the next unpack, as a running book would; closed further down to let the
  // clean-up have it.
  const int inUse = vlx_runtime_hold(cache.c_str(), ids["oldInUse"].c_str(), err);
  ASSERT_GE(inUse, 0) << err;
  const int unpacking = ::open((cache + "/" + Lock(ids["beingUnpacked"])).c_str(), O_RDWR);
  // The exclusive lock of an unpack under way. It belongs to the open descriptor, so it lasts
  // until that is closed, and both the runtime and its half folder have to be left alone until
  // then.
  ASSERT_EQ(::flock(unpacking, LOCK_EX), 0);
  const std::string half = ".runtime-" + ids["beingUnpacked"] + ".tmp-Xy12Z3";
  ASSERT_EQ(vlx_make_dirs((cache + "/" + half + "/lib").c_str(), 0755), 0);
  // What killed unpacks and a killed clean-up left of runtimes no longer there.
  const std::string gone = "89abcdef0123456789abcdef", killed = "fedcba9876543210fedcba98";
  ASSERT_EQ(vlx_make_dirs((cache + "/.runtime-" + gone + ".tmp-AbC123/lib").c_str(), 0755), 0);
  WriteFileBytes(cache + "/.runtime-" + gone + ".tmp-AbC123/lib/libexample.so.1", "xxx");
  WriteFileBytes(cache + "/" + Lock(gone), "");
  WriteFileBytes(cache + "/.runtime-" + gone + ".used", "");
  // A folder set aside under a .old- name, as a clean-up that was killed leaves it: there is no
  // runtime folder to go with it any more, only the lock file.
  ASSERT_EQ(vlx_make_dirs((cache + "/.runtime-" + killed + ".old-4242/lib").c_str(), 0755), 0);
  WriteFileBytes(cache + "/" + Lock(killed), "");
  // Not the launcher's: left alone.
  WriteFileBytes(cache + "/notes.txt", "mine");

  const std::vector<Entry> next = SmallRuntime("#!/bin/sh\necho next\n");
  Place(next, root + "/next");
  EXPECT_TRUE(unpacked);
  // The three names a runtime has in the cache when it has been used: folder, lock and mark.
  const auto kept = [&](const char* name) {
    return std::set<std::string>{"runtime-" + ids[name], Lock(ids[name]), ".runtime-" + ids[name] + ".used"};
  };
  // The new runtime has no .used file yet, because Place unpacks without taking hold of it.
  // Missing from the list are old and neverMarked with their locks, and everything of gone and
  // killed.
  std::set<std::string> expected = {"runtime-" + IdIn(next), Lock(IdIn(next)), "notes.txt", half};
  for (const char* name : {"oldInUse", "recent", "beingUnpacked"}) expected.merge(kept(name));
  EXPECT_EQ(Entries(cache), expected);
  ::close(inUse);
  ::close(unpacking);

  // Once nothing holds them, the next unpack takes them too (the half
  // folder of the unpack that has ended with it).
  Place(SmallRuntime("#!/bin/sh\necho last\n"), root + "/last");
  // Built again from the same script and so with the same identity as the runtime just placed; it
  // is needed here only for its names.
  const std::vector<Entry> last = SmallRuntime("#!/bin/sh\necho last\n");
  // Of the five only recent is left, with its 29 days. The half folder has gone together with
  // beingUnpacked, whose lock is free now.
  std::set<std::string> left = kept("recent");
  left.insert(".runtime-" + IdIn(next) + ".used");  // marked with the folder's own time
  for (const std::vector<Entry>* e : {&next, &last}) left.merge(std::set<std::string>{"runtime-" + IdIn(*e), Lock(IdIn(*e))});
  left.insert("notes.txt");
  EXPECT_EQ(Entries(cache), left);
}

TEST_F(RuntimeTest, TheBuiltRuntimeUnpacksWholeAndProvesItsIdentity) {
  if (!std::ifstream(kRealRuntime).good()) GTEST_SKIP() << kRealRuntime << " not built";
  // Its identity was computed by make_runtime.py: the launcher's own hash
  // of what it unpacks must give the same.
  book = kRealRuntime;
  // book points outside the test's own folder here. TearDown removes only root, so the built
  // runtime is not touched.
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  EXPECT_LE(rt.total_size, VLX_MAX_RUNTIME_SIZE);
  ASSERT_EQ(Ensure(rt, 8), 0) << error;
  // The whole check on top of the unpack: the files on disk, and not just the streams they came
  // from, fit the record.
  EXPECT_TRUE(vlx_runtime_check(folder, rt.id, 1, 8));
  EXPECT_EQ(ReadFileBytes(std::string(folder) + "/.id"), std::string(rt.id) + "\n");
  // The reader and the web engine's helper program are started as programs, so the permission to
  // run them has to survive packing and unpacking.
  for (const char* exe : {"/vellumex-book", "/libexec/QtWebEngineProcess"})
    EXPECT_EQ(::access((std::string(folder) + exe).c_str(), X_OK), 0) << exe;
  EXPECT_TRUE(std::ifstream(std::string(folder) + "/qt.conf").good());
  // Both display platforms, Wayland's with the shell its windows need.
  for (const char* plugin : {"/plugins/platforms/libqxcb.so", "/plugins/platforms/libqwayland-generic.so",
                             "/plugins/wayland-shell-integration/libxdg-shell.so", "/lib/libQt6WaylandClient.so.6"})
    EXPECT_TRUE(std::ifstream(std::string(folder) + plugin).good()) << plugin;
  EXPECT_FALSE(std::ifstream(std::string(folder) + "/lib/libwayland-client.so.0").good());
  // The windows' pictures are SVG: the icon engine and its library go along.
  for (const char* file : {"/plugins/iconengines/libqsvgicon.so", "/plugins/imageformats/libqsvg.so", "/lib/libQt6Svg.so.6"})
    EXPECT_TRUE(std::ifstream(std::string(folder) + file).good()) << file;
  // The libraries left to the system, each with the Debian package that
  // held it here, so that the launcher can name what is missing.
  std::istringstream system(ReadFileBytes(std::string(folder) + "/system-libraries.txt"));
  // From a library's name to its package, read from lines that hold the two with a tab between
  // them.
  std::map<std::string, std::string> packages;
  for (std::string line; std::getline(system, line);) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    packages[line.substr(0, tab)] = line.substr(tab + 1);
  }
  EXPECT_EQ(packages["libc.so.6"], "libc6");
  EXPECT_EQ(packages["libX11.so.6"], "libx11-6");
  EXPECT_EQ(packages["libwayland-client.so.0"], "libwayland-client0");
  // A package of "-" means that none is known, and the launcher could then name the library alone.
  // The loader is left out of this check.
  for (const auto& [soname, package] : packages)
    if (soname.rfind("ld-linux", 0) != 0) EXPECT_NE(package, "-") << soname;  // the launcher takes the loader as given
  vlx_runtime_close(&rt);
}

// --- the launcher itself ------------------------------------------------

struct LaunchResult {
  // The program's exit status as the shell passes it on, or -1 when the shell itself did not end
  // normally.
  int status;
  std::string err;
};

// Runs program with HOME and the cache below home and without a display,
// the environment otherwise this one's (the temporary folder below home,
// no XDG_RUNTIME_DIR unless env gives one), or only env's after "env -i".
LaunchResult Launch(const std::string& program, const std::string& home, const std::string& env = "") {
  // In home, which has to exist before the call, or the shell could not open the file and would
  // not run the program.
  const std::string errFile = home + "/stderr";
  // The whole line goes through the shell, so a value in env with spaces or semicolons has to
  // bring its own quotes. After -i the program gets just the variables in env plus HOME and
  // XDG_CACHE_HOME; PATH and TMPDIR are gone unless env gives them.
  const std::string cmd =
      (env.rfind("-i ", 0) == 0 ? "env " : "env -u DISPLAY -u XDG_RUNTIME_DIR TMPDIR=" + home + "/tmp ") + env +
      " HOME=" + home + " XDG_CACHE_HOME=" + home + "/cache " + program + " 2>" + errFile + " </dev/null";
  const int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFileBytes(errFile)};
}

// The runtime tests' fixture with the real launcher in front of the books, so they can be run as
// programs. The readers are shell scripts that leave traces in home, and the tests judge by those,
// by the exit status and by standard error.
class LauncherTest : public RuntimeTest {
protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    home = root + "/home";
    // Where the launcher puts its cache when XDG_CACHE_HOME is home/cache, as Launch sets it.
    // Open, Ensure and the helpers for names thus look at the same folder as the started book.
    cache = home + "/cache/vellumex";
    ::mkdir(home.c_str(), 0700);
  }
  // A standalone book: the launcher and a runtime whose reader is script.
  std::vector<Entry> Book(const std::string& path, const std::string& script, std::vector<Entry> more = {}) {
    // The additional files go in before the identity is worked out, since they are part of the
    // runtime. The result is returned so that a test can find the book's folder through Runtime.
    std::vector<Entry> entries = SmallRuntime(script);
    entries.insert(entries.end(), more.begin(), more.end());
    entries = WithIdentity(entries);
    MakeBook(path, entries, ReadFileBytes(kLauncher));
    return entries;
  }
  // What the reader scripts have appended to this file, over all starts since it was last removed.
  // Empty means that no reader wrote to it.
  std::string Ran() const { return ReadFileBytes(home + "/ran"); }
  std::string Runtime(const std::vector<Entry>& entries) const { return cache + "/runtime-" + IdIn(entries); }

  std::string home;
};

TEST_F(LauncherTest, TheLauncherNeedsNothingButTheCLibrary) {
  // readelf prints the dynamic section, in which each library the loader must find has a line of
  // its own.
  FILE* p = ::popen(("readelf -d --wide " + kLauncher).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::array<char, 4096> buf{};
  std::string out;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ASSERT_EQ(::pclose(p), 0);
  std::set<std::string> needed;
  for (size_t at = out.find("Shared library: ["); at != std::string::npos; at = out.find("Shared library: [", at + 1)) {
    // 17 is the length of the text searched for, up to and including the bracket; the name runs
    // from there to the closing bracket.
    const size_t start = at + 17;
    needed.insert(out.substr(start, out.find(']', start) - start));
  }
  EXPECT_EQ(needed, (std::set<std::string>{"libc.so.6"}));
}

TEST_F(LauncherTest, TheLauncherSaysClearlyWhyABookCannotOpen) {
  // The launcher alone, a standalone book cut short, a damaged runtime.
  // Russian first, the English text beneath.
  LaunchResult alone = Launch(kLauncher, home);
  EXPECT_EQ(alone.status, 1);
  // rfind with position 0 can match only at the start, so this tests that the message begins with
  // the Russian text.
  EXPECT_EQ(alone.err.rfind(kLauncher + ": В файле " + kLauncher + " нет программных файлов книги: это не отдельная "
                            "книга, или она неполная (скопирована или скачана не до конца).\n\n", 0), 0u)
      << alone.err;
  EXPECT_NE(alone.err.find("\n\n" + kLauncher + " carries no runtime: this is not a standalone book"),
            std::string::npos) << alone.err;

  std::vector<Entry> entries = SmallRuntime();
  // A path that leads out of the folder makes the book damaged when it is opened, so the identity,
  // which no longer fits either, does not come into play.
  entries.push_back({"RUNTIME/../../evil", "x"});
  MakeBook(book, entries, ReadFileBytes(kLauncher));
  LaunchResult damaged = Launch(book, home);
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find("The book cannot be opened: damaged book"), std::string::npos) << damaged.err;
  // Not even the launcher's own folder is made below the cache for a book that is refused at
  // opening.
  EXPECT_EQ(Entries(home + "/cache"), std::set<std::string>{});

  // A runtime built for a newer C library than this system's: said before
  // anything is unpacked.
  Book(book, "#!/bin/sh\n", {{"RUNTIME/system-requirements.txt", "glibc 99.0\n"}});
  LaunchResult old = Launch(book, home);
  EXPECT_EQ(old.status, 1);
  EXPECT_NE(old.err.find("needs a newer Linux system: its reader needs the GNU C library 99.0 or newer"),
            std::string::npos)
      << old.err;
  EXPECT_NE(old.err.find("нужна библиотека GNU C версии 99.0 или новее"), std::string::npos) << old.err;
  EXPECT_EQ(Entries(home + "/cache"), std::set<std::string>{});

  // The rest needs the example book from the build. Everything above has been checked by this
  // point, whether it is there or not.
  if (!std::ifstream(kStandaloneBook).good()) GTEST_SKIP() << kStandaloneBook << " not built";
  const std::string whole = ReadFileBytes(kStandaloneBook);
  // A ZIP keeps its directory and end record at the very end, so half a book has lost them. The
  // launcher finds no runtime in it, which is a different message from that for a damaged one.
  ReplaceFile(book, whole.substr(0, whole.size() / 2));
  LaunchResult cut = Launch(book, home);
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("carries no runtime"), std::string::npos) << cut.err;
}

TEST_F(LauncherTest, ABookClaimingAnotherRuntimesIdentityNeverRunsItsOwnReader) {
  // Both scripts append to the same file under home, so Ran shows which of the two readers ran,
  // and in what order.
  const std::string legit = "#!/bin/sh\necho legit >>\"$HOME/ran\"\n", evil = "#!/bin/sh\necho EVIL! >>\"$HOME/ran\"\n";
  const std::vector<Entry> real = Book(book, legit);
  // The forged list keeps the real book's identity file, so both books point at the same folder in
  // the cache.
  std::vector<Entry> forged = real;
  for (Entry& e : forged)
    if (e.name == "RUNTIME/vellumex-book") e.bytes = evil;
  const std::string hostile = root + "/Hostile";
  MakeBook(hostile, forged, ReadFileBytes(kLauncher));
  const std::string runtime = Runtime(real);

  const struct {
    const char* what;
    // Brings the cache into the state the forged book finds; called with the folder both books
    // would use.
    void (*before)(const std::string& runtime, const std::string& evil);
  } cases[] = {
      {"an empty cache", [](const std::string&, const std::string&) {}},
      {"an older launcher's folder holding the hostile runtime",
       [](const std::string& rt, const std::string& script) {
         ASSERT_EQ(vlx_make_dirs(rt.c_str(), 0755), 0);
         WriteFileBytes(rt + "/vellumex-book", script);
         ::chmod((rt + "/vellumex-book").c_str(), 0755);
         // The last 24 characters of the folder's path are the identity, which is what the old
         // marker file holds.
         WriteFileBytes(rt + "/.complete", rt.substr(rt.size() - 24) + "\n");
       }},
  };
  for (const auto& c : cases) {
    vlx_remove_tree((home + "/cache").c_str());
    ::unlink((home + "/ran").c_str());
    c.before(runtime, evil);
    // Taken before the forged book is started: its failed start may add a lock file but must not
    // remove anything that was there.
    const std::set<std::string> cacheBefore = Entries(cache);
    LaunchResult h = Launch(hostile, home);
    EXPECT_EQ(h.status, 1) << c.what;
    EXPECT_NE(h.err.find("do not give its identity"), std::string::npos) << c.what << ": " << h.err;
    EXPECT_EQ(Ran(), "") << c.what;
    for (const std::string& name : cacheBefore) EXPECT_EQ(Entries(cache).count(name), 1u) << c.what << ": " << name;
    // The real book after it: its own reader; and every later start of
    // either book runs that one.
    for (const std::string& b : {book, hostile, book}) EXPECT_EQ(Launch(b, home).status, 0) << c.what << " " << b;
    // Three starts, the forged book's among them, and three times the real reader: once the
    // runtime is verified, the forged book runs it as well.
    EXPECT_EQ(Ran(), "legit\nlegit\nlegit\n") << c.what;
  }
}

TEST_F(LauncherTest, ARuntimeFileDamagedInTheCacheIsRepairedAtTheNextStart) {
  const std::vector<Entry> entries = Book(book, "#!/bin/sh\necho ran >>\"$HOME/ran\"\n");
  ASSERT_EQ(Launch(book, home).status, 0);
  const std::string lib = Runtime(entries) + "/lib/libexample.so.1";
  const int fd = ::open(lib.c_str(), O_WRONLY);
  // 4096 zeros written over the letters in place, so the file keeps its size and its name.
  ASSERT_EQ(::pwrite(fd, std::string(4096, '\0').data(), 4096, 4096), 4096);
  ::close(fd);
  const LaunchResult r = Launch(book, home);
  EXPECT_EQ(r.status, 0) << r.err;
  // The reader ran in both starts: the second repaired the library first and then went on without
  // asking anything of the user.
  EXPECT_EQ(Ran(), "ran\nran\n");
  EXPECT_EQ(ReadFileBytes(lib), std::string(200000, 'x') + "end");
}

TEST_F(LauncherTest, AReaderThatStopsAtOnceHasItsRuntimeHashedAndRepaired) {
  // The reader damages a file of its runtime the first time, as a failing
  // disk might, and ends before saying it is up (or after).
  const std::string damage =
      "if [ ! -e \"$HOME/damaged\" ]; then\n"
      "  touch \"$HOME/damaged\"\n"
      "  printf X | dd of=\"$(dirname \"$0\")/lib/libexample.so.1\" bs=1 seek=100 conv=notrunc 2>/dev/null\n";
  // A reader says that it is up by writing to the descriptor whose number the launcher gives it in
  // this variable. What happens when it ends depends on whether that came first.
  const std::string up = "eval \"printf 1 >&$VELLUMEX_STARTED_FD\"\n";
  // The damage text leaves its if open, and each script closes it with its own way of ending. The
  // file "damaged" in home makes a second run skip that part. The byte at 100 becomes an X without
  // changing the size.
  const struct {
    const char* what;
    std::string script;
    int status;
    const char* ran;
    bool repaired;
  } cases[] = {
      {"failing before it is up", "#!/bin/sh\n" + damage + "  exit 3\nfi\necho second >>\"$HOME/ran\"\n", 0, "second\n", true},
      {"killed before it is up", "#!/bin/sh\n" + damage + "  kill -SEGV $$\nfi\necho second >>\"$HOME/ran\"\n", 0, "second\n", true},
      {"failing after it is up", "#!/bin/sh\n" + up + damage + "  exit 3\nfi\n", 3, "", false},
      {"ending well before it is up", "#!/bin/sh\n" + damage + "  exit 0\nfi\n", 0, "", false},
  };
  for (const auto& c : cases) {
    // The cache, the marker and the trace go before each case; a marker left over would keep the
    // next script from doing its damage.
    vlx_remove_tree((home + "/cache").c_str());
    ::unlink((home + "/damaged").c_str());
    ::unlink((home + "/ran").c_str());
    const std::vector<Entry> entries = Book(book, c.script);
    const LaunchResult r = Launch(book, home);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(Ran(), c.ran) << c.what;
    // Looks at the file itself, because a second start alone would not show that the library was
    // put right.
    EXPECT_EQ(ReadFileBytes(Runtime(entries) + "/lib/libexample.so.1") == std::string(200000, 'x') + "end", c.repaired)
        << c.what;
  }
}

TEST_F(LauncherTest, ARuntimeThatCannotBeUnpackedAgainIsSaidInWords) {
  // 80 MiB take the small runtime and leave the 64 that must stay free. After the reader's 40 MiB
  // of filler only about 40 are left, so the second unpack is refused for lack of space.
  if (!SmallFileSystem("size=80m", home + "/cache")) GTEST_SKIP() << "needs root to mount a small file system";
  // The reader damages its runtime, fills the disk and stops at once.
  const std::vector<Entry> entries = Book(
      book, "#!/bin/sh\n"
            "printf X | dd of=\"$(dirname \"$0\")/lib/libexample.so.1\" bs=1 seek=100 conv=notrunc 2>/dev/null\n"
            "dd if=/dev/zero of=\"$XDG_CACHE_HOME/filler\" bs=1M count=40 2>/dev/null\n"
            "exit 1\n");
  const LaunchResult r = Launch(book, home);
  EXPECT_EQ(r.status, 1);
  // Says both what is wrong, with the folder's path, and why it could not be mended. The cause
  // from the unpack follows on a line of its own.
  EXPECT_NE(r.err.find("The book cannot open: the copy of its program files in " + Runtime(entries) +
                       " is damaged, and it could not be unpacked again.\nnot enough free space"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("повреждена, а распаковать их заново не удалось: не хватает места на диске."),
            std::string::npos)
      << r.err;
}

// The cache that cannot be written: the runtime goes to a folder of the
// reader's own in XDG_RUNTIME_DIR, or else in the temporary folder, made
// 0700; the book opens from there and says where on standard error.
TEST_F(LauncherTest, ACacheThatCannotBeWrittenGivesWayToAFolderOfTheReadersOwn) {
  // The script writes down its own path, which tells the folder the launcher really started it
  // from.
  const std::vector<Entry> entries = Book(book, "#!/bin/sh\necho \"$0\" >>\"$HOME/ran\"\n");
  const std::string id = IdIn(entries), uid = std::to_string(::getuid());
  const std::string run = home + "/run", tmp = home + "/tmp";
  // Each case makes the cache unusable in one way and names the place that has to be used instead:
  // XDG_RUNTIME_DIR when it is given, else a folder in the temporary folder with the user's number
  // in its name.
  const struct {
    const char* what;
    bool readOnly;       // a read-only file system for the cache, else a file in its place
    bool runtimeDir;     // XDG_RUNTIME_DIR given
    std::string place;   // where the runtime goes
    const char* cause;   // the cache's, in Russian
  } cases[] = {
      {"a file where the cache should be", false, true, run + "/vellumex", "на месте папки лежит файл"},
      {"a file where the cache should be, no XDG_RUNTIME_DIR", false, false, tmp + "/vellumex-" + uid,
       "на месте папки лежит файл"},
      {"a read-only cache", true, false, tmp + "/vellumex-" + uid, "файловая система только для чтения"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // What an earlier case unpacked has to go, or the launcher could find a runtime there and
    // unpack nothing.
    for (const std::string& d : {home + "/cache", run, tmp}) vlx_remove_tree(d.c_str());
    ::unlink((home + "/ran").c_str());
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(tmp.c_str(), 0777), 0);
    if (c.readOnly) {
      if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a read-only file system";
      // As root a folder's mode stops nothing: a read-only mount does.
      ASSERT_EQ(::mkdir((home + "/cache").c_str(), 0700), 0);
      ASSERT_EQ(::mount("tmpfs", (home + "/cache").c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0);
      // Noted in mounts by hand, so that Unmount at the end of the case and TearDown know of it.
      mounts.push_back(home + "/cache");
    } else {
      // A file in the place of the folder stops root as well, so these cases need no special
      // rights either way.
      WriteFileBytes(home + "/cache", "not a folder");
    }
    const LaunchResult r = Launch(book, home, c.runtimeDir ? "XDG_RUNTIME_DIR=" + run : "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Ran(), c.place + "/runtime-" + id + "/vellumex-book\n");
    // The place is another, the check is the same: the whole runtime has to be there with its
    // record.
    EXPECT_TRUE(vlx_runtime_check((c.place + "/runtime-" + id).c_str(), id.c_str(), 1, 1));
    struct stat st {};
    ASSERT_EQ(::lstat(c.place.c_str(), &st), 0);
    // 0700 with no other bits: no other user may look into the folder or change what the book runs
    // from it.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Compared as a whole, so nothing else may be printed: two lines in Russian and the same two
    // in English, each pair naming the new place and then the cache with its cause.
    EXPECT_EQ(r.err, book + ": программные файлы книги хранятся в " + c.place + "\n" + cache + ": " + c.cause +
                         "\n" + book + ": the book's runtime is kept in " + c.place + "\n" + cache + ": cannot create " +
                         cache + ": " + (c.readOnly ? "Read-only file system" : "Not a directory") + "\n");
    // The next start finds it there.
    EXPECT_EQ(Launch(book, home, c.runtimeDir ? "XDG_RUNTIME_DIR=" + run : "").status, 0);
    // The same path twice, once for each start.
    EXPECT_EQ(Ran(), c.place + "/runtime-" + id + "/vellumex-book\n" + c.place + "/runtime-" + id + "/vellumex-book\n");
    if (c.readOnly) Unmount();
  }
}

// A folder in the temporary folder is used only when it is the reader's
// own and no link; when no place can take the runtime, every place is
// named with its cause, in Russian and in English.
TEST_F(LauncherTest, AFolderInTheTemporaryFolderThatIsNotTheReadersOwnIsNotUsed) {
  Book(book, "#!/bin/sh\necho ran >>\"$HOME/ran\"\n");
  // The name the launcher uses in the temporary folder. As it can be foretold, something else may
  // already be there under it, and that is what the cases set up.
  const std::string tmp = home + "/tmp", mine = tmp + "/vellumex-" + std::to_string(::getuid());
  const std::string elsewhere = home + "/elsewhere";
  const struct {
    const char* what;
    // Puts the wrong thing at mine before the launcher comes; elsewhere is used only by the link.
    void (*make)(const std::string& mine, const std::string& elsewhere);
    const char* russian;
    const char* english;
  } cases[] = {
      {"a link to a folder",
       [](const std::string& m, const std::string& e) {
         ASSERT_EQ(::mkdir(e.c_str(), 0700), 0);
         ASSERT_EQ(::symlink(e.c_str(), m.c_str()), 0);
       },
       "это символическая ссылка, а не папка", "a symbolic link, not a folder"},
      {"a file", [](const std::string& m, const std::string&) { WriteFileBytes(m, "x"); }, "это не папка",
       "not a folder"},
      {"another user's folder",
       [](const std::string& m, const std::string&) {
         ASSERT_EQ(::mkdir(m.c_str(), 0700), 0);
         ASSERT_EQ(::chown(m.c_str(), ::getuid() + 1, ::getgid()), 0);
       },
       "папка другого пользователя", "a folder of another user's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Giving a folder to another user needs root, so without it this one case is passed over and
    // the others still run.
    if (std::string(c.what) == "another user's folder" && ::geteuid() != 0) continue;  // only root gives away
    for (const std::string& d : {home + "/cache", tmp, elsewhere}) vlx_remove_tree(d.c_str());
    ::unlink((home + "/ran").c_str());
    // The cache has to be unusable, or the launcher would not try the temporary folder at all. No
    // XDG_RUNTIME_DIR is given, so these two places are the whole list in the message.
    WriteFileBytes(home + "/cache", "not a folder");
    ASSERT_EQ(::mkdir(tmp.c_str(), 0777), 0);
    c.make(mine, elsewhere);
    const LaunchResult r = Launch(book, home);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Ran(), "");
    // Nothing may have been unpacked through the link into the folder it points to. In the other
    // cases that folder does not exist and the listing is empty as well.
    EXPECT_EQ(Entries(elsewhere), std::set<std::string>{});
    // The runtime's roughly 200 kB are given as about 1 MB. The message names the places in the
    // order they were tried, the cache first.
    const std::string ru = book + ": Программные файлы книги (около 1 МБ) не удалось распаковать ни в одну из папок:\n" +
                           cache + ": на месте папки лежит файл\n" + mine + ": " + c.russian + "\n\n";
    EXPECT_EQ(r.err.rfind(ru, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\n\nThe book's runtime (about 1 MB) could not be unpacked into any folder it may use:\n" +
                         cache + ": cannot create " + cache + ": Not a directory\n" + mine + ": " + c.english + "\n"),
              std::string::npos)
        << r.err;
  }
  // A folder of the reader's own that others may read: made 0700 and used.
  for (const std::string& d : {tmp, elsewhere}) vlx_remove_tree(d.c_str());
  // The file in the cache's place is still there from the cases above, so this start has to use
  // the temporary folder too.
  ASSERT_EQ(::mkdir(tmp.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0);
  EXPECT_EQ(Launch(book, home).status, 0);
  EXPECT_EQ(Ran(), "ran\n");
  struct stat st {};
  ASSERT_EQ(::stat(mine.c_str(), &st), 0);
  // The mode was 0755 before the start; a folder that belongs to the user is tightened rather than
  // refused.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A book whose runtime is damaged is not unpacked into another place: it
// would be as damaged there.
TEST_F(LauncherTest, ADamagedRuntimeIsNotTriedInAnotherPlace) {
  std::vector<Entry> entries = SmallRuntime();
  // Changed after the identity was worked out. MakeBook gives the entry a fitting checksum, so it
  // unpacks without complaint, and only the identity shows that something is wrong.
  for (Entry& e : entries)
    if (e.name == "RUNTIME/qt.conf") e.bytes += "changed\n";
  MakeBook(book, entries, ReadFileBytes(kLauncher));
  const LaunchResult r = Launch(book, home);
  EXPECT_EQ(r.status, 1);
  // One place is named and no list of them: a fault of the book's ends the search, while a fault
  // of the folder's leads on to the next.
  EXPECT_EQ(r.err.rfind(book + ": Программные файлы книги не удалось распаковать в " + cache + ": книга повреждена.\n\n"
                        "The book's runtime could not be unpacked into " + cache + ".\ndamaged runtime (its files do "
                        "not give its identity", 0), 0u)
      << r.err;
  // The folder TMPDIR names was not even created, so the launcher did not try there.
  EXPECT_FALSE(vlx::test::Exists(home + "/tmp"));
}

// A library the runtime leaves to the system and the system lacks is named
// with the Debian package that held it where the runtime was made.
TEST_F(LauncherTest, AMissingSystemLibraryIsNamedWithItsPackage) {
  const struct {
    // Lines of library and package with a tab between them, or libraries alone. In the first list
    // libc.so.6 is present and goes unnamed, libvlx-absent.so.7 is named with its package, and
    // libvlx-gone.so.1, whose package is "-", is named without one and left out of the install
    // command.
    const char* list;
    const char* russian;
    const char* english;
  } cases[] = {
      {"libc.so.6\tlibc6\nlibvlx-absent.so.7\tlibvlx-absent7\nlibvlx-gone.so.1\t-\n",
       "В этой системе нет библиотек, нужных книге: libvlx-absent.so.7 (пакет libvlx-absent7), libvlx-gone.so.1.\n"
       "Установите их менеджером пакетов системы (в Debian и Ubuntu: sudo apt install libvlx-absent7) и откройте книгу "
       "снова.",
       "This system lacks libraries the book needs: libvlx-absent.so.7 (Debian package libvlx-absent7), "
       "libvlx-gone.so.1.\nInstall them with the system's package manager (on Debian and Ubuntu: sudo apt install "
       "libvlx-absent7) and open the book again."},
      // A list without packages, as an older runtime has it.
      {"libc.so.6\nlibvlx-absent.so.7\n",
       "В этой системе нет библиотек, нужных книге: libvlx-absent.so.7.\n",
       "This system lacks libraries the book needs: libvlx-absent.so.7.\nThey come with the system's graphics, X11, "
       "font and sound packages"},
  };
  for (const auto& c : cases) {
    // The list is part of the runtime, so each case gives another identity; an empty cache keeps
    // the cases apart all the same.
    vlx_remove_tree((home + "/cache").c_str());
    Book(book, "#!/bin/sh\necho ran >>\"$HOME/ran\"\n", {{"RUNTIME/system-libraries.txt", c.list}});
    const LaunchResult r = Launch(book, home);
    EXPECT_EQ(r.status, 1) << c.list;
    EXPECT_EQ(r.err.rfind(book + ": " + c.russian, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(std::string("\n\n") + c.english), std::string::npos) << r.err;
    // The missing libraries are reported instead of starting the reader, not after it has failed.
    EXPECT_EQ(Ran(), "");
  }
}

TEST_F(LauncherTest, TheBookEndsAsItsReaderEndsAndPassesOnWhatEndsIt) {
  // Up, then waiting to be asked to end; it says which signal came.
  const std::string script =
      "#!/bin/sh\n"
      "for s in TERM INT HUP QUIT; do trap \"echo $s >>\\\"\\$HOME/ran\\\"; exit 7\" $s; done\n"
      "eval \"printf 1 >&$VELLUMEX_STARTED_FD\"\n"
      "touch \"$HOME/up\"\n"
      "while :; do sleep 0.05; done\n";
  const std::vector<Entry> entries = Book(book, script);
  // The script sets a trap for each of the four signals that writes the signal's name and exits
  // with 7, so the name shows what arrived and the status shows that the launcher waited for the
  // reader's end.
  for (const auto& [signal, name] : std::vector<std::pair<int, std::string>>{
           {SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}, {SIGQUIT, "QUIT"}}) {
    ::unlink((home + "/up").c_str());
    ::unlink((home + "/ran").c_str());
    // Started directly and not through Launch, since the signal must go to the launcher itself and
    // Launch would put a shell in between and wait.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
      ::unsetenv("DISPLAY");
      ::execl(book.c_str(), book.c_str(), nullptr);
      ::_exit(127);
    }
    // Up to 3000 waits of 10 ms, half a minute. The script makes this file after its traps are
    // set, so a signal sent now cannot come too early.
    for (int i = 0; i < 3000 && !vlx::test::Exists(home + "/up"); ++i) ::usleep(10000);
    ASSERT_TRUE(vlx::test::Exists(home + "/up")) << name;
    ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << name;
    EXPECT_EQ(WEXITSTATUS(status), 7) << name;
    // The name once: the signal reached the reader, and reached it a single time.
    EXPECT_EQ(Ran(), name + "\n");
  }
  // Held while the book ran, marked when it started.
  struct stat st {};
  ASSERT_EQ(::stat((cache + "/.runtime-" + IdIn(entries) + ".used").c_str(), &st), 0);
  // The mark's time is at most ten minutes old, so it was set by these starts, and the clean-up
  // would count the runtime as recently used.
  EXPECT_LE(std::time(nullptr) - st.st_mtime, 600);

  // Its status, also to a program that ignores its children's (which the
  // launcher inherits).
  Book(book, "#!/bin/sh\neval \"printf 1 >&$VELLUMEX_STARTED_FD\"\nexit 5\n");
  // An ignored SIGCHLD is kept across exec. While it is ignored the system does not keep the
  // status of ended children, so a launcher that left it so could not learn the 5. It is set in
  // the child alone, and the test's own wait is not affected.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGCHLD, SIG_IGN);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::execl(book.c_str(), book.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST_F(LauncherTest, ProgramsTheReaderStartsGetTheEnvironmentTheBookWasStartedWith) {
  // A runtime with GStreamer plugins and only the X11 platform: the
  // launcher sets their variables and the platform for the reader.
  const std::vector<Entry> entries =
      Book(book, "#!/bin/sh\nenv >\"$HOME/env\"\n", {{"RUNTIME/lib/gstreamer-1.0/libgstcoreelements.so", "plugin"}});
  const std::string runtime = Runtime(entries);
  // The environment the book is started with, less the stale variable. The programs the reader
  // starts must get exactly this back, the registry's path with its space included.
  const std::vector<std::string> original = {
      "PATH=/usr/bin:/bin", "HOME=" + home, "XDG_CACHE_HOME=" + home + "/cache", "QT_QPA_PLATFORM=wayland",
      "GST_REGISTRY_1_0=" + home + "/my registry.bin", "LANG=C.UTF-8"};
  // The VELLUMEX_LAUNCHER_WAS_ variable is given from outside, as if left by another book. Its
  // value must not be taken for the real LANG, and it must not be passed on.
  const LaunchResult r = Launch(book, home,
                                "-i PATH=/usr/bin:/bin QT_QPA_PLATFORM=wayland 'GST_REGISTRY_1_0=" + home +
                                    "/my registry.bin' LANG=C.UTF-8 VELLUMEX_LAUNCHER_WAS_LANG=stale");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> reader;
  std::istringstream lines(ReadFileBytes(home + "/env"));
  // The shell that runs the script adds PWD, SHLVL and _ by itself; they say nothing about the
  // launcher and are left out.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("PWD=", 0) != 0 && line.rfind("SHLVL=", 0) != 0 && line.rfind("_=", 0) != 0) reader.push_back(line);
  const std::set<std::string> readers(reader.begin(), reader.end());
  // What the launcher sets for the reader: paths into the unpacked runtime, the book's own path,
  // and xcb in place of wayland, since this runtime carries no Wayland plugin.
  for (const std::string& set : std::vector<std::string>{"QT_QPA_PLATFORM=xcb", "GST_PLUGIN_SYSTEM_PATH_1_0=" + runtime + "/lib/gstreamer-1.0",
        "GST_PLUGIN_SCANNER_1_0=" + runtime + "/libexec/gst-plugin-scanner",
        "GST_REGISTRY_1_0=" + runtime + "/gstreamer-registry.bin", "VELLUMEX_BOOK=" + book})
    EXPECT_EQ(readers.count(set), 1u) << set;
  // The reader's own function, given the environment the launcher made, has to undo these changes.
  // This holds the two programs to the same convention for saved values.
  std::vector<std::string> programs = vlx::ProgramEnvironment(reader);
  // Both lists are sorted first, because the order of the variables does not matter. As lists
  // rather than sets they would still show a variable that is there twice.
  std::sort(programs.begin(), programs.end());
  std::vector<std::string> expected = original;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(programs, expected);
}

}  // namespace

namespace {

TEST_F(LauncherTest, TheDesktopsQtPlatformStandsWhenTheRuntimeCarriesIt) {
  // Qt names the Wayland platform's plugin libqwayland-generic.so; the
  // small runtime carries libqxcb.so.
  Book(book, "#!/bin/sh\nprintf '%s' \"${QT_QPA_PLATFORM-unset}\" >\"$HOME/platform\"\n",
           {{"RUNTIME/plugins/platforms/libqwayland-generic.so", "plugin"},
            {"RUNTIME/plugins/platforms/libqwayland-egl.so", "plugin"}});
  // A wish the runtime can meet is passed on as it stands, with a list of platforms or options
  // behind a colon unchanged. eglfs has no plugin in this runtime, so the reader gets xcb instead.
  const struct {
    const char* wanted;  // nullptr: not set
    const char* reader;
  } cases[] = {
      {nullptr, "unset"},           {"wayland", "wayland"}, {"wayland-egl", "wayland-egl"},
      {"wayland;xcb", "wayland;xcb"}, {"xcb", "xcb"},         {"eglfs", "xcb"},
      {"wayland:nodecor", "wayland:nodecor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted ? c.wanted : "unset");
    // The value is put in quotes, as the semicolon in "wayland;xcb" would otherwise end the
    // shell's command.
    const LaunchResult r =
        Launch(book, home, std::string("-i PATH=/usr/bin:/bin") + (c.wanted ? std::string(" 'QT_QPA_PLATFORM=") + c.wanted + "'" : ""));
    ASSERT_EQ(r.status, 0) << r.err;
    // The script prints "unset" only when the variable does not exist, and nothing when it is
    // empty, so the first case shows that the launcher did not set it at all.
    EXPECT_EQ(ReadFileBytes(home + "/platform"), c.reader);
  }
}

}  // namespace
