#pragma once
// The parts of a standalone book that vlxbook does not make itself: the
// launcher in front and the runtime archive (made from the built reader at
// build time), whose entries the book's payload carries as they are.
#include <string>

typedef struct zip zip_t;

namespace vlx::tool {

struct StandaloneParts {
  std::string launcher;
  std::string runtime;
};

// The parts as named, or else found next to vlxbook, in the build tree, or
// where the package installs them (../lib/vellumex). ToolError when missing.
StandaloneParts FindStandaloneParts(const std::string& launcher, const std::string& runtime);

// A runtime archive, open while a payload that copies its entries is written.
class RuntimeArchive {
public:
  explicit RuntimeArchive(const std::string& path);
  ~RuntimeArchive();
  RuntimeArchive(const RuntimeArchive&) = delete;
  RuntimeArchive& operator=(const RuntimeArchive&) = delete;

  // Adds every RUNTIME/ entry to payload, compressed data and file mode
  // copied unchanged.
  void AddTo(zip_t* payload) const;

private:
  std::string path_;
  zip_t* zip_ = nullptr;
};

}  // namespace vlx::tool
