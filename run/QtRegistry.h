#pragma once
#include <QSettings>

#include "book/Registry.h"

namespace vlx::run {

// The per-user store on QSettings: on Linux the INI file
// $XDG_CONFIG_HOME/Vellumex/Vellumex.conf, on Windows the registry key
// HKCU\Software\Vellumex. Values are windows-1251 in the core, Unicode here.
// The store is opened, used and closed by each call, so what another run
// wrote is seen; a write that failed is taken back.
class QtRegistry : public Registry {
public:
  std::string ReadString(const std::string& group, const std::string& key) override;
  // Returns once the value is on disk; raises std::runtime_error (the file
  // named, UTF-8) when it cannot be written.
  void WriteString(const std::string& group, const std::string& key, const std::string& value) override;
  // Paths keep every character the file system's name holds.
  std::string ReadFilePath(const std::string& group, const std::string& key) override;
  void WriteFilePath(const std::string& group, const std::string& key, const std::string& path) override;

  // A book identifier can hold anything; it must stay one group.
  static QString GroupName(const std::string& group);
};

}  // namespace vlx::run
