// The reader and the writer together: sizes around every boundary, both
// versions, the DIFAT, the shape of the directory tree, the writer's refusals.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "storage/cfb.h"
#include "storage/cfb_writer.h"
#include "storage/utf.h"
#include "test_util.h"

namespace vlx::cfb {
namespace {

using test::Pattern;
using test::TempDir;

std::shared_ptr<CompoundFile> OpenPath(const std::string& path) {
  return CompoundFile::Open(MemorySource(test::ReadFileBytes(path)));
}

// One Read from offset 0 must deliver the whole stream. A short count fails the test, yet the
// string is still returned, so the caller's comparison is reported too.
std::string ReadStream(const Stream& s) {
  std::string out(size_t(s.Size()), '\0');
  EXPECT_EQ(s.Read(0, out.data(), out.size()), int64_t(out.size()));
  return out;
}

// Length decides first and only then the upper-cased letters: "b" sorts before "aa" because it is
// shorter, and "Zeta" after "alfa" because Z follows A. Folding must go to upper case, since '_'
// (0x5F) lies above 'A' (0x41) but below 'a' (0x61).
TEST(CfbNames, FormatOrder) {
  struct Case {
    std::u16string a, b;
    int want;
  } cases[] = {
      {u"b", u"aa", -1},        {u"abc", u"ABC", 0},      {u"abc", u"ABD", -1},
      {u"Zeta", u"alfa", 1},    {u"книга", u"КНИГА", 0},  {u"ёж", u"ЁЖ", 0},
      {u"a", u"б", -1},         {u"", u"a", -1},          {u"_", u"a", 1},  // '_' > 'A'
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareNames(c.a, c.b), c.want) << Utf16ToUtf8(c.a) << " " << Utf16ToUtf8(c.b);
    EXPECT_EQ(CompareNames(c.b, c.a), -c.want);
  }
}

TEST(CfbRoundTrip, StreamSizesAroundBoundaries) {
  // The steps lie at the mini sector (64), the version 3 sector (512), and 4096, which is both the
  // version 4 sector and the size from which a stream leaves the mini stream for sectors of its
  // own.
  const size_t sizes[] = {0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 8191, 8192, 70000};
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    TempDir dir;
    std::vector<WriterNode> nodes;
    for (size_t i = 0; i < std::size(sizes); ++i)
      nodes.push_back(WriterNode::Bytes(u"s" + Utf8ToUtf16(std::to_string(sizes[i])),
                                        Pattern(sizes[i], uint32_t(i))));
    WriteCompoundFile(dir / "p", nodes, {version});
    const std::string raw = test::ReadFileBytes(dir / "p");
    EXPECT_EQ(raw.size() % (version == 3 ? 512 : 4096), 0u);
    auto file = CompoundFile::Open(MemorySource(raw));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Version(), version);
    auto root = file->Root();
    EXPECT_EQ(root->Elements().size(), std::size(sizes));
    for (size_t i = 0; i < std::size(sizes); ++i) {
      auto s = root->OpenStream(u"S" + Utf8ToUtf16(std::to_string(sizes[i])));
      ASSERT_TRUE(s) << sizes[i];
      EXPECT_EQ(s->Size(), sizes[i]);
      EXPECT_EQ(ReadStream(*s), Pattern(sizes[i], uint32_t(i))) << sizes[i];
      // Reads at odd places, and one past the end.
      if (sizes[i] > 100) {
        char buf[100];
        // The last 77 bytes are asked for with a 100-byte buffer. For size 4097 the read starts at
        // 4020, crosses 4096 and must stop after 77 bytes. The small sizes are left out because
        // the subtraction would wrap for those below 77.
        const uint64_t at = sizes[i] - 77;
        EXPECT_EQ(s->Read(at, buf, sizeof buf), 77);
        EXPECT_EQ(std::string(buf, 77), Pattern(sizes[i], uint32_t(i)).substr(at));
      }
      char one;
      EXPECT_EQ(s->Read(sizes[i], &one, 1), 0);
    }
  }
}

TEST(CfbRoundTrip, StreamFromFileAndDifat) {
  // More than 109 FAT sectors: the FAT's own sector list spills into the DIFAT.
  TempDir dir;
  // A 512-byte FAT sector holds 128 four-byte entries and so covers 64 KiB. 115 times that needs
  // at least 115 FAT sectors, six more than the 109 the header can list.
  const std::string big = Pattern(128 * 512 * 115, 7);
  test::WriteFileBytes(dir / "big.bin", big);
  WriteCompoundFile(dir / "p", {WriterNode::FromFile(u"big", dir / "big.bin"),
                                WriterNode::Bytes(u"tail", Pattern(100, 8))});
  const std::string raw = test::ReadFileBytes(dir / "p");
  const uint32_t fatSectors = uint8_t(raw[0x2C]) | uint8_t(raw[0x2D]) << 8;
  const uint32_t difatSectors = uint8_t(raw[0x48]);
  EXPECT_GT(fatSectors, 109u);
  EXPECT_GE(difatSectors, 1u);
  auto file = CompoundFile::Open(MemorySource(raw));
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadStream(*file->Root()->OpenStream(u"big")), big);
  EXPECT_EQ(ReadStream(*file->Root()->OpenStream(u"TAIL")), Pattern(100, 8));
}

TEST(CfbRoundTrip, LookupIgnoresCaseAmongMany) {
  TempDir dir;
  std::vector<WriterNode> nodes;
  for (int i = 0; i < 300; ++i)
    nodes.push_back(WriterNode::Bytes(Utf8ToUtf16((i % 3 ? "Поток" : "stream") + std::to_string(i)), std::to_string(i)));
  WriteCompoundFile(dir / "p", nodes);
  auto file = OpenPath(dir / "p");
  ASSERT_TRUE(file);
  auto root = file->Root();
  for (int i = 0; i < 300; ++i) {
    std::u16string name = Utf8ToUtf16((i % 3 ? "ПОТОК" : "STREAM") + std::to_string(i));
    auto s = root->OpenStream(name);
    ASSERT_TRUE(s) << i;
    EXPECT_EQ(ReadStream(*s), std::to_string(i));
  }
  EXPECT_FALSE(root->OpenStream(u"stream300"));
  EXPECT_FALSE(root->OpenStorage(u"stream0"));
}

// Elements of the same name, letter case aside (a damaged or foreign file):
// a lookup by name finds the first, opening the element itself finds it.
TEST(CfbElements, OpenedByThemselvesNotByName) {
  TempDir dir;
  WriteCompoundFile(dir / "p", {WriterNode::Folder(u"D1", {WriterNode::Bytes(u"f", "first f")}),
                                WriterNode::Folder(u"D2", {WriterNode::Bytes(u"f", "second f")}),
                                WriterNode::Bytes(u"S1", "first s"), WriterNode::Bytes(u"S2", "second s")});
  // The writer refuses sibling names that differ only in case, so the file is written with
  // distinct names and its entries are renamed afterwards. The count of 4 makes sure that no
  // rename missed.
  ASSERT_EQ(test::RenameEntries(dir / "p", {{u"D1", u"dup"}, {u"D2", u"DUP"}, {u"S1", u"s"}, {u"S2", u"S"}}), 4u);
  auto file = OpenPath(dir / "p");
  ASSERT_TRUE(file);
  auto root = file->Root();
  // Keys compare exactly, so "dup" and "DUP" stay apart. Had an element been opened through its
  // name, both spellings would give the same content.
  std::map<std::u16string, std::string> seen;
  for (const Element& e : root->Elements()) {
    if (e.type == kStorage) {
      auto sub = root->OpenStorage(e);
      ASSERT_TRUE(sub);
      EXPECT_FALSE(root->OpenStream(e));
      const auto inner = sub->Elements();
      ASSERT_EQ(inner.size(), 1u);
      seen[e.name] = ReadStream(*sub->OpenStream(inner[0]));
      EXPECT_FALSE(root->OpenStream(inner[0])) << "an element of another storage";
    } else {
      EXPECT_FALSE(root->OpenStorage(e));
      seen[e.name] = ReadStream(*root->OpenStream(e));
    }
  }
  EXPECT_EQ(seen, (std::map<std::u16string, std::string>{
                      {u"dup", "first f"}, {u"DUP", "second f"}, {u"s", "first s"}, {u"S", "second s"}}));
  // By name, the first in directory order answers for both spellings.
  EXPECT_EQ(ReadStream(*root->OpenStream(u"S")), ReadStream(*root->OpenStream(u"s")));
  // Name and type are those of a real stream, but this storage did not list the element, so it
  // must not fall back to a lookup by name.
  Element made{u"s", kStream, 7, 12345};
  EXPECT_FALSE(root->OpenStream(made));
}

TEST(CfbHeader, CheckedBeforeTheRestIsRead) {
  TempDir dir;
  WriteCompoundFile(dir / "p", {WriterNode::Bytes(u"a", Pattern(100000, 1))});
  const std::string raw = test::ReadFileBytes(dir / "p");
  EXPECT_EQ(HeaderFault(raw.data(), raw.size()), "");
  EXPECT_GE(HeaderReach(raw.data()), raw.size());
  // One FAT sector of 128 entries addresses 64 KiB, so the same header cannot
  // stand for a file of a gigabyte.
  EXPECT_LT(HeaderReach(raw.data()), uint64_t(1) << 30);
  // Just 512 bytes lie behind the pointer though a gigabyte is claimed: the check has to make do
  // with the header and take the size as given.
  EXPECT_EQ(HeaderFault(std::string(512, '\0').data(), 1 << 30), "not a compound file");
  EXPECT_EQ(HeaderFault(raw.data(), 511), "too short for a compound file");
  // The 100000-byte stream fills 196 sectors, more than one FAT sector's 128 entries, so the
  // header counts at least two, while 1024 bytes leave room for a single sector after the header.
  EXPECT_EQ(HeaderFault(raw.data(), 1024), "sector counts larger than the file");
  std::string v4 = raw.substr(0, 512);
  v4[0x1A] = 4;  // version 4 with 512-byte sectors
  EXPECT_EQ(HeaderFault(v4.data(), raw.size()), "unsupported compound file header");
}

// The raw directory of a file written by the writer (contiguous sectors).
struct RawEntry {
  std::u16string name;
  uint8_t type, color;
  uint32_t left, right, child;
};
// Steps through the 128-byte entries by address without following the FAT chain, so a directory
// split over scattered sectors would be misread. The walk ends at the first entry of type 0
// (unused) or at the end of the file.
std::vector<RawEntry> RawDirectory(const std::string& raw) {
  auto le32 = [&](size_t o) {
    return uint32_t(uint8_t(raw[o])) | uint32_t(uint8_t(raw[o + 1])) << 8 |
           uint32_t(uint8_t(raw[o + 2])) << 16 | uint32_t(uint8_t(raw[o + 3])) << 24;
  };
  const unsigned shift = uint8_t(raw[0x1E]);
  // The header takes the place of one sector, so sector n starts at (n + 1) << shift: with shift
  // 9, sector 3 starts at byte 2048.
  const size_t start = (size_t(le32(0x30)) + 1) << shift;
  std::vector<RawEntry> out;
  for (size_t o = start; o + 128 <= raw.size() && raw[o + 0x42] != 0; o += 128) {
    RawEntry e;
    // The stored length is in bytes and counts the closing null: "inner" has 12, which gives 12 /
    // 2 - 1 = 5 characters.
    const size_t len = uint8_t(raw[o + 0x40]) / 2 - 1;
    for (size_t i = 0; i < len; ++i)
      e.name += char16_t(uint8_t(raw[o + 2 * i]) | uint8_t(raw[o + 2 * i + 1]) << 8);
    e.type = uint8_t(raw[o + 0x42]);
    e.color = uint8_t(raw[o + 0x43]);
    e.left = le32(o + 0x44);
    e.right = le32(o + 0x48);
    e.child = le32(o + 0x4C);
    out.push_back(e);
  }
  return out;
}

TEST(CfbWriter, DirectoryIsARedBlackTree) {
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 100}) {
    SCOPED_TRACE(n);
    TempDir dir;
    std::vector<WriterNode> nodes;
    // 7919 shares no factor with 1000, so the numbers do not repeat for these n and no two names
    // clash.
    for (int i = 0; i < n; ++i)  // names of mixed lengths and letter case
      nodes.push_back(WriterNode::Bytes(Utf8ToUtf16((i % 2 ? "N" : "name") + std::to_string(i * 7919 % 1000)), "x"));
    nodes.push_back(WriterNode::Folder(u"folder", {WriterNode::Bytes(u"inner", "y")}));
    WriteCompoundFile(dir / "p", nodes);
    const std::vector<RawEntry> d = RawDirectory(test::ReadFileBytes(dir / "p"));
    ASSERT_EQ(d.size(), size_t(n) + 3);
    // Returns the black height; checks order, colours and every entry reached once.
    std::vector<int> reached(d.size(), 0);
    // lo and hi are exclusive bounds inherited from the ancestors, null where open. The result
    // counts black nodes down to an empty link, itself worth 1: a black node over two red leaves
    // gets 1 from each side and returns 2.
    std::function<int(uint32_t, const std::u16string*, const std::u16string*, bool)> check =
        [&](uint32_t id, const std::u16string* lo, const std::u16string* hi, bool parentRed) -> int {
      if (id == kNoStream) return 1;
      EXPECT_LT(id, d.size());
      if (id >= d.size()) return 0;
      ++reached[id];
      const RawEntry& e = d[id];
      if (lo) EXPECT_LT(CompareNames(*lo, e.name), 0);
      if (hi) EXPECT_LT(CompareNames(e.name, *hi), 0);
      const bool red = e.color == 0;
      EXPECT_FALSE(red && parentRed) << "red under red";
      const int l = check(e.left, lo, &e.name, red);
      const int r = check(e.right, &e.name, hi, red);
      EXPECT_EQ(l, r) << "black heights differ";
      return l + (red ? 0 : 1);
    };
    // The root entry and the folder each have a separate tree to check. Passing true for parentRed
    // makes a red top node fail, as the top of a tree must be black.
    for (size_t i = 0; i < d.size(); ++i)
      if (d[i].type != kStream) check(d[i].child, nullptr, nullptr, true);
    // Entry 0 is the root, which no tree refers to. Exactly 1 for the others rules out both lost
    // entries and entries linked twice.
    for (size_t i = 1; i < d.size(); ++i) EXPECT_EQ(reached[i], 1) << i;
  }
}

TEST(CfbWriter, RefusesBadTrees) {
  TempDir dir;
  const std::string out = dir / "p";
  // 32 characters are one too many because the 64-byte name field also holds a closing null.
  // Streams and storages share one set of names, and clashes inside a folder count as well. The
  // last two rows fail on their source, a missing file and a directory.
  std::vector<std::vector<WriterNode>> bad = {
      {WriterNode::Bytes(u"", "x")},
      {WriterNode::Bytes(std::u16string(32, u'a'), "x")},
      {WriterNode::Bytes(u"a/b", "x")},
      {WriterNode::Bytes(u"a\\b", "x")},
      {WriterNode::Bytes(u"a:b", "x")},
      {WriterNode::Bytes(u"a!b", "x")},
      {WriterNode::Bytes(u"Same", "x"), WriterNode::Bytes(u"sAME", "y")},
      {WriterNode::Folder(u"Книга"), WriterNode::Bytes(u"книга", "y")},
      {WriterNode::Folder(u"f", {WriterNode::Bytes(u"x", "1"), WriterNode::Bytes(u"X", "2")})},
      {WriterNode::FromFile(u"gone", dir / "missing.bin")},
      {WriterNode::FromFile(u"dir", dir.path())},
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    test::WriteFileBytes(out, "old");
    EXPECT_THROW(WriteCompoundFile(out, bad[i]), std::runtime_error) << i;
  }
  // 31 characters is the longest name; the same name in two storages is fine.
  WriteCompoundFile(out, {WriterNode::Bytes(std::u16string(31, u'a'), "x"),
                          WriterNode::Folder(u"f", {WriterNode::Bytes(u"x", "1")}),
                          WriterNode::Folder(u"g", {WriterNode::Bytes(u"x", "2")})});
  auto file = OpenPath(out);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadStream(*file->Root()->OpenStorage(u"g")->OpenStream(u"X")), "2");
}

}  // namespace
}  // namespace vlx::cfb
