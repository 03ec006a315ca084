// Damaged packages: each corruption of a sound package either makes it "not
// a package" or makes the damaged stream fail (or vanish) -- in a child
// process with a memory limit and an alarm, so a crash, a hang or a huge
// allocation shows as a failure instead of taking the test run down.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "storage/RyStorage.h"
#include "storage/cfb_writer.h"
#include "storage/utf.h"
#include "test_util.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro and Clang through __has_feature, so both are
// asked. The result switches off the address-space limit in ProbeInChild and the peak memory check
// in the test.
#define VLX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VLX_UNDER_ASAN 1
#endif
#endif

namespace vlx {
namespace {

using cfb::WriterNode;
using test::Pattern;
using test::TempDir;

// These travel as the child's exit status, so each must fit in 8 bits. Starting at 10 keeps them
// apart from the common exit codes 0 and 1, which a child may end with for other reasons.
enum Outcome { kNotPackage = 10, kMissing, kFails, kIntact, kWrong, kCopyKeptFile };

// The default case takes -1 from ProbeInChild as well as any exit status that is no Outcome.
const char* OutcomeName(int code) {
  switch (code) {
    case kNotPackage: return "not a package";
    case kMissing: return "stream missing";
    case kFails: return "stream fails";
    case kIntact: return "stream intact";
    case kWrong: return "stream reads wrong bytes";
    case kCopyKeptFile: return "failed copy left its file";
    default: return "crashed, hung or ran out of memory";
  }
}

// Base package: entries 0 root, 1 "a" (160 KiB, own sectors), 2 storage "s",
// 3 "c" (3000 bytes, mini stream), 4 "s\b" (100 bytes, mini stream).
const std::string kA = Pattern(160 * 1024, 1), kB = Pattern(100, 2), kC = Pattern(3000, 3);

// The corruptions address directory entries by number, so adding, removing or reordering nodes
// here means checking the ids used in kCorruptions. Stream a is 163,840 bytes, or 320 sectors of
// 512, while b and c stay under the 4096-byte cutoff and share the mini stream.
std::string BasePackage(const TempDir& dir) {
  cfb::WriteCompoundFile(dir / "base",
                         {WriterNode::Bytes(u"a", kA),
                          WriterNode::Folder(u"s", {WriterNode::Bytes(u"b", kB)}),
                          WriterNode::Bytes(u"c", kC)});
  return test::ReadFileBytes(dir / "base");
}

// Offsets inside the base package, from its own header (the writer lays the
// FAT, mini FAT and directory out contiguously from sector 0).
uint32_t Get32(const std::string& f, size_t o) {
  // Each byte passes through uint8_t first: where char is signed, 0xFF would otherwise widen to
  // 0xFFFFFFFF and overwrite the higher bytes.
  return uint32_t(uint8_t(f[o])) | uint32_t(uint8_t(f[o + 1])) << 8 |
         uint32_t(uint8_t(f[o + 2])) << 16 | uint32_t(uint8_t(f[o + 3])) << 24;
}
void Set32(std::string& f, size_t o, uint32_t v) {
  // Low byte first, as the format stores its numbers.
  for (int i = 0; i < 4; ++i) f[o + i] = char(v >> (8 * i));
}
void Set16(std::string& f, size_t o, uint16_t v) {
  f[o] = char(v);
  f[o + 1] = char(v >> 8);
}
// The header fills the first 512 bytes, so sector 0 starts at 512 and sector 3 at 2048. Widening
// before the arithmetic keeps a large sector number from wrapping at 32 bits.
size_t SectorAt(uint32_t s) { return (size_t(s) + 1) * 512; }
// The first FAT sector's number is in the header at 0x4C. One sector holds 128 entries, so the
// entry of sector 128 is the first of the second FAT sector; plain addition gets there only
// because the FAT is contiguous.
size_t FatEntry(const std::string& f, uint32_t s) { return SectorAt(Get32(f, 0x4C)) + 4 * s; }
// Takes a mini sector number, not a sector number; StartOf gives one for the small streams b and
// c.
size_t MiniFatEntry(const std::string& f, uint32_t m) { return SectorAt(Get32(f, 0x3C)) + 4 * m; }
// Four 128-byte entries fit in a sector, so entry 4 opens the second directory sector. The
// position comes from the header's directory start, so a corruption that moves that start must
// look up its entries first.
size_t Entry(const std::string& f, uint32_t id) { return SectorAt(Get32(f, 0x30)) + 128 * id; }
uint32_t StartOf(const std::string& f, uint32_t id) { return Get32(f, Entry(f, id) + 0x74); }

// Bytes read before a failure stay in out. A stream that ends quietly short of its declared size
// counts as failed too. Only runtime_error is caught: a bad_alloc under the memory limit escapes,
// ends the child and so shows up as a crash rather than as a stream that fails properly.
int ReadToEnd(TRyStgFile& f, std::string& out) {
  char buf[4096];
  try {
    for (int32_t n; (n = f.Read(buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  } catch (const std::runtime_error&) {
    return kFails;
  }
  return int64_t(out.size()) == f.Size() ? kIntact : kFails;
}

// Every element below a storage, streams read to their end.
void WalkAll(TRyStorage& root, const std::shared_ptr<cfb::Storage>& stg, const std::u16string& prefix,
             int depth) {
  // Damaged links can make a storage contain itself, so the depth is bounded to keep the recursion
  // finite.
  if (depth > 40) return;
  for (const STATSTG& e : EnumElements(stg)) {
    const std::u16string path = prefix + e.pwcsName;
    if (e.type == STGTY_STORAGE) {
      WalkAll(root, OpenSubStorage(e.pwcsName, stg), path + u"\\", depth + 1);
    } else if (auto f = root.OpenFile(path)) {
      std::string ignored;
      ReadToEnd(*f, ignored);
    }
  }
}

// The whole tree is walked before the named stream is opened, so that a hang or crash anywhere in
// the package counts against the case, even if the stream it asks about is fine. Results of the
// walk are otherwise ignored.
int Probe(const std::string& path, const std::u16string& stream, const std::string& want) {
  TRyStorage root(path);
  if (!root.Storage) return kNotPackage;
  WalkAll(root, root.Storage, u"", 0);
  auto f = root.OpenFile(stream);
  if (!f) return kMissing;
  std::string got;
  const int outcome = ReadToEnd(*f, got);
  // A stream that fails to read must also fail to copy, and the copy must not leave a partial file
  // behind. Reading moved the position, hence the Seek back to the start. A copy that returns
  // normally gets the same code as one that leaves its file.
  if (outcome == kFails) {
    const std::string out = path + ".out";
    f->Seek(0);
    try {
      CopyStreamToFile(*f, out);
      return kCopyKeptFile;
    } catch (const std::runtime_error&) {
    }
    struct stat st;
    return lstat(out.c_str(), &st) == 0 ? kCopyKeptFile : kFails;
  }
  return got == want ? kIntact : kWrong;
}

// The outcome, or -1 when the child died; its peak memory in peakKb.
int ProbeInChild(const std::string& path, const std::u16string& stream, const std::string& want,
                 long& peakKb) {
  const pid_t pid = fork();
  if (pid == 0) {
#ifndef VLX_UNDER_ASAN  // its shadow memory already takes terabytes of address space
    // 512u << 20 is 536,870,912 bytes, or 512 MiB. It bounds address space, so a huge allocation
    // fails even if its pages would never be touched, which the resident peak measured later could
    // not show.
    const rlimit mem{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &mem);
#endif
    // SIGALRM kills the child by default, so an endless loop ends after 20 seconds as a death by
    // signal and is reported as -1.
    alarm(20);
    // _exit rather than exit or return: the child must not run the test's destructors or flush
    // output buffers it inherited from the parent.
    _exit(Probe(path, stream, want));
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, while RUSAGE_CHILDREN would give the largest peak
  // among those waited for so far. Linux counts ru_maxrss in KiB.
  wait4(pid, &status, 0, &usage);
  peakKb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Corruption {
  const char* what;
  std::function<void(std::string&)> apply;
  const char16_t* stream;
  Outcome want;
  // substr takes npos as the whole string, so only a row that shortens a stream sets this.
  size_t wantBytes = std::string::npos;  // a shorter size declared: its prefix
};

// Offsets below 0x200 are header fields; those added to Entry lie inside a 128-byte directory
// entry. Some values are chosen to stay on one side of a limit: size 4000 for c remains under the
// 4096 cutoff, so c is still read through its mini chain, whose 47 mini sectors of 64 bytes hold
// only 3008. Cutting 80 * 1024 + 7 bytes removes about half of a, which lies at the end, and
// leaves the mini stream whole.
const Corruption kCorruptions[] = {
    {"none", [](std::string&) {}, u"a", kIntact},
    {"none, mini stream", [](std::string&) {}, u"s\\b", kIntact},
    {"cut inside the header", [](std::string& f) { f.resize(100); }, u"a", kNotPackage},
    {"cut to the header", [](std::string& f) { f.resize(512); }, u"a", kNotPackage},
    {"cut inside the last stream", [](std::string& f) { f.resize(f.size() - 80 * 1024 - 7); }, u"a", kFails},
    {"cut, other streams intact", [](std::string& f) { f.resize(f.size() - 80 * 1024 - 7); }, u"c", kIntact},
    {"bad signature", [](std::string& f) { f[3] = 'X'; }, u"a", kNotPackage},
    {"byte order", [](std::string& f) { Set16(f, 0x1C, 0xFEFF); }, u"a", kNotPackage},
    {"version 3 with 4096-byte sectors", [](std::string& f) { Set16(f, 0x1E, 12); }, u"a", kNotPackage},
    {"sector shift 10", [](std::string& f) { Set16(f, 0x1E, 10); }, u"a", kNotPackage},
    {"sector shift 40", [](std::string& f) { Set16(f, 0x1E, 40); }, u"a", kNotPackage},
    {"version 4 with 512-byte sectors", [](std::string& f) { Set16(f, 0x1A, 4); }, u"a", kNotPackage},
    {"version 5", [](std::string& f) { Set16(f, 0x1A, 5); }, u"a", kNotPackage},
    {"mini shift 7", [](std::string& f) { Set16(f, 0x20, 7); }, u"a", kNotPackage},
    {"minor version 0x3B", [](std::string& f) { Set16(f, 0x18, 0x3B); }, u"a", kIntact},
    {"FAT count 0xFFFFFFFF", [](std::string& f) { Set32(f, 0x2C, 0xFFFFFFFF); }, u"a", kNotPackage},
    {"FAT count 0", [](std::string& f) { Set32(f, 0x2C, 0); }, u"a", kNotPackage},
    {"DIFAT count 0xFFFFFFFF", [](std::string& f) { Set32(f, 0x48, 0xFFFFFFFF); }, u"a", kNotPackage},
    {"mini FAT count 0xFFFFFFFF", [](std::string& f) { Set32(f, 0x40, 0xFFFFFFFF); }, u"s\\b", kIntact},
    {"FAT sector past the end", [](std::string& f) { Set32(f, 0x4C, 0x00FFFFFF); }, u"a", kNotPackage},
    {"FAT sector listed twice",
     [](std::string& f) {
       // The count covers two header slots, at 0x4C and 0x50, and both now name the same sector.
       Set32(f, 0x2C, 2);
       Set32(f, 0x50, Get32(f, 0x4C));
     },
     u"a", kNotPackage},
    {"DIFAT cycle",
     [](std::string& f) {
       // Claims 300 FAT sectors: 109 in the header, the rest in a DIFAT
       // sector (one of a's) whose next pointer is itself.
       const uint32_t d = StartOf(f, 1) + 3;
       // Beyond the 109 in the header, 191 FAT sectors remain. A DIFAT sector lists 127, so the
       // reader needs a second one and has to follow the pointer that leads back to the first.
       Set32(f, 0x2C, 300);
       Set32(f, 0x44, d);
       Set32(f, 0x48, 5);
       // The last 4 bytes of a 512-byte DIFAT sector hold the number of the next one.
       Set32(f, SectorAt(d) + 508, d);
     },
     u"a", kNotPackage},
    {"DIFAT sector past the end",
     [](std::string& f) {
       // 200 is more than the 109 header slots, so the reader cannot do without the DIFAT sector
       // that lies past the end.
       Set32(f, 0x2C, 200);
       Set32(f, 0x44, 0x7FFFFFFF);
       Set32(f, 0x48, 1);
     },
     u"a", kNotPackage},
    {"FAT cycle", [](std::string& f) { Set32(f, FatEntry(f, StartOf(f, 1) + 40), StartOf(f, 1) + 3); }, u"a", kFails},
    {"FAT self loop", [](std::string& f) { Set32(f, FatEntry(f, StartOf(f, 1)), StartOf(f, 1)); }, u"a", kFails},
    {"FAT entry past the end", [](std::string& f) { Set32(f, FatEntry(f, StartOf(f, 1) + 1), 0x00100000); }, u"a", kFails},
    {"FAT chain ends early", [](std::string& f) { Set32(f, FatEntry(f, StartOf(f, 1) + 100), 0xFFFFFFFE); }, u"a", kFails},
    {"FAT chain longer than the size",
     [](std::string& f) { Set32(f, Entry(f, 1) + 0x78, 100000); },  // a's chain stays 160 KiB
     u"a", kIntact, 100000},
    {"stream start past the end", [](std::string& f) { Set32(f, Entry(f, 1) + 0x74, 0x00FFFFFF); }, u"a", kFails},
    {"stream start is a special value", [](std::string& f) { Set32(f, Entry(f, 1) + 0x74, 0xFFFFFFFD); }, u"a", kFails},
    {"stream size past its chain", [](std::string& f) { Set32(f, Entry(f, 1) + 0x78, 1 << 20); }, u"a", kFails},
    {"stream size 4 GiB - 1", [](std::string& f) { Set32(f, Entry(f, 1) + 0x78, 0xFFFFFFFF); }, u"a", kFails},
    {"high size bits ignored in version 3", [](std::string& f) { Set32(f, Entry(f, 1) + 0x7C, 0xFFFFFFFF); }, u"a", kIntact},
    {"mini stream size past its chain", [](std::string& f) { Set32(f, Entry(f, 3) + 0x78, 4000); }, u"c", kFails},
    {"mini chain cycle", [](std::string& f) { Set32(f, MiniFatEntry(f, StartOf(f, 3) + 5), StartOf(f, 3)); }, u"c", kFails},
    {"mini start past the mini stream", [](std::string& f) { Set32(f, Entry(f, 4) + 0x74, 100000); }, u"s\\b", kFails},
    {"mini FAT past the end", [](std::string& f) { Set32(f, 0x3C, 0x00FFFFFF); }, u"s\\b", kFails},
    {"root mini stream past the end", [](std::string& f) { Set32(f, Entry(f, 0) + 0x74, 0x00FFFFFF); }, u"c", kFails},
    {"root mini stream size huge", [](std::string& f) { Set32(f, Entry(f, 0) + 0x78, 0xFFFFFFFF); }, u"c", kIntact},
    {"root size zero", [](std::string& f) { Set32(f, Entry(f, 0) + 0x78, 0); }, u"s\\b", kFails},
    {"directory start past the end", [](std::string& f) { Set32(f, 0x30, 0x00FFFFFF); }, u"a", kNotPackage},
    {"directory chain cycle",
     [](std::string& f) {
       // Five entries take two directory sectors, and the second is linked back to the first.
       // Entry 4, s\b, lies in the second and must still be found.
       const uint32_t d = Get32(f, 0x30);
       Set32(f, FatEntry(f, d + 1), d);
     },
     u"s\\b", kIntact},
    {"root not type 5", [](std::string& f) { f[Entry(f, 0) + 0x42] = 1; }, u"a", kNotPackage},
    {"root unnamed", [](std::string& f) { Set16(f, Entry(f, 0) + 0x40, 0); }, u"a", kNotPackage},
    {"entry type 7", [](std::string& f) { f[Entry(f, 1) + 0x42] = 7; }, u"a", kMissing},
    {"second root entry", [](std::string& f) { f[Entry(f, 1) + 0x42] = 5; }, u"a", kMissing},
    {"name length 0", [](std::string& f) { Set16(f, Entry(f, 1) + 0x40, 0); }, u"a", kMissing},
    {"name length odd", [](std::string& f) { Set16(f, Entry(f, 1) + 0x40, 3); }, u"a", kMissing},
    {"name length 66", [](std::string& f) { Set16(f, Entry(f, 1) + 0x40, 66); }, u"a", kMissing},
    {"name length 0xFFFF", [](std::string& f) { Set16(f, Entry(f, 1) + 0x40, 0xFFFF); }, u"a", kMissing},
    {"name without terminator", [](std::string& f) { Set16(f, Entry(f, 1) + 2, 'x'); }, u"a", kIntact},
    {"sibling is itself", [](std::string& f) { Set32(f, Entry(f, 1) + 0x48, 1); }, u"a", kIntact},
    {"siblings in a cycle",
     [](std::string& f) {
       // Entries 1 and 2 become each other's siblings and entry 3 leads into the pair, so a walk
       // that does not remember visited entries would never end. Stream c must still be found.
       Set32(f, Entry(f, 1) + 0x44, 2);
       Set32(f, Entry(f, 2) + 0x48, 1);
       Set32(f, Entry(f, 3) + 0x44, 1);
     },
     u"c", kIntact},
    {"child is its own storage", [](std::string& f) { Set32(f, Entry(f, 2) + 0x4C, 2); }, u"s\\b", kMissing},
    {"child is the root", [](std::string& f) { Set32(f, Entry(f, 2) + 0x4C, 0); }, u"s\\b", kMissing},
    {"shared node under two storages", [](std::string& f) { Set32(f, Entry(f, 2) + 0x4C, 3); }, u"c", kIntact},
    {"shared node hides the storage's own", [](std::string& f) { Set32(f, Entry(f, 2) + 0x4C, 3); }, u"s\\b", kMissing},
    {"a stream's child is ignored", [](std::string& f) { Set32(f, Entry(f, 4) + 0x4C, 1); }, u"s\\b", kIntact},
    {"sibling past the directory", [](std::string& f) { Set32(f, Entry(f, 3) + 0x48, 0x7FFFFFF0); }, u"c", kIntact},
    {"every byte after the header 0xFF",
     [](std::string& f) { std::fill(f.begin() + 512, f.end(), char(0xFF)); },
     u"a", kNotPackage},
};

TEST(HostilePackage, EachCorruptionIsSurvived) {
  TempDir dir;
  const std::string base = BasePackage(dir);
  // What a child needs to read the sound package; damage must not add much.
  long basePeakKb = 0;
  test::WriteFileBytes(dir / "sound", base);
  // The sound package goes through the same child, limits and walk, so its peak is a fair
  // baseline. If it fails, results for damaged ones would mean nothing, hence the ASSERT.
  ASSERT_EQ(ProbeInChild(dir / "sound", u"a", kA, basePeakKb), kIntact);
  for (const Corruption& c : kCorruptions) {
    std::string bytes = base;
    // Applied to a fresh copy, so damage never adds up from row to row.
    c.apply(bytes);
    const std::string path = dir / "damaged";
    test::WriteFileBytes(path, bytes);
    const std::u16string stream = c.stream;
    // Any stream other than a and c is compared with b's contents, so a row on a new stream needs
    // a branch here. With wantBytes 100000 only that much of a is expected.
    const std::string want = (stream == u"a" ? kA : stream == u"c" ? kC : kB).substr(0, c.wantBytes);
    long peakKb = 0;
    const int got = ProbeInChild(path, stream, want, peakKb);
    EXPECT_EQ(got, c.want) << c.what << ": " << OutcomeName(got) << ", wanted " << OutcomeName(c.want);
#ifndef VLX_UNDER_ASAN  // whose quarantine keeps freed memory resident
    // Allows 8 MiB over the baseline, in KiB. It catches a reader that sizes and fills a buffer
    // from a damaged count yet stays under the 512 MiB limit.
    EXPECT_LT(peakKb, basePeakKb + 8 * 1024) << c.what << ": memory grew from " << basePeakKb << " KiB";
#endif
  }
}

}  // namespace
}  // namespace vlx
