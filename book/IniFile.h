#pragma once
// The INI reader with the rules of the platform's GetPrivateProfileString:
// - section and key names match without regard to case (ASCII and Cyrillic,
//   windows-1251), blanks around names ignored;
// - the value is the text after the first '=', with leading and trailing
//   blanks (spaces, tabs) removed, then ended at its first NUL byte, then one
//   pair of matching enclosing quotes (' or ") removed, then cut to 2047 bytes;
// - lines end at CR LF, LF or CR;
// - the first section of a name, and the first key of a name inside it, win;
// - lines starting with ';', lines without '=', and lines before the first
//   section are not keys.
// Parsing is linear and lookups are hashed, so hostile files (a huge line,
// a million keys) cost time in proportion to their size.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vlx {

// The line of bytes at pos, without its line end, and pos moved past that
// end: CR LF, LF or CR.
std::string_view NextIniLine(std::string_view bytes, std::size_t& pos);

class IniFile {
 public:
  static constexpr std::size_t kMaxValueLength = 2047;

  // An empty file: every key is absent.
  IniFile();
  explicit IniFile(std::string_view bytes);
  // Reads the whole file; a file that cannot be read raises
  // std::runtime_error naming the path and the cause (Messages.h).
  static IniFile FromFile(const std::string& path);

  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;
  ~IniFile();

  // nullopt when the section or the key is absent; "" when present empty.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  // The value, or fallback when absent.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  bool HasSection(std::string_view section) const;
  // The line (from 1) of the key that answers Value(section, key); 0 when absent.
  std::size_t Line(std::string_view section, std::string_view key) const;

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

}  // namespace vlx
