// The package classes: paths, folders, streams, locking and copying out.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "storage/RyStorage.h"
#include "storage/cfb_writer.h"
#include "storage/utf.h"
#include "test_util.h"

namespace vlx {
namespace {

using cfb::WriterNode;
using test::Pattern;
using test::TempDir;

// The package most tests read: streams of the root, nested storages, an
// empty stream, Cyrillic names.
struct SamplePackage {
  // Declared before path, whose initializer uses it. Members are built in this order.
  TempDir dir;
  std::string path = dir / "storage.vlx";
  // Keys are full paths with backslashes, so a test can pass one to OpenFile and look up the
  // expected bytes with the same string. Each non-empty stream has its own seed, so bytes of the
  // wrong stream would not match. The folder Papka holds nothing and therefore has no key here.
  std::map<std::u16string, std::string> contents{
      {u"settings.ini", Pattern(300, 1)},  {u"Empty", ""},
      {u"Big", Pattern(20000, 2)},         {u"Media\\Intro.mp3", Pattern(5000, 3)},
      {u"Media\\Sub\\deep.txt", Pattern(50, 4)}, {u"Книга\\Глава", Pattern(10, 5)},
  };
  explicit SamplePackage(int version = 3) {
    // at() throws on a mistyped key, where operator[] would quietly add an empty stream.
    auto c = [&](const char16_t* p) { return contents.at(p); };
    cfb::WriteCompoundFile(
        path,
        {WriterNode::Bytes(u"settings.ini", c(u"settings.ini")), WriterNode::Bytes(u"Empty", ""),
         WriterNode::Bytes(u"Big", c(u"Big")),
         WriterNode::Folder(u"Media", {WriterNode::Bytes(u"Intro.mp3", c(u"Media\\Intro.mp3")),
                                       WriterNode::Folder(u"Sub", {WriterNode::Bytes(
                                                                      u"deep.txt",
                                                                      c(u"Media\\Sub\\deep.txt"))})}),
         WriterNode::Folder(u"Книга", {WriterNode::Bytes(u"Глава", c(u"Книга\\Глава"))}),
         WriterNode::Folder(u"Papka")},
        {version});
  }
};

// Reads from the current position, not from the start, and leaves the stream at its end; a result
// of 0 or less ends the loop.
std::string ReadAll(TRyStgFile& f) {
  std::string out;
  char buf[777];  // odd size: reads cross sector boundaries
  for (int32_t n; (n = f.Read(buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  return out;
}

// Only the backslash separates: "a/b" stays one component. An empty string or one of nothing but
// separators gives an empty path, not a path with an empty name in it.
TEST(SplitPath, DropsEmptyComponents) {
  struct Case {
    std::u16string in;
    TRyPath want;
  } cases[] = {
      {u"a\\b", {u"a", u"b"}},       {u"\\a\\b", {u"a", u"b"}},   {u"a\\b\\", {u"a", u"b"}},
      {u"a\\\\b", {u"a", u"b"}},     {u"\\\\a\\\\\\b\\\\", {u"a", u"b"}},
      {u"single", {u"single"}},      {u"a/b", {u"a/b"}},          {u"", {}},
      {u"\\", {}},                   {u"\\\\\\", {}},             {u"Папка\\Файл", {u"Папка", u"Файл"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitPath(c.in), c.want) << Utf16ToUtf8(c.in);
}

TEST(TRyStorage, OpenFileByPath) {
  SamplePackage pkg;
  TRyStorage root(pkg.path);
  ASSERT_TRUE(root.Storage);
  // The root's name is the path it was opened with, turned from UTF-8 into UTF-16.
  EXPECT_EQ(root.StgName, Utf8ToUtf16(pkg.path));
  struct Case {
    std::u16string path;
    const char16_t* content;        // key into contents; null: nothing opens
    std::vector<std::u16string> folders;  // innermost first
  } cases[] = {
      {u"settings.ini", u"settings.ini", {}},
      {u"SETTINGS.INI", u"settings.ini", {}},
      {u"\\settings.ini\\", u"settings.ini", {}},
      {u"Media\\Intro.mp3", u"Media\\Intro.mp3", {u"Media"}},
      {u"mEDIA\\intro.MP3", u"Media\\Intro.mp3", {u"mEDIA"}},
      {u"\\Media\\\\Sub\\deep.txt", u"Media\\Sub\\deep.txt", {u"Sub", u"Media"}},
      {u"книга\\ГЛАВА", u"Книга\\Глава", {u"книга"}},
      {u"Big", u"Big", {}},
      {u"settings.ini\\x", nullptr, {}},  // folder part names a stream
      {u"Media", nullptr, {}},            // a storage is not a stream
      {u"Media\\Sub", nullptr, {}},
      {u"Missing", nullptr, {}},
      {u"Media\\Missing", nullptr, {}},
      {u"Missing\\Intro.mp3", nullptr, {}},
      {u"Papka\\x", nullptr, {}},
      {u"", nullptr, {}},
      {u"\\\\", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.path));
    std::unique_ptr<TRyStgFile> f = root.OpenFile(c.path);
    if (!c.content) {
      EXPECT_FALSE(f);
      continue;
    }
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Position(), 0);
    EXPECT_EQ(f->Size(), int64_t(pkg.contents.at(c.content).size()));
    EXPECT_EQ(ReadAll(*f), pkg.contents.at(c.content));
    // The chain of folders, innermost first, ends at the root.
    TRyCustomStg* at = f->Folder.get();
    for (const std::u16string& name : c.folders) {
      ASSERT_NE(at, nullptr);
      // Guards the cast below: only a TRyStgFolder has the ParentStg that is followed, and the
      // root is not one. Reaching the root while names are left means the chain is too short.
      ASSERT_NE(at, &root);
      // A folder keeps the spelling it was asked for, so opening mEDIA\intro.MP3 gives a folder
      // named mEDIA although the package stores Media.
      EXPECT_EQ(at->StgName, name);
      EXPECT_TRUE(at->Storage);
      at = static_cast<TRyStgFolder*>(at)->ParentStg;
    }
    // A stream directly in the root has a null Folder; it does not point to the root. With
    // folders, the last ParentStg must be the root object itself.
    if (c.folders.empty()) EXPECT_EQ(at, nullptr);
    else EXPECT_EQ(at, &root);
  }
}

TEST(TRyStorage, OpenFolderWalksStoragesOnly) {
  SamplePackage pkg;
  TRyStorage root(pkg.path);
  const TRyPath path{u"media", u"SUB", u"deep.txt"};
  struct Case {
    TRyPath path;
    // How many leading components of path to open. Of the three in path, 2 stops at SUB, 3 fails
    // because deep.txt is a stream, and 4 asks for more than there are.
    size_t count;
    bool ok;
    const char16_t* innermost;
  } cases[] = {
      {path, 0, true, nullptr},       {path, 1, true, u"media"},
      {path, 2, true, u"SUB"},        {path, 3, false, nullptr},  // a stream
      {path, 4, false, nullptr},      {{u"settings.ini"}, 1, false, nullptr},
      {{u"Papka"}, 1, true, u"Papka"}, {{u"Media", u"Nope"}, 2, false, nullptr},
  };
  for (const Case& c : cases) {
    // Starts non-null on purpose: a count of 0 and a failed walk must both clear what the caller's
    // pointer held before, which an empty pointer could not show.
    std::unique_ptr<TRyStgFolder> folder = std::make_unique<TRyStgFolder>(u"stale", nullptr, &root, nullptr);
    EXPECT_EQ(root.OpenFolder(c.path, c.count, folder), c.ok) << c.count;
    if (c.innermost) {
      ASSERT_TRUE(folder);
      EXPECT_EQ(folder->StgName, c.innermost);
    } else {
      EXPECT_FALSE(folder);
    }
  }
}

// A root that cannot be opened does not throw; it leaves Storage null, and the calls made on it
// afterwards have to cope with that.
TEST(TRyStorage, FailedRootOpensNothing) {
  TempDir dir;
  test::WriteFileBytes(dir / "text", "not a package at all, just some text");
  test::WriteFileBytes(dir / "empty", "");
  test::WriteFileBytes(dir / "header-only", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  for (const std::string& path :
       {dir / "missing", dir / "text", dir / "empty", dir / "header-only", dir.path()}) {
    TRyStorage root(path);
    EXPECT_FALSE(root.Storage) << path;
    EXPECT_FALSE(root.OpenFile(u"settings.ini"));
    EXPECT_FALSE(root.OpenFile(u"Media\\Intro.mp3"));
    std::unique_ptr<TRyStgFolder> folder;
    // Zero components need no storage, so this succeeds even on a failed root, while one component
    // has to fail.
    EXPECT_TRUE(root.OpenFolder({u"Media"}, 0, folder));
    EXPECT_FALSE(root.OpenFolder({u"Media"}, 1, folder));
    EXPECT_TRUE(EnumElements(root.Storage).empty());
  }
}

TEST(TRyStorage, EnumeratesInDirectoryOrder) {
  // The two versions differ in sector size, 512 bytes for 3 and 4096 for 4; the listing must not
  // depend on it.
  for (int version : {3, 4}) {
    SamplePackage pkg(version);
    TRyStorage root(pkg.path);
    ASSERT_TRUE(root.Storage);
    std::vector<STATSTG> got = EnumElements(root.Storage);
    // The format's order: shorter names first, then by upper-cased letters.
    struct Want {
      std::u16string name;
      uint32_t type;
      uint64_t size;
    } want[] = {{u"Big", STGTY_STREAM, 20000},    {u"Empty", STGTY_STREAM, 0},
                {u"Media", STGTY_STORAGE, 0},     {u"Papka", STGTY_STORAGE, 0},
                {u"Книга", STGTY_STORAGE, 0},     {u"settings.ini", STGTY_STREAM, 300}};
    // Has to stop the test on a mismatch, since the loop indexes want by the size of got.
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].pwcsName, want[i].name);
      EXPECT_EQ(got[i].type, want[i].type);
      EXPECT_EQ(got[i].cbSize, want[i].size);
    }
  }
}

// The search covers the whole name and one level only: the prefix Medi finds nothing, nor does
// Intro.mp3, which lies in Media. The name returned is the stored spelling, not the one asked for.
TEST(TRyStorage, FindElementIgnoresCase) {
  SamplePackage pkg;
  TRyStorage root(pkg.path);
  STATSTG st;
  ASSERT_TRUE(FindElement(root.Storage, u"MEDIA", st));
  EXPECT_EQ(st.pwcsName, u"Media");
  EXPECT_EQ(st.type, STGTY_STORAGE);
  ASSERT_TRUE(FindElement(root.Storage, u"КНИГА", st));
  EXPECT_EQ(st.pwcsName, u"Книга");
  ASSERT_TRUE(FindElement(root.Storage, u"Settings.Ini", st));
  EXPECT_EQ(st.type, STGTY_STREAM);
  EXPECT_EQ(st.cbSize, 300u);
  EXPECT_FALSE(FindElement(root.Storage, u"Medi", st));
  EXPECT_FALSE(FindElement(root.Storage, u"Intro.mp3", st));  // not directly inside
  // A null storage counts as one without elements, so the result of a failed open can be passed on
  // unchecked.
  EXPECT_FALSE(FindElement(nullptr, u"Media", st));
  EXPECT_TRUE(OpenSubStorage(u"media", root.Storage));
  EXPECT_FALSE(OpenSubStorage(u"Big", root.Storage));
  EXPECT_FALSE(OpenSubStorage(u"Media", nullptr));
}

TEST(TRyStgFile, ReadAndSeek) {
  SamplePackage pkg;
  TRyStorage root(pkg.path);
  auto f = root.OpenFile(u"Big");
  ASSERT_TRUE(f);
  const std::string& want = pkg.contents.at(u"Big");
  char buf[100];
  // Big holds 20000 bytes, so ten before the end is 19990 and the read of 100 below gets just 10.
  EXPECT_EQ(f->Seek(-10, TRyStgFile::soFromEnd), 19990);
  EXPECT_EQ(f->Read(buf, 100), 10);  // short only at the end
  EXPECT_EQ(std::string(buf, 10), want.substr(19990));
  EXPECT_EQ(f->Read(buf, 100), 0);
  EXPECT_EQ(f->Seek(4090), 4090);
  EXPECT_EQ(f->Read(buf, 20), 20);  // across a sector boundary
  EXPECT_EQ(std::string(buf, 20), want.substr(4090, 20));
  // The read of 20 moved the position from 4090 to 4110, and 30 back from there is 4080.
  EXPECT_EQ(f->Seek(-30, TRyStgFile::soFromCurrent), 4080);
  EXPECT_EQ(f->Position(), 4080);
  // A seek to before the start stops at 0, while one past the end keeps its position: 50000 is
  // returned as asked, and reading there gives 0 bytes.
  EXPECT_EQ(f->Seek(-100000, TRyStgFile::soFromCurrent), 0);
  EXPECT_EQ(f->Seek(50000), 50000);
  EXPECT_EQ(f->Read(buf, 100), 0);
  EXPECT_EQ(f->Read(buf, 0), 0);
  EXPECT_EQ(f->Read(buf, -5), 0);
}

TEST(TRyStgFile, OutlivesItsRoot) {
  SamplePackage pkg;
  auto root = std::make_unique<TRyStorage>(pkg.path);
  auto f = root->OpenFile(u"Media\\Sub\\deep.txt");
  auto g = root->OpenFile(u"Big");
  ASSERT_TRUE(f && g);
  // From here on the streams alone keep the package's file usable.
  root.reset();
  EXPECT_EQ(ReadAll(*f), pkg.contents.at(u"Media\\Sub\\deep.txt"));
  EXPECT_EQ(f->Folder->StgName, u"Sub");
  f.reset();  // takes the folders with it, never the root
  EXPECT_EQ(ReadAll(*g), pkg.contents.at(u"Big"));
}

// Whether a TRyStorage opened in a new process sees the package.
bool OpensInChild(const std::string& path, uint32_t mode) {
  const pid_t pid = fork();
  if (pid == 0) {
    TRyStorage root(path, mode);
    // _exit leaves without running the exit handlers or flushing the output buffers copied from
    // the test runner, which would otherwise print twice.
    _exit(root.Storage ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that a signal ended counts as not having opened the package.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(TRyStorage, ExclusiveAccess) {
  SamplePackage pkg;
  const uint32_t exclusive = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
  const uint32_t denyWrite = STGM_SHARE_DENY_WRITE | STGM_READ;
  {
    // No mode is given: the default has to be exclusive, as the refusals below show.
    TRyStorage first(pkg.path);
    ASSERT_TRUE(first.Storage);
    // Refused within the same process too, so the lock must hold between two roots of one program
    // and not only between programs.
    EXPECT_FALSE(TRyStorage(pkg.path).Storage);
    EXPECT_FALSE(TRyStorage(pkg.path, denyWrite).Storage);
    EXPECT_FALSE(TRyStorage(pkg.path, STGM_READ | STGM_SHARE_DENY_NONE).Storage);
    EXPECT_FALSE(OpensInChild(pkg.path, exclusive));
    EXPECT_FALSE(OpensInChild(pkg.path, denyWrite));
  }
  // The first root went with its block and released the lock, so the same open that failed above
  // now succeeds.
  EXPECT_TRUE(OpensInChild(pkg.path, exclusive));
  {
    // Readers that deny writing share the file, and keep writers out.
    TRyStorage a(pkg.path, denyWrite), b(pkg.path, denyWrite);
    EXPECT_TRUE(a.Storage && b.Storage);
    EXPECT_TRUE(OpensInChild(pkg.path, denyWrite));
    EXPECT_FALSE(OpensInChild(pkg.path, exclusive));
  }
  {
    // A stream keeps the file, and so the lock, after its root is gone.
    auto root = std::make_unique<TRyStorage>(pkg.path);
    auto f = root->OpenFile(u"Big");
    root.reset();
    EXPECT_FALSE(TRyStorage(pkg.path).Storage);
    f.reset();
    // The stream was the last holder, so the package can be opened exclusively again.
    EXPECT_TRUE(TRyStorage(pkg.path).Storage);
  }
}

// Another thread of the program starting a program (the web engine's
// helpers, GLib's own) forks a child that holds every open file, the
// package's lock with it, until it execs or ends: a package opened afresh
// meanwhile waits that moment out instead of failing.
TEST(TRyStorage, ExclusiveOpenOutlastsChildrenForkedMeanwhile) {
  SamplePackage pkg;
  std::atomic<bool> stop{false};
  std::thread forker([&] {
    while (!stop) {
      const pid_t pid = fork();
      if (pid == 0) {
        const timespec pause{0, 3 * 1000 * 1000};
        // The child keeps its copies of the open descriptors for these 3 ms. In a child forked
        // from a program with several threads, only async-signal-safe calls may be made before
        // exec or exit; nanosleep and _exit are such calls.
        nanosleep(&pause, nullptr);
        _exit(0);
      }
      if (pid > 0) waitpid(pid, nullptr, 0);
    }
  });
  int failed = 0;
  // Each root closes at the end of its turn, but a child forked while it was open may still hold
  // the file when the next turn opens it.
  for (int i = 0; i < 300; ++i) {
    TRyStorage root(pkg.path);
    // Counted instead of asserted: a fatal assertion would return with the thread unjoined, and
    // destroying a joinable std::thread ends the program.
    if (!root.Storage) ++failed;
  }
  // Must come before the join, or the forking loop would never end.
  stop = true;
  forker.join();
  EXPECT_EQ(failed, 0);
}

TEST(TRyStorage, ReadOnlyModeListsReadOnlyCopy) {
  SamplePackage pkg;
  // Takes the write permission away, so an open that asked to write would fail for an ordinary
  // user. Removing the file later needs write access to its folder only.
  ASSERT_EQ(chmod(pkg.path.c_str(), 0444), 0);
  TRyStorage root(pkg.path, STGM_READ | STGM_SHARE_DENY_WRITE);
  ASSERT_TRUE(root.Storage);
  // Six counts the root's direct elements: three streams and three folders, with nothing from
  // inside Media or Книга.
  EXPECT_EQ(EnumElements(root.Storage).size(), 6u);
  auto f = root.OpenFile(u"Книга\\Глава");
  ASSERT_TRUE(f);
  EXPECT_EQ(ReadAll(*f), pkg.contents.at(u"Книга\\Глава"));
}

TEST(CopyStreamToFile, WritesEveryByte) {
  SamplePackage pkg;
  TRyStorage root(pkg.path);
  for (const auto& [name, bytes] : pkg.contents) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    auto f = root.OpenFile(name);
    ASSERT_TRUE(f);
    const std::string out = pkg.dir / "out";
    // At 30000 bytes the old file is longer than the largest stream, 20000, so a tail left behind
    // would show.
    test::WriteFileBytes(out, std::string(30000, 'x'));  // replaced, not overwritten in place
    CopyStreamToFile(*f, out);
    EXPECT_EQ(test::ReadFileBytes(out), bytes);
    struct stat st;
    // lstat looks at the entry itself, so a link left at this path would not pass for the file.
    // The copy must be open to its owner alone, whatever mode the file before it had.
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST(CopyStreamToFile, RefusesSymlinkAndBadPath) {
  SamplePackage pkg;
  TRyStorage root(pkg.path);
  auto f = root.OpenFile(u"settings.ini");
  ASSERT_TRUE(f);
  const std::string victim = pkg.dir / "victim";
  test::WriteFileBytes(victim, "keep me");
  const std::string link = pkg.dir / "link";
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  // Three ways to fail: a symbolic link as the last component, a parent folder that does not
  // exist, and a path that is itself a folder.
  for (const std::string& path : {link, pkg.dir / "no-such-dir/file", pkg.dir.path()}) {
    try {
      CopyStreamToFile(*f, path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  // The link's target keeps its bytes, which shows that the copy did not write through the link.
  EXPECT_EQ(test::ReadFileBytes(victim), "keep me");
}

}  // namespace
}  // namespace vlx
