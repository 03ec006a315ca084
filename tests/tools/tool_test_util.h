#pragma once
// Helpers of the vlxbook tests: running the tool, files, books made by hand.
#include <zip.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_util.h"

namespace vlx::tooltest {

// The shared test helpers, under the names these tests use.
inline constexpr auto& Quote = test::ShellQuote;
inline constexpr auto& ReadFile = test::ReadFileBytes;
inline constexpr auto& WriteFile = test::WriteFileBytes;

inline const std::string kTool = std::string(VLX_BINARY_DIR) + "/tools/vlxbook/vlxbook";

struct Result {
  int status;
  std::string out, err;
};

// Runs a shell command line; its exit status, standard output and error.
inline Result Sh(const std::string& cmd) {
  char errName[] = "/tmp/vlxbook-test-err.XXXXXX";
  const int errFd = ::mkstemp(errName);
  if (errFd < 0) throw std::runtime_error("mkstemp");
  ::close(errFd);
  FILE* p = ::popen(("{ " + cmd + "; } 2>" + errName).c_str(), "r");
  std::string out;
  std::array<char, 65536> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = ::pclose(p);
  std::string err = ReadFile(errName);
  ::unlink(errName);
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out, err};
}

// One entry of a hand-made book: bytes, or a file's contents.
struct ZipItem {
  std::string name;  // TYPE/NAME
  std::string bytes;
  bool deflate = false;
  std::string file;  // when set, the entry's bytes come from this file
};

// A book as build makes one: a small program, then the archive of its resources.
inline void MakeBook(const std::string& path, const std::vector<ZipItem>& items) {
  const std::string archive = path + ".zip";
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open");
  for (const ZipItem& it : items) {
    zip_source_t* src = it.file.empty() ? zip_source_buffer(z, it.bytes.data(), it.bytes.size(), 0)
                                        : zip_source_file(z, it.file.c_str(), 0, -1);
    const zip_int64_t at = src ? zip_file_add(z, it.name.c_str(), src, 0) : -1;
    if (at < 0) throw std::runtime_error("zip_file_add " + it.name + ": " + zip_strerror(z));
    zip_set_file_compression(z, zip_uint64_t(at), it.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 1);
  }
  if (zip_close(z) != 0) throw std::runtime_error(std::string("zip_close: ") + zip_strerror(z));
  WriteFile(path, "#!/bin/sh\nexit 0\n" + ReadFile(archive));
  ::unlink(archive.c_str());
  ::chmod(path.c_str(), 0755);
}

}  // namespace vlx::tooltest
