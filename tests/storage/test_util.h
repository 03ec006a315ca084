#pragma once
// Helpers shared by the storage tests: temporary folders, packages written
// with the project's writer, deterministic contents, running tools.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "storage/cfb_writer.h"

namespace vlx::test {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// n bytes that differ from stream to stream (seed) and from offset to offset.
std::string Pattern(size_t n, uint32_t seed);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool ToolExists(const std::string& name);
// Runs a shell command; its exit status, stdout in out (when given).
int Run(const std::string& command, std::string* out = nullptr);
std::string ShellQuote(const std::string& s);

// Gives directory entries of a package file names the writer refuses (a
// damaged or foreign package may hold them): each entry named like a key gets
// the value as its name (at most 31 units). The tree is left as it was, so a
// renamed entry keeps its place. Returns how many entries were renamed.
size_t RenameEntries(const std::string& path, const std::map<std::u16string, std::u16string>& names);

}  // namespace vlx::test
