// The launcher's runtime: reading it from a book, unpacking it into the
// cache once, and never leaving a half runtime that a later start would use.
#include <gtest/gtest.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"
#include "tools/launcher/runtime.h"

namespace {

const std::string kLauncher = std::string(VLX_BINARY_DIR) + "/tools/launcher/vellumex-launcher";
const std::string kRealRuntime = std::string(VLX_BINARY_DIR) + "/runtime/vellumex-runtime.zip";
const std::string kStandaloneBook = std::string(VLX_BINARY_DIR) + "/examples/SampleBook-standalone";
constexpr char kId[] = "0123456789abcdef01234567";

using vlx::test::Entries;
using vlx::test::ReadFileBytes;
using vlx::test::WriteFileBytes;

struct Entry {
  std::string name;
  std::string bytes;
  bool deflate = false;
  bool executable = false;
};

// A book: some bytes standing for the launcher, then a ZIP of the entries.
void MakeBook(const std::string& path, const std::vector<Entry>& entries) {
  const std::string zipPath = path + ".zip";
  int err = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const Entry& e : entries) {
    zip_source_t* src = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t at = zip_file_add(z, e.name.c_str(), src, 0);
    ASSERT_GE(at, 0) << e.name;
    zip_set_file_compression(z, zip_uint64_t(at), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9);
    zip_file_set_external_attributes(z, zip_uint64_t(at), 0, ZIP_OPSYS_UNIX,
                                     zip_uint32_t(e.executable ? 0100755 : 0100644) << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
  WriteFileBytes(path, "\x7f" "ELF pretend launcher\n" + ReadFileBytes(zipPath));
  ::unlink(zipPath.c_str());
}

std::vector<Entry> SmallRuntime() {
  return {
      {"HTML/P1", "<html>the book's own page</html>", true},
      {"RUNTIME/.id", std::string(kId) + "\n"},
      {"RUNTIME/vellumex-book", "#!/bin/sh\necho reader\n", false, true},
      {"RUNTIME/lib/libexample.so.1", std::string(200000, 'x') + "end", true},
      {"RUNTIME/plugins/platforms/libqxcb.so", "plugin", true},
      {"RUNTIME/qt.conf", "[Paths]\nPrefix = .\n"},
      {"RUNTIME/empty", ""},
  };
}

class RuntimeTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlx-runtime-test-XXXXXX";
    root = ::mkdtemp(tmpl);
    book = root + "/Book";
    cache = root + "/cache/vellumex";
  }
  void TearDown() override {
    for (const std::string& m : mounts) ::umount2(m.c_str(), MNT_DETACH);
    vlx_remove_tree(root.c_str());
  }

  // Opens the book; the status of vlx_runtime_open.
  int Open(vlx_runtime& rt) {
    error[0] = '\0';
    return vlx_runtime_open(&rt, book.c_str(), error);
  }

  // A private tmpfs as the cache, for running out of space; false when this
  // process may not mount.
  bool SmallCache(const std::string& options) {
    if (::geteuid() != 0) return false;
    vlx_make_dirs(cache.c_str(), 0700);
    if (::mount("tmpfs", cache.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounts.push_back(cache);
    return true;
  }

  std::string root, book, cache;
  std::vector<std::string> mounts;
  char error[VLX_ERROR_SIZE] = "";
};

TEST_F(RuntimeTest, ReadsTheRuntimeEntriesAndItsIdentityFromTheBook) {
  MakeBook(book, SmallRuntime());
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  EXPECT_STREQ(rt.id, kId);
  std::set<std::string> paths;
  uint64_t total = 0;
  for (size_t i = 0; i < rt.count; ++i) {
    paths.insert(rt.entries[i].path);
    total += rt.entries[i].size;
    EXPECT_EQ(rt.entries[i].executable, std::string(rt.entries[i].path) == "vellumex-book") << rt.entries[i].path;
  }
  EXPECT_EQ(paths, (std::set<std::string>{".id", "vellumex-book", "lib/libexample.so.1",
                                          "plugins/platforms/libqxcb.so", "qt.conf", "empty"}));
  EXPECT_EQ(rt.total_size, total);
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, AFileWithoutARuntimeIsNoStandaloneBook) {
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
  const Entry id{"RUNTIME/.id", std::string(kId) + "\n"};
  const std::vector<Case> cases = {
      {"parent folder", {id, {"RUNTIME/../escape", "x"}}},
      {"deeper parent", {id, {"RUNTIME/lib/../../escape", "x"}}},
      {"absolute", {id, {"RUNTIME//etc/passwd", "x"}}},
      {"dot", {id, {"RUNTIME/./x", "x"}}},
      {"backslash", {id, {"RUNTIME/lib\\x", "x"}}},
      {"space", {id, {"RUNTIME/a b", "x"}}},
      {"folder entry", {id, {"RUNTIME/lib/", ""}}},
      {"the marker itself", {id, {"RUNTIME/.complete", "x"}}},
      {"no identity", {{"RUNTIME/qt.conf", "x"}}},
      {"identity not hex", {{"RUNTIME/.id", "../../x\n"}, {"RUNTIME/qt.conf", "x"}}},
      {"identity too short", {{"RUNTIME/.id", "abc\n"}, {"RUNTIME/qt.conf", "x"}}},
      {"identity compressed", {{"RUNTIME/.id", std::string(kId) + "\n", true}, {"RUNTIME/qt.conf", "x"}}},
  };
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
  ASSERT_NE(eocd, std::string::npos);
  bytes[eocd + 16] = '\xff';
  bytes[eocd + 17] = '\xff';
  bytes[eocd + 18] = '\xff';
  bytes[eocd + 19] = '\x7f';
  WriteFileBytes(book, bytes);
  vlx_runtime rt;
  EXPECT_EQ(Open(rt), -1);
  EXPECT_NE(std::string(error).find("damaged"), std::string::npos) << error;
}

TEST_F(RuntimeTest, UnpacksOnceAndReusesTheFolderAfterwards) {
  MakeBook(book, SmallRuntime());
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  char folder[PATH_MAX];
  int unpacked = 0;
  ASSERT_EQ(vlx_runtime_ensure(&rt, cache.c_str(), 4, folder, &unpacked, error), 0) << error;
  EXPECT_TRUE(unpacked);
  EXPECT_EQ(std::string(folder), cache + "/runtime-" + kId);
  EXPECT_EQ(ReadFileBytes(std::string(folder) + "/lib/libexample.so.1"), std::string(200000, 'x') + "end");
  EXPECT_EQ(ReadFileBytes(std::string(folder) + "/qt.conf"), "[Paths]\nPrefix = .\n");
  EXPECT_EQ(ReadFileBytes(std::string(folder) + "/" VLX_MARKER), std::string(kId) + "\n");
  EXPECT_FALSE(std::ifstream(std::string(folder) + "/P1").good()) << "the book's own entries stay in the book";
  struct stat st {};
  ASSERT_EQ(::stat((std::string(folder) + "/vellumex-book").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((std::string(folder) + "/qt.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(vlx_runtime_ready(&rt, folder));

  struct stat before {};
  ::stat((std::string(folder) + "/qt.conf").c_str(), &before);
  ASSERT_EQ(vlx_runtime_ensure(&rt, cache.c_str(), 4, folder, &unpacked, error), 0) << error;
  EXPECT_FALSE(unpacked);
  ::stat((std::string(folder) + "/qt.conf").c_str(), &st);
  EXPECT_EQ(st.st_ino, before.st_ino);
  EXPECT_EQ(Entries(cache), (std::set<std::string>{std::string("runtime-") + kId, std::string(".runtime-") + kId + ".lock"}));
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, AFolderThatIsNotWholeIsUnpackedAgain) {
  MakeBook(book, SmallRuntime());
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  char folder[PATH_MAX];
  int unpacked = 0;
  struct Damage {
    const char* what;
    void (*apply)(const std::string& folder);
  };
  const Damage damages[] = {
      {"a file removed", [](const std::string& f) { ::unlink((f + "/lib/libexample.so.1").c_str()); }},
      {"a file cut short", [](const std::string& f) { ::truncate((f + "/lib/libexample.so.1").c_str(), 100); }},
      {"a file turned into a folder",
       [](const std::string& f) {
         ::unlink((f + "/qt.conf").c_str());
         ::mkdir((f + "/qt.conf").c_str(), 0755);
       }},
      {"no marker", [](const std::string& f) { ::unlink((f + "/" VLX_MARKER).c_str()); }},
      {"another runtime's marker", [](const std::string& f) { WriteFileBytes(f + "/" VLX_MARKER, "ffffffffffffffff\n"); }},
  };
  for (const Damage& d : damages) {
    ASSERT_EQ(vlx_runtime_ensure(&rt, cache.c_str(), 2, folder, &unpacked, error), 0) << error;
    d.apply(folder);
    EXPECT_FALSE(vlx_runtime_ready(&rt, folder)) << d.what;
    ASSERT_EQ(vlx_runtime_ensure(&rt, cache.c_str(), 2, folder, &unpacked, error), 0) << d.what << ": " << error;
    EXPECT_TRUE(unpacked) << d.what;
    EXPECT_TRUE(vlx_runtime_ready(&rt, folder)) << d.what;
    EXPECT_EQ(ReadFileBytes(std::string(folder) + "/lib/libexample.so.1").size(), 200003u) << d.what;
    EXPECT_EQ(Entries(cache).size(), 2u) << d.what << ": nothing set aside stays";
  }
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, LeftoversOfAKilledStartAreRemovedByTheNextUnpack) {
  MakeBook(book, SmallRuntime());
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  // What a start killed half-way leaves: a temporary folder with some files.
  const std::string half = cache + "/.runtime-" + kId + ".tmp-AbC123";
  ASSERT_EQ(vlx_make_dirs((half + "/lib").c_str(), 0755), 0);
  WriteFileBytes(half + "/lib/libexample.so.1", "xxx");
  char folder[PATH_MAX];
  int unpacked = 0;
  ASSERT_EQ(vlx_runtime_ensure(&rt, cache.c_str(), 2, folder, &unpacked, error), 0) << error;
  EXPECT_TRUE(vlx_runtime_ready(&rt, folder));
  EXPECT_EQ(Entries(cache), (std::set<std::string>{std::string("runtime-") + kId, std::string(".runtime-") + kId + ".lock"}));
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, DamagedDataLeavesNoFolderBehind) {
  std::vector<Entry> entries = SmallRuntime();
  entries[3].deflate = false;  // stored, so that a byte can be changed in place
  MakeBook(book, entries);
  std::string bytes = ReadFileBytes(book);
  const size_t at = bytes.find(std::string(1000, 'x'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 500] = 'y';
  WriteFileBytes(book, bytes);
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  char folder[PATH_MAX];
  int unpacked = 0;
  EXPECT_EQ(vlx_runtime_ensure(&rt, cache.c_str(), 2, folder, &unpacked, error), -1);
  EXPECT_NE(std::string(error).find("damaged runtime entry lib/libexample.so.1"), std::string::npos) << error;
  EXPECT_EQ(Entries(cache), (std::set<std::string>{std::string(".runtime-") + kId + ".lock"}));
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, StartsAtTheSameTimeUnpackOnceAndAllGetTheWholeRuntime) {
  MakeBook(book, SmallRuntime());
  constexpr int kStarts = 8;
  std::vector<pid_t> pids;
  for (int i = 0; i < kStarts; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      vlx_runtime rt;
      char err[VLX_ERROR_SIZE], folder[PATH_MAX];
      int unpacked = 0;
      if (vlx_runtime_open(&rt, book.c_str(), err) != 1) ::_exit(10);
      if (vlx_runtime_ensure(&rt, cache.c_str(), 2, folder, &unpacked, err) != 0) ::_exit(11);
      ::_exit(vlx_runtime_ready(&rt, folder) ? (unpacked ? 1 : 0) : 12);
    }
    pids.push_back(pid);
  }
  int unpackedBy = 0;
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_LE(WEXITSTATUS(status), 1) << "exit " << WEXITSTATUS(status);
    unpackedBy += WEXITSTATUS(status);
  }
  EXPECT_EQ(unpackedBy, 1);
  EXPECT_EQ(Entries(cache), (std::set<std::string>{std::string("runtime-") + kId, std::string(".runtime-") + kId + ".lock"}));
}

TEST_F(RuntimeTest, AFullDiskGivesAClearErrorAndLeavesNothingBehind) {
  MakeBook(book, SmallRuntime());
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  char folder[PATH_MAX];
  int unpacked = 0;
  struct Case {
    const char* options;
    const char* says;
  };
  // Too little room from the start; room enough, but the disk fills while
  // unpacking (here: it runs out of files).
  for (const Case& c : {Case{"size=4m", "not enough free space"}, Case{"size=64m,nr_inodes=6", "No space left"}}) {
    if (!SmallCache(c.options)) GTEST_SKIP() << "needs root to mount a small file system";
    EXPECT_EQ(vlx_runtime_ensure(&rt, cache.c_str(), 2, folder, &unpacked, error), -1) << c.options;
    EXPECT_NE(std::string(error).find(c.says), std::string::npos) << c.options << ": " << error;
    EXPECT_EQ(Entries(cache), (std::set<std::string>{std::string(".runtime-") + kId + ".lock"})) << c.options;
    ::umount2(cache.c_str(), MNT_DETACH);
    mounts.pop_back();
  }
  vlx_runtime_close(&rt);
}

TEST_F(RuntimeTest, TheBuiltRuntimeUnpacksWhole) {
  if (!std::ifstream(kRealRuntime).good()) GTEST_SKIP() << kRealRuntime << " not built";
  book = kRealRuntime;
  vlx_runtime rt;
  ASSERT_EQ(Open(rt), 1) << error;
  char folder[PATH_MAX];
  int unpacked = 0;
  ASSERT_EQ(vlx_runtime_ensure(&rt, cache.c_str(), 8, folder, &unpacked, error), 0) << error;
  EXPECT_TRUE(vlx_runtime_ready(&rt, folder));
  EXPECT_EQ(ReadFileBytes(std::string(folder) + "/.id"), std::string(rt.id) + "\n");
  for (const char* exe : {"/vellumex-book", "/libexec/QtWebEngineProcess"})
    EXPECT_EQ(::access((std::string(folder) + exe).c_str(), X_OK), 0) << exe;
  EXPECT_TRUE(std::ifstream(std::string(folder) + "/qt.conf").good());
  vlx_runtime_close(&rt);
}

// --- the launcher itself ------------------------------------------------

struct LaunchResult {
  int status;
  std::string err;
};

LaunchResult Launch(const std::string& program, const std::string& home) {
  const std::string errFile = home + "/stderr";
  const std::string cmd = "env -u DISPLAY HOME=" + home + " XDG_CACHE_HOME=" + home + "/cache " + program +
                          " 2>" + errFile + " </dev/null";
  const int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFileBytes(errFile)};
}

TEST_F(RuntimeTest, TheLauncherNeedsNothingButTheCLibrary) {
  FILE* p = ::popen(("readelf -d --wide " + kLauncher).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::array<char, 4096> buf{};
  std::string out;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ASSERT_EQ(::pclose(p), 0);
  std::set<std::string> needed;
  for (size_t at = out.find("Shared library: ["); at != std::string::npos; at = out.find("Shared library: [", at + 1)) {
    const size_t start = at + 17;
    needed.insert(out.substr(start, out.find(']', start) - start));
  }
  EXPECT_EQ(needed, (std::set<std::string>{"libc.so.6"}));
}

TEST_F(RuntimeTest, TheLauncherSaysClearlyWhyABookCannotOpen) {
  // The launcher alone, a standalone book cut short, a damaged runtime.
  ::mkdir((root + "/home").c_str(), 0700);
  LaunchResult alone = Launch(kLauncher, root + "/home");
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.err.find("carries no runtime: this is not a standalone book"), std::string::npos) << alone.err;

  const std::string launcher = ReadFileBytes(kLauncher);
  std::vector<Entry> entries = SmallRuntime();
  entries.push_back({"RUNTIME/../../evil", "x"});
  MakeBook(book, entries);
  std::string bytes = ReadFileBytes(book);
  WriteFileBytes(book, launcher + bytes.substr(bytes.find("PK\x03\x04")));
  ::chmod(book.c_str(), 0755);
  LaunchResult damaged = Launch(book, root + "/home");
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find("The book cannot be opened: damaged book"), std::string::npos) << damaged.err;
  EXPECT_EQ(Entries(root + "/home/cache"), std::set<std::string>{});

  // A runtime built for a newer C library than this system's: said before
  // anything is unpacked.
  entries = SmallRuntime();
  entries.push_back({"RUNTIME/system-requirements.txt", "glibc 99.0\n"});
  MakeBook(book, entries);
  bytes = ReadFileBytes(book);
  WriteFileBytes(book, launcher + bytes.substr(bytes.find("PK\x03\x04")));
  LaunchResult old = Launch(book, root + "/home");
  EXPECT_EQ(old.status, 1);
  EXPECT_NE(old.err.find("needs a newer Linux system: its reader needs the GNU C library 99.0 or newer"),
            std::string::npos)
      << old.err;
  EXPECT_EQ(Entries(root + "/home/cache"), std::set<std::string>{});

  if (!std::ifstream(kStandaloneBook).good()) GTEST_SKIP() << kStandaloneBook << " not built";
  const std::string whole = ReadFileBytes(kStandaloneBook);
  WriteFileBytes(book, whole.substr(0, whole.size() / 2));
  ::chmod(book.c_str(), 0755);
  LaunchResult cut = Launch(book, root + "/home");
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("carries no runtime"), std::string::npos) << cut.err;
}

}  // namespace
