#pragma once
// Helpers shared by the tests (the library vlx_test_util): temporary
// folders, files, running tools, deterministic contents, and for the storage
// tests packages of the project's writer renamed by hand.
#include <cstdint>
#include <map>
#include <set>
#include <sys/types.h>

#include <string>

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
// The names in a folder, without . and ..; empty when it cannot be read.
std::set<std::string> Entries(const std::string& dir);
// Whether anything is at path (a dangling link too).
bool Exists(const std::string& path);
// The unpack folders (.<n>temp) among a data folder's entries; the books'
// notes files lie beside them from run to run.
std::set<std::string> RunFolders(const std::string& dataDir);
bool ToolExists(const std::string& name);
// Runs a shell command; its exit status, stdout in out (when given).
int Run(const std::string& command, std::string* out = nullptr);
// A shell command's stdout, whatever its exit status.
std::string Output(const std::string& command);
std::string ShellQuote(const std::string& s);

// Starts a book as a reader starts it from the desktop: HOME and the data and
// config folders under home, the web engine without the GPU, the platform the
// desktop gives. The child's pid.
pid_t StartAsReader(const std::string& book, const std::string& home);
// The environment StartAsReader gives, set in the calling process (a child
// about to exec a book).
void TakeReaderEnvironment(const std::string& home);

// A window's place and size on the X screen, as xdotool reads them.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};
Rect Geometry(const std::string& window);

// Gives directory entries of a package file names the writer refuses (a
// damaged or foreign package may hold them): each entry named like a key gets
// the value as its name (at most 31 units). The tree is left as it was, so a
// renamed entry keeps its place. Returns how many entries were renamed.
size_t RenameEntries(const std::string& path, const std::map<std::u16string, std::u16string>& names);

}  // namespace vlx::test
