// Agreement with independent tools: packages made by libgsf read back by our
// classes; packages made by our writer read by olefile and tested by 7-Zip.
#include <gtest/gtest.h>

#include <map>

#include "storage/RyStorage.h"
#include "storage/cfb_writer.h"
#include "storage/utf.h"
#include "test_util.h"

namespace vlx {
namespace {

using cfb::WriterNode;
using test::Pattern;
using test::ShellQuote;
using test::TempDir;

// path (UTF-8, '/'-separated) -> contents; storages map to nullopt-like "\x01dir".
const std::string kStorageMark = "\x01storage";

// Storages are walked through their own objects, but each stream is opened from the root by its
// full path, so listing and path lookup are checked against each other. An ASSERT here leaves only
// the current call, and the callers carry on with a partial map.
void Collect(TRyStorage& root, const std::shared_ptr<cfb::Storage>& stg, const std::string& prefix,
             std::map<std::string, std::string>& out) {
  for (const STATSTG& e : EnumElements(stg)) {
    const std::string name = prefix + Utf16ToUtf8(e.pwcsName);
    if (e.type == STGTY_STORAGE) {
      out[name] = kStorageMark;
      Collect(root, OpenSubStorage(e.pwcsName, stg), name + "/", out);
      continue;
    }
    std::u16string path = Utf8ToUtf16(name);
    // Map keys use '/', as the tools do, while OpenFile expects '\\' between the parts.
    for (char16_t& c : path)
      if (c == u'/') c = u'\\';
    auto f = root.OpenFile(path);
    ASSERT_TRUE(f) << name;
    EXPECT_EQ(uint64_t(f->Size()), e.cbSize) << name;
    // The whole stream is asked for in one Read, which must deliver all of it; an empty stream
    // must give 0.
    std::string bytes(size_t(f->Size()), '\0');
    EXPECT_EQ(f->Read(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size())) << name;
    out[name] = bytes;
  }
}

TEST(Oracle, GsfPackagesReadBack) {
  if (!test::ToolExists("gsf")) GTEST_SKIP() << "gsf (libgsf-bin) not installed";
  TempDir dir;
  // Sizes fall on both sides of the 4096-byte cutoff: 4096 is the smallest stream kept in ordinary
  // sectors, and 64 fills exactly one mini sector.
  const std::map<std::string, std::string> files = {
      {"big.bin", Pattern(10000, 1)},
      {"tiny.txt", "hello"},
      {"empty", ""},
      {"Папка/данные.bin", Pattern(5000, 2)},
      {"Папка/Вложенная/файл.txt", Pattern(777, 3)},
      {"Папка/Вложенная/Глубже/x", Pattern(64, 4)},
      {"Mixed/Case.TXT", Pattern(4096, 5)},
  };
  std::map<std::string, std::string> want = files;
  // Storages are listed by the reader as well, so want grows from 7 files to 11 names. The folders
  // must exist before the files are written into them.
  for (const char* d : {"Папка", "Папка/Вложенная", "Папка/Вложенная/Глубже", "Mixed"}) {
    ASSERT_EQ(test::Run("mkdir -p " + ShellQuote(dir / ("src/" + std::string(d)))), 0);
    want[d] = kStorageMark;
  }
  for (const auto& [name, bytes] : files) test::WriteFileBytes(dir / ("src/" + name), bytes);
  const std::string pkg = dir / "gsf.ole";
  // Run from inside src, so that the relative names become the paths in the package.
  ASSERT_EQ(test::Run("cd " + ShellQuote(dir / "src") + " && gsf createole " + ShellQuote(pkg) +
                      " big.bin tiny.txt empty Папка Mixed >/dev/null 2>&1"),
            0);
  TRyStorage root(pkg);
  ASSERT_TRUE(root.Storage);
  std::map<std::string, std::string> got;
  Collect(root, root.Storage, "", got);
  // Together with the lookup of every wanted name below, equal counts mean that the package shows
  // nothing extra.
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    ASSERT_NE(it, got.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name;
  }
  // The stream lookup ignores case in Cyrillic names too.
  auto f = root.OpenFile(u"ПАПКА\\вложенная\\ФАЙЛ.TXT");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Size(), 777);
}

// Arguments are the package and the manifest, one "path, tab, source" per line with an empty
// source for a storage. Only the newline is stripped from a line, because a storage's line ends in
// the tab that split needs to give two fields. Any difference exits with 1, and the printed text
// becomes the test's message.
const char kOlefileCheck[] = R"(
import sys, olefile
entries = [l.rstrip('\n').split('\t') for l in open(sys.argv[2], encoding='utf-8') if l.strip()]
ole = olefile.OleFileIO(sys.argv[1])
got = sorted('/'.join(p) for p in ole.listdir(streams=True, storages=True))
want = sorted(p for p, _ in entries)
if got != want:
    print('listing differs:', got, want); sys.exit(1)
for p, src in entries:
    if src == '':
        if ole.get_type(p) != olefile.STGTY_STORAGE:
            print('not a storage:', p); sys.exit(1)
    elif ole.openstream(p).read() != open(src, 'rb').read():
        print('contents differ:', p); sys.exit(1)
print('OK')
)";

struct WrittenCase {
  const char* what;
  int version;
  // Left empty, the test generates 300 streams in its place.
  std::vector<std::pair<std::string, size_t>> streams;  // path with '/', size
};

TEST(Oracle, OurPackagesInOlefileAnd7Zip) {
  const bool haveOlefile = test::Run("/usr/bin/python3 -c 'import olefile' 2>/dev/null") == 0;
  const bool have7z = test::ToolExists("7zz");
  // One tool is enough to run; each check below is then made only if its tool is there.
  if (!haveOlefile && !have7z) GTEST_SKIP() << "neither python3-olefile nor 7zz installed";
  // 4095 and 4096 sit on either side of the mini stream cutoff. The huge stream is 7,340,032
  // bytes, or 14,336 sectors, whose entries fill 112 FAT sectors at 128 each: more than the 109
  // the header can list, so the writer must add a DIFAT sector.
  const std::vector<WrittenCase> cases = {
      {"small v3", 3, {{"a", 10}, {"Папка/файл", 100}, {"Папка/Ещё/x", 0}, {"b", 4095}}},
      {"small v4", 4, {{"a", 10}, {"Папка/файл", 100}, {"Папка/Ещё/x", 0}, {"b", 4095}}},
      {"large v3", 3, {{"big", 300000}, {"mid", 4096}, {"s/t", 5000}, {"s/u", 3}}},
      {"large v4", 4, {{"big", 300000}, {"mid", 4096}, {"s/t", 5000}, {"s/u", 3}}},
      {"DIFAT v3", 3, {{"huge", 128 * 512 * 112}, {"tiny", 1}}},
      {"many entries", 3, {}},
  };
  TempDir dir;
  test::WriteFileBytes(dir / "check.py", kOlefileCheck);
  for (const WrittenCase& base : cases) {
    SCOPED_TRACE(base.what);
    WrittenCase c = base;
    // Stream i goes to folder d(i % 7) with i * 37 bytes, so sizes run from 0 to 11,063 and pass
    // the 4096 cutoff at i = 111.
    if (c.streams.empty())
      for (int i = 0; i < 300; ++i) c.streams.push_back({"d" + std::to_string(i % 7) + "/n" + std::to_string(i), size_t(i * 37)});
    // Source files on disk; storages made on the way.
    std::vector<WriterNode> root;
    std::map<std::string, std::string> manifest;  // ole path -> source ("" for storages)
    int serial = 0;
    for (const auto& [path, size] : c.streams) {
      // Points at the children of the folder reached so far and starts again at root for each
      // path, since a push_back may move the nodes that older pointers led into.
      std::vector<WriterNode>* level = &root;
      size_t from = 0;
      for (size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
        // The manifest needs the path from the root, the writer only the last part: for "s/t" both
        // are "s", while in "Папка/Ещё/x" the second round gives folder "Папка/Ещё" and name
        // "Ещё".
        const std::string folder = path.substr(0, slash);
        const std::u16string name = Utf8ToUtf16(path.substr(from, slash - from));
        manifest[folder] = "";
        auto it = std::find_if(level->begin(), level->end(), [&](const WriterNode& n) { return n.name == name; });
        if (it == level->end()) {
          level->push_back(WriterNode::Folder(name));
          // push_back may have moved the vector's storage, so the iterator is taken anew.
          it = level->end() - 1;
        }
        level = &it->children;
      }
      const std::string src = dir / ("src" + std::to_string(serial));
      // The serial number is also the pattern's seed, so streams of equal size still differ and a
      // mix-up shows.
      test::WriteFileBytes(src, Pattern(size, uint32_t(serial++)));
      const std::u16string leaf = Utf8ToUtf16(path.substr(from));
      // Both ways of handing contents to the writer are used: large streams from a file, small
      // ones from memory.
      level->push_back(size >= 4096 ? WriterNode::FromFile(leaf, src)
                                    : WriterNode::Bytes(leaf, test::ReadFileBytes(src)));
      manifest[path] = src;
    }
    const std::string pkg = dir / "ours.ole";
    cfb::WriteCompoundFile(pkg, root, {c.version});
    std::string listing;
    for (const auto& [p, src] : manifest) listing += p + "\t" + src + "\n";
    test::WriteFileBytes(dir / "manifest", listing);

    if (haveOlefile) {
      std::string out;
      EXPECT_EQ(test::Run("/usr/bin/python3 " + ShellQuote(dir / "check.py") + " " + ShellQuote(pkg) +
                              " " + ShellQuote(dir / "manifest") + " 2>&1",
                          &out),
                0)
          << out;
    }
    if (have7z) {
      std::string out;
      EXPECT_EQ(test::Run("7zz t " + ShellQuote(pkg) + " 2>&1", &out), 0) << out;
      // The output is checked as well as the exit code, so a package that passes with a warning
      // still fails here.
      EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
      EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    }
    // And our own classes agree with the manifest.
    TRyStorage ours(pkg);
    ASSERT_TRUE(ours.Storage);
    std::map<std::string, std::string> got;
    // Runs whichever tools are installed, so reader and writer are compared in each case.
    Collect(ours, ours.Storage, "", got);
    ASSERT_EQ(got.size(), manifest.size());
    for (const auto& [p, src] : manifest)
      EXPECT_TRUE(got[p] == (src.empty() ? kStorageMark : test::ReadFileBytes(src))) << p;
  }
}

}  // namespace
}  // namespace vlx
