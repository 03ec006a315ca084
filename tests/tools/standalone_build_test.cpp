// vlxbook build --standalone: the launcher in front, the runtime's entries
// in the payload exactly as the runtime archive holds them.
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>

#include "storage/payload.h"
#include "tool_test_util.h"

namespace {

using vlx::tooltest::kTool;
using vlx::tooltest::ReadFile;
using vlx::tooltest::Result;
using vlx::tooltest::Sh;

// The two macros come from the build, so the tests take the sample from the source tree and the
// books and runtime from the build tree in use.
const std::string kSample = std::string(VLX_SOURCE_DIR) + "/examples/sample";
const std::string kStandaloneBook = std::string(VLX_BINARY_DIR) + "/examples/SampleBook-standalone";
const std::string kRealRuntime = std::string(VLX_BINARY_DIR) + "/runtime/vellumex-runtime.zip";

// Method, checksum and packed size are compared together because the CRC is taken over the
// uncompressed data: an entry that was inflated and compressed anew keeps its CRC, yet its method
// or packed size can change.
struct EntryInfo {
  zip_uint16_t method;
  zip_uint32_t crc;
  zip_uint64_t size, packed;
  zip_uint32_t attributes;
};

// Every entry of the ZIP that starts at offset in the file.
std::map<std::string, EntryInfo> Entries(const std::string& path, uint64_t offset) {
  // A file that can't be opened as a ZIP gives an empty map, not a failure, so callers have to
  // check for the entries or the count they expect.
  std::map<std::string, EntryInfo> out;
  zip_error_t err;
  zip_error_init(&err);
  // The source runs from offset to the end of the file (length -1). libzip therefore sees the
  // archive alone, without the launcher in front of it.
  zip_source_t* src = zip_source_file_create(path.c_str(), offset, -1, &err);
  zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  zip_error_fini(&err);
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, zip_uint64_t(i), 0, &st);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &system, &attributes);
    out[st.name] = {st.comp_method, st.crc, st.size, st.comp_size, attributes};
  }
  // Closes the archive without writing; it was opened just for reading.
  zip_discard(z);
  return out;
}

class StandaloneBuildTest : public ::testing::Test {
protected:
  // Each test gets its own folder with a launcher of known bytes and a runtime archive of two
  // entries, one stored and one deflated. With both methods present, a build that packed
  // everything in one way would show up in the comparison.
  void SetUp() override {
    char tmpl[] = "/tmp/vlxbook-standalone-XXXXXX";
    root = ::mkdtemp(tmpl);
    launcher = root + "/launcher";
    // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
    // the E of ELF is one.
    std::ofstream(launcher, std::ios::binary) << "\x7f" "ELF a launcher stand-in\n";
    runtime = root + "/runtime.zip";
    int zerr = 0;
    zip_t* z = zip_open(runtime.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    // Both strings are static since zip_source_buffer keeps a pointer and copies nothing. The
    // bytes are read in zip_close, so they must live until then.
    static const std::string id = "00112233445566778899aabb\n";
    static const std::string program(5000, 'r');
    zip_int64_t at = zip_file_add(z, "RUNTIME/.id", zip_source_buffer(z, id.data(), id.size(), 0), 0);
    zip_set_file_compression(z, zip_uint64_t(at), ZIP_CM_STORE, 0);
    at = zip_file_add(z, "RUNTIME/vellumex-book", zip_source_buffer(z, program.data(), program.size(), 0), 0);
    zip_set_file_compression(z, zip_uint64_t(at), ZIP_CM_DEFLATE, 9);
    // The Unix mode sits in the upper 16 bits: 0100755 is 0x81ED, which gives 0x81ED0000. The cast
    // to unsigned comes before the shift, as the result doesn't fit a signed int.
    zip_file_set_external_attributes(z, zip_uint64_t(at), 0, ZIP_OPSYS_UNIX, zip_uint32_t(0100755) << 16);
    zip_close(z);
  }
  void TearDown() override { Sh("rm -rf " + root); }

  std::string root, launcher, runtime;
};

TEST_F(StandaloneBuildTest, TheLauncherGoesInFrontAndTheRuntimeIntoThePayloadAsItIs) {
  const std::string book = root + "/Book";
  Result r = Sh(kTool + " build " + kSample + " -o " + book + " --standalone --launcher " + launcher +
                " --runtime " + runtime);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = ReadFile(book);
  const std::string front = ReadFile(launcher);
  EXPECT_EQ(bytes.substr(0, front.size()), front);
  struct stat st {};
  ASSERT_EQ(::stat(book.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  vlx::Payload payload(book);
  ASSERT_TRUE(payload.IsOpen()) << payload.Error();
  // The archive starts right where the launcher ends, with no padding between them.
  EXPECT_EQ(payload.ArchiveOffset(), front.size());
  EXPECT_TRUE(payload.Contains("HTML", "P1"));
  EXPECT_TRUE(payload.Contains("DATA", "storage"));
  EXPECT_TRUE(payload.Contains("DATA", "ADVBLOCK"));

  const auto inBook = Entries(book, payload.ArchiveOffset());
  const auto inRuntime = Entries(runtime, 0);
  // An unreadable runtime archive would give an empty map, and the loop below would then pass
  // without comparing anything.
  ASSERT_EQ(inRuntime.size(), 2u);
  for (const auto& [name, e] : inRuntime) {
    ASSERT_TRUE(inBook.count(name)) << name;
    const EntryInfo& b = inBook.at(name);
    EXPECT_EQ(b.method, e.method) << name;
    EXPECT_EQ(b.crc, e.crc) << name;
    EXPECT_EQ(b.packed, e.packed) << name;
    EXPECT_EQ(b.attributes, e.attributes) << name;
  }
}

TEST_F(StandaloneBuildTest, ThinBooksStayTheDefault) {
  const std::string book = root + "/Thin";
  Result r = Sh(kTool + " build " + kSample + " -o " + book);
  ASSERT_EQ(r.status, 0) << r.err;
  vlx::Payload payload(book);
  ASSERT_TRUE(payload.IsOpen());
  // Without --standalone no entry may be of the type RUNTIME, even though a launcher and a runtime
  // lie ready in the test's folder.
  for (const auto& e : payload.List()) EXPECT_NE(e.type, "RUNTIME") << e.name;
  Result help = Sh(kTool + " --help");
  EXPECT_NE(help.out.find("--standalone"), std::string::npos);
  EXPECT_NE(help.out.find("Thin or standalone"), std::string::npos);
}

TEST_F(StandaloneBuildTest, WrongPartsAreRefusedClearly) {
  const std::string book = root + "/Book";
  const std::string notRuntime = root + "/other.zip";
  int zerr = 0;
  zip_t* z = zip_open(notRuntime.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  // A sound ZIP with no RUNTIME/ entry. It differs from the case that passes the launcher as the
  // runtime, which is no ZIP at all; both get the same message.
  zip_file_add(z, "HTML/P1", zip_source_buffer(z, "x", 1, 0), 0);
  zip_close(z);
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  // Options that don't go together end with status 64, and a file that is missing or of the wrong
  // kind ends with 2.
  const Case cases[] = {
      {"--launcher " + launcher, 64, "--launcher and --runtime belong to --standalone"},
      {"--standalone --reader " + launcher, 64, "--reader and --standalone exclude each other"},
      {"--standalone --launcher " + launcher + " --runtime " + notRuntime, 2, "not a runtime archive"},
      {"--standalone --launcher " + launcher + " --runtime " + launcher, 2, "not a runtime archive"},
      {"--standalone --launcher " + launcher + " --runtime " + root + "/missing.zip", 2, "no such runtime archive"},
      {"--standalone --launcher " + root + "/missing --runtime " + runtime, 2, "no such launcher"},
  };
  for (const Case& c : cases) {
    Result r = Sh(kTool + " build " + kSample + " -o " + book + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    // The cases share one output path, so a book left behind by a refused build would also fail
    // the cases after it.
    EXPECT_FALSE(std::ifstream(book).good()) << c.args;
  }
}

TEST_F(StandaloneBuildTest, ExtractLeavesTheRuntimeOutWithOneWarning) {
  const std::string book = root + "/Book";
  ASSERT_EQ(Sh(kTool + " build " + kSample + " -o " + book + " --standalone --launcher " + launcher +
               " --runtime " + runtime).status, 0);
  Result r = Sh(kTool + " extract " + book + " " + root + "/out");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("a standalone book; its runtime is left out"), std::string::npos) << r.err;
  // The runtime's entries must not be named one by one; the single sentence checked above stands
  // for them.
  EXPECT_EQ(r.err.find("RUNTIME/"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(root + "/out/pages/P1.htm"), ReadFile(kSample + "/pages/P1.htm"));
}

TEST_F(StandaloneBuildTest, TheSampleStandaloneBookCarriesTheBuiltRuntimeAsZstd) {
  if (!std::ifstream(kStandaloneBook).good()) GTEST_SKIP() << kStandaloneBook << " not built";
  vlx::Payload payload(kStandaloneBook);
  ASSERT_TRUE(payload.IsOpen()) << payload.Error();
  const auto inBook = Entries(kStandaloneBook, payload.ArchiveOffset());
  const auto inRuntime = Entries(kRealRuntime, 0);
  size_t runtimeEntries = 0;
  // rfind with position 0 tests for a prefix, and the bool adds 0 or 1 to the count.
  for (const auto& [name, e] : inBook) runtimeEntries += name.rfind("RUNTIME/", 0) == 0;
  EXPECT_EQ(runtimeEntries, inRuntime.size());
  ASSERT_TRUE(inBook.count("RUNTIME/lib/libQt6WebEngineCore.so.6"));
  EXPECT_EQ(inBook.at("RUNTIME/lib/libQt6WebEngineCore.so.6").method, 0x5A86) << "zstd through the x86 filter";
  // The reader's own libzip reads the book's entries as before.
  EXPECT_FALSE(payload.Read("HTML", "P1").empty());
}

}  // namespace
