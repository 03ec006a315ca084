#pragma once
// Per-user state that outlives a run (the reader's name; per book, the start
// page and the notes file). Texts are windows-1251 bytes.

#include <map>
#include <string>
#include <utility>

namespace vlx {

struct BookSettings;

class Registry {
 public:
  virtual ~Registry();
  // A missing group or key, or a store that cannot be read, gives "".
  virtual std::string ReadString(const std::string& group, const std::string& key) = 0;
  virtual void WriteString(const std::string& group, const std::string& key,
                           const std::string& value) = 0;
  // A value that names a file: the file system's bytes (UTF-8), which
  // windows-1251 cannot always hold. The store keeps it as its own text;
  // by default it goes through the windows-1251 texts above.
  virtual std::string ReadFilePath(const std::string& group, const std::string& key);
  virtual void WriteFilePath(const std::string& group, const std::string& key,
                             const std::string& path);
};

// In memory, for tests.
class MemoryRegistry : public Registry {
 public:
  std::string ReadString(const std::string& group, const std::string& key) override;
  void WriteString(const std::string& group, const std::string& key,
                   const std::string& value) override;
  bool Contains(const std::string& group, const std::string& key) const;

 private:
  std::map<std::pair<std::string, std::string>, std::string> values_;
};

// Where the reader's name is kept.
inline constexpr const char* kNameGroup = "Name";
inline constexpr const char* kNameKey = "Value";

// "Не задано" in windows-1251: the name shown while none is stored.
const std::string& NoNameText();

// ReaderName and NameNotSet from the stored name: an empty (or missing) name
// gives NoNameText() and NameNotSet set.
void LoadReaderName(Registry& registry, BookSettings& settings);

}  // namespace vlx
