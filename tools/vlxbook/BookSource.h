#pragma once
// The authors' side of a book: the source folder, the payload, and the
// commands of vlxbook.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlx::tool {

// A fault the command reports on one line; exit status 1 for "not there",
// 2 for "cannot be read or is not what it should be".
struct ToolError : std::runtime_error {
  ToolError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

struct BuildOptions {
  std::string source;  // SRC folder
  std::string output;  // BOOK
  std::string reader;  // the generic reader to copy; empty: found next to vlxbook
  int cfbVersion = 3;
  bool allowIncomplete = false;  // build a book without settings.ini or advert block
  bool strict = false;           // a warning stops the build
  // A standalone book: the launcher in front and the runtime in the payload
  // instead of the reader; empty paths are found (Standalone.h).
  bool standalone = false;
  std::string launcher;
  std::string runtime;
};

// Warnings go to the callback; faults are ToolError.
void BuildBook(const BuildOptions& options, void (*warn)(const std::string&));
void ExtractBook(const std::string& book, const std::string& dir, void (*warn)(const std::string&));
// Each line of `ls` as it is found (no line is kept), or the stream's bytes
// to the descriptor for `cat`.
void ListPackage(const std::string& file, const std::function<void(const std::string& line)>& emit);
void CatStream(const std::string& file, const std::string& path, int outFd);

// The reader next to this program, or in the build tree, or on PATH.
std::string FindReader();
// The folder vlxbook lies in; empty when it cannot be told.
std::string ToolDir();

}  // namespace vlx::tool
