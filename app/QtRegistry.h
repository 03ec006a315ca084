#pragma once
#include <QSettings>

#include "book/Registry.h"

namespace vlx::app {

// The per-user store on QSettings: on Linux the INI file
// $XDG_CONFIG_HOME/Vellumex/Vellumex.conf, on Windows the registry key
// HKCU\Software\Vellumex. Values are windows-1251 in the core, Unicode here.
class QtRegistry : public Registry {
public:
  QtRegistry();
  std::string ReadString(const std::string& group, const std::string& key) override;
  void WriteString(const std::string& group, const std::string& key, const std::string& value) override;
  // Paths keep every character the file system's name holds.
  std::string ReadFilePath(const std::string& group, const std::string& key) override;
  void WriteFilePath(const std::string& group, const std::string& key, const std::string& path) override;

  // A book identifier can hold anything; it must stay one group.
  static QString GroupName(const std::string& group);

private:
  QSettings settings_;
};

}  // namespace vlx::app
