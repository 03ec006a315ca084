#pragma once
// Books of the Windows program, made by the tests with the MinGW resource
// compiler and linker (make_winbook.py), and python3-pefile's view of them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tool_test_util.h"

namespace vlx::tooltest {

inline const std::string kMakeWinBook = std::string(VLX_SOURCE_DIR) + "/tests/tools/make_winbook.py";
inline const std::string kPeOracle = std::string(VLX_SOURCE_DIR) + "/tests/tools/pe_oracle.py";
inline const std::string kExamples = std::string(VLX_SOURCE_DIR) + "/examples";

// What of the tool chain and the oracles is missing here; empty when all is there.
inline std::string MissingWinBookTools() {
  std::string missing;
  for (const char* tool : {"i686-w64-mingw32-windres", "i686-w64-mingw32-as", "i686-w64-mingw32-ld",
                           "x86_64-w64-mingw32-windres", "x86_64-w64-mingw32-as", "x86_64-w64-mingw32-ld",
                           "wrestool"})
    if (Sh(std::string("command -v ") + tool + " >/dev/null").status != 0) missing += std::string(" ") + tool;
  if (Sh("/usr/bin/python3 -c 'import pefile' 2>/dev/null").status != 0) missing += " python3-pefile";
  return missing;
}

// Skips the test, saying what is missing (binutils-mingw-w64-*, icoutils,
// python3-pefile), on a machine that could not install them.
#define VLX_NEED_WINBOOK_TOOLS()                                                       \
  do {                                                                                 \
    if (const std::string missing = ::vlx::tooltest::MissingWinBookTools(); !missing.empty()) \
      GTEST_SKIP() << "missing:" << missing;                                           \
  } while (0)

// Makes a Windows book; args as make_winbook.py takes them after OUT.
inline void MakeWinBook(const std::string& out, const std::string& args) {
  const Result r = Sh("/usr/bin/python3 " + Quote(kMakeWinBook) + " " + Quote(out) + " " + args);
  ASSERT_EQ(r.status, 0) << r.err;
}

// The package (a compound file with key1.txt) of an example book, as our
// build makes it: the same one a Windows book of that example carries.
inline std::string ExamplePackage(const std::string& example, const std::string& dir) {
  const std::string book = dir + "/" + example + ".book", package = dir + "/" + example + ".cfb";
  const Result b = Sh(kTool + " build " + Quote(kExamples + "/" + example) + " -o " + Quote(book) +
                      " --reader /bin/true");
  if (b.status != 0) ADD_FAILURE() << b.err;
  // unzip warns (status 1) of the program in front of the archive.
  Sh("unzip -p " + Quote(book) + " DATA/storage > " + Quote(package));
  return package;
}

// The Windows book of an example: its pages, package and advert block.
inline std::string ExampleWinBook(const std::string& example, const std::string& dir, const std::string& args) {
  const std::string out = dir + "/" + example + ".exe";
  MakeWinBook(out, "--pages " + Quote(kExamples + "/" + example + "/pages") + " --package " +
                       Quote(ExamplePackage(example, dir)) + " --advblock " +
                       Quote(kExamples + "/" + example + "/advblock.ini") + " " + args);
  return out;
}

// pefile's fields: "offsets" of make_winbook's output, by name.
inline std::map<std::string, long> PeOffsets(const std::string& file) {
  std::map<std::string, long> out;
  const std::string text = Sh("/usr/bin/python3 " + Quote(kPeOracle) + " offsets " + Quote(file)).out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = std::stol(line.substr(eq + 1));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

}  // namespace vlx::tooltest
