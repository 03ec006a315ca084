/*
 * Supplies the default file path conversion, an in-memory store and the loading of the reader's
 * name.
 */
#include "book/Registry.h"

#include "book/BookSettings.h"
#include "book/cp1251.h"

namespace vlx {

Registry::~Registry() = default;

std::string Registry::ReadFilePath(const std::string& group, const std::string& key) {
  return Cp1251ToUtf8(ReadString(group, key));
}

void Registry::WriteFilePath(const std::string& group, const std::string& key, const std::string& path) {
  // Characters outside windows-1251 are stored as '?', so a store that must keep such paths
  // overrides both path methods.
  WriteString(group, key, Utf8ToCp1251(path));
}

std::string MemoryRegistry::ReadString(const std::string& group, const std::string& key) {
  // Uses find because operator[] would add the missing key and make Contains true.
  auto it = values_.find({group, key});
  return it == values_.end() ? std::string() : it->second;
}

void MemoryRegistry::WriteString(const std::string& group, const std::string& key,
                                 const std::string& value) {
  values_[{group, key}] = value;
}

bool MemoryRegistry::Contains(const std::string& group, const std::string& key) const {
  return values_.count({group, key}) != 0;
}

const std::string& NoNameText() {
  // Converted once; the reference stays valid for later callers.
  static const std::string text = Utf8ToCp1251("Не задано");
  return text;
}

void LoadReaderName(Registry& registry, BookSettings& settings) {
  std::string name = registry.ReadString(kNameGroup, kNameKey);
  // Must precede the next statement, which may move name away.
  settings.NameNotSet = name.empty();
  settings.ReaderName = name.empty() ? NoNameText() : std::move(name);
}

}  // namespace vlx
