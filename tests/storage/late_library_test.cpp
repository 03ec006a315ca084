// Libraries the reader opens at their first use: found and kept, their
// symbols out of everyone else's lookups, and a clear word when they are
// missing.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/LateLibrary.h"

namespace vlx::storage {
namespace {

// libbz2 is on every Debian system (dpkg needs it) and this test links
// nothing that loads it.
constexpr const char* kLibrary = "libbz2.so.1.0";

TEST(LateLibrary, OpensOnceAndKeepsItsSymbolsToItself) {
  ASSERT_EQ(::dlsym(RTLD_DEFAULT, "BZ2_bzlibVersion"), nullptr) << "loaded before the test";
  std::string why;
  auto* version = LateFunction<const char*()>(kLibrary, "BZ2_bzlibVersion", &why);
  ASSERT_NE(version, nullptr) << why;
  EXPECT_EQ(std::string(version()).rfind("1.0", 0), 0u) << version();
  EXPECT_EQ(LateSymbol(kLibrary, "BZ2_bzlibVersion"), reinterpret_cast<void*>(version));
  // Opened locally: a lookup by anyone else does not find it.
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "BZ2_bzlibVersion"), nullptr);
}

TEST(LateLibrary, SaysWhatIsMissing) {
  const struct {
    const char* library;
    const char* symbol;
    const char* named;  // what the message must name
  } cases[] = {
      {"libvlx-not-installed.so.3", "anything", "libvlx-not-installed.so.3"},
      {kLibrary, "vlx_no_such_call", "vlx_no_such_call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    std::string why;
    EXPECT_EQ(LateSymbol(c.library, c.symbol, &why), nullptr);
    EXPECT_NE(why.find(c.named), std::string::npos) << why;
    // Asked again, the same answer: a failure is not kept as a success.
    EXPECT_EQ(LateSymbol(c.library, c.symbol), nullptr);
  }
}

std::vector<unsigned char> FixtureBytes(const char* path = VLX_CARRIED_FIXTURE) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CarriedLibrary, OpensFromItsBytesOnceWithItsNeeds) {
  ASSERT_EQ(::dlsym(RTLD_DEFAULT, "BZ2_bzlibVersion"), nullptr) << "loaded before the test";
  const std::vector<unsigned char> bytes = FixtureBytes();
  ASSERT_GT(bytes.size(), 1000u);
  std::string why;
  void* found = CarriedSymbol("vlx-fixture", bytes.data(), bytes.size(), "vlx_carried_version", &why);
  ASSERT_NE(found, nullptr) << why;
  EXPECT_EQ(std::string(reinterpret_cast<const char* (*)()>(found)()).rfind("1.0", 0), 0u);
  // Once: asked again (even with other bytes) it is the library opened first.
  const unsigned char other[] = "not a library";
  EXPECT_EQ(CarriedSymbol("vlx-fixture", other, sizeof other, "vlx_carried_version"), found);
  // Another name is another library, not the one opened before.
  EXPECT_EQ(CarriedSymbol("vlx-other", other, sizeof other, "vlx_carried_version"), nullptr);
  // Local, as a late library is.
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "vlx_carried_version"), nullptr);
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "BZ2_bzlibVersion"), nullptr);

  EXPECT_EQ(CarriedSymbol("vlx-fixture", bytes.data(), bytes.size(), "vlx_no_such_call", &why), nullptr);
  EXPECT_NE(why.find("vlx_no_such_call"), std::string::npos) << why;
}

TEST(CarriedLibrary, BytesThatAreNoLibraryAreRefusedEveryTime) {
  // (A library cut short is not among them: the dynamic linker maps it
  // as its headers say and faults on the missing part. The program only
  // carries whole ones of its own.)
  const unsigned char text[] = "not a library";
  const std::vector<unsigned char> needy = FixtureBytes(VLX_CARRIED_NEEDY);
  ASSERT_GT(needy.size(), 1000u);
  char folder[] = "/tmp/vlx-carried-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  ::setenv("XDG_RUNTIME_DIR", folder, 1);
  ::setenv("TMPDIR", folder, 1);
  const struct {
    const char* name;
    const unsigned char* bytes;
    size_t size;
    const char* named;  // what the message must name
  } cases[] = {{"vlx-text", text, sizeof text, "/proc/self/fd/"},
               {"vlx-none", text, 0, "/proc/self/fd/"},
               {"vlx-needy", needy.data(), needy.size(), "libvlx_carried_needs.so"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(CarriedSymbol(c.name, c.bytes, c.size, "vlx_carried_version", &why), nullptr);
    EXPECT_NE(why.find(c.named), std::string::npos) << why;
    // A missing need is not tried again from a file (each try adds its "; " part).
    if (std::string(c.name) == "vlx-needy") EXPECT_EQ(why.find("; "), std::string::npos) << why;
    EXPECT_EQ(CarriedSymbol(c.name, c.bytes, c.size, "vlx_carried_version"), nullptr);
  }
  // Tried from a file too, after memory (the library whose need is
  // missing only once, from memory): nothing of them is left there.
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << dir;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vlx::storage
