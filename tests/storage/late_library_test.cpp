// Libraries the reader opens at their first use: found and kept, their
// symbols out of everyone else's lookups, and a clear word when they are
// missing.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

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

}  // namespace
}  // namespace vlx::storage
