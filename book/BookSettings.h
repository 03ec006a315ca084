#pragma once
// The book settings: one program-wide record filled once at start-up from
// the stored reader's name, the book package (settings.ini, key1.txt) and the
// advert block, then read by every window.
//
// A default-constructed record is the empty record of a run before start-up:
// every text empty, every flag clear. The readers below fill the fields they
// own, including their defaults ("1" for a missing text key), so what a field
// holds after start-up never depends on these initial values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vlx {

class IniFile;

struct BookSettings {
  // Reader's name (LoadReaderName, Registry.h).
  std::string ReaderName;
  bool NameNotSet = false;

  // Set by start-up itself.
  std::string WindowsDir;
  std::string UnpackDir;
  std::string BookId;

  // settings.ini
  bool Media = false;
  std::string KindMedia;  // "Video" or "Audio"; empty unless Media
  std::string MultText;   // greeting caption; empty unless Media
  std::string col1;       // colour strings (Colors.h)
  std::string col2;
  std::string col3;
  std::string ProektName;
  std::string AuthorName;
  std::string Sait;
  std::string Email;
  std::string Tel;
  bool Photo = false;
  bool PdfFile = false;
  bool WordFile = false;
  bool ExcelFile = false;
  std::string PartnerLink;
  std::string BrowserLink;
  std::string BrowserText;

  // Advert block.
  std::string Zagolovok;
  std::string String1;
  std::string String2;
  std::string TextLink;
  std::string BrandLink;

  // Unpacked attachments, set when the matching flag is set.
  std::string WordPath;
  std::string ExcelPath;
  std::string PdfPath;
};

// The three kinds of settings key.
enum class KeyKind {
  Text,   // the value, or the default when absent
  Flag,   // set when the value is an integer other than 0; otherwise clear
  Count,  // the value (default "1") must be an integer, else ConvertError
};

// The value of a text key, or fallback when absent.
std::string ReadTextKey(const IniFile& ini, std::string_view section, std::string_view key,
                        std::string_view fallback);
// A flag key: absent or not an integer reads as clear.
bool ReadFlagKey(const IniFile& ini, std::string_view section, std::string_view key);
// A count key (default "1"): raises ConvertError when it does not convert,
// the empty value included.
int32_t ReadCountKey(const IniFile& ini, std::string_view section, std::string_view key);

// One key of settings.ini or of the advert block, in reading order.
struct SettingsKey {
  const char* section;
  const char* key;
  KeyKind kind;
  const char* fallback;                   // text default (count: "1")
  std::string BookSettings::*text;        // Text keys
  bool BookSettings::*flag;               // Flag keys
  bool onlyWithMedia;                     // read only when Media is set
};

struct SettingsKeyTable {
  const SettingsKey* keys;
  std::size_t size;
  const SettingsKey* begin() const { return keys; }
  const SettingsKey* end() const { return keys + size; }
};

// The keys of settings.ini in the order start-up reads them.
SettingsKeyTable SettingsKeys();
// The keys of the advert block (section Rebrand).
SettingsKeyTable AdvertKeys();

// Reads settings.ini into settings. KindMedia and MultText are read only when
// Media is set (else emptied). BrowserText then gets the reader's name
// (settings.ReaderName) for the placeholder. A count key that does not
// convert raises ConvertError; the fields read before it keep their values.
void ReadSettings(const IniFile& ini, BookSettings& settings);

// Reads the advert block; Zagolovok, String1, String2 and TextLink then get
// the reader's name for the placeholder (BrandLink does not).
void ReadAdvertBlock(const IniFile& ini, BookSettings& settings);

}  // namespace vlx
