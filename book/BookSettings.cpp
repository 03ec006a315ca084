/*
 * Fills the settings record from ini data by walking two constant tables, one for settings.ini and
 * one for the advert block. Each row names a section, a key, its kind and the record member that
 * takes the value, and ReadKeys does the reading through the three Read...Key helpers. The
 * reader's name is put into the texts afterwards, so ReaderName must be set in the record before
 * ReadSettings or ReadAdvertBlock runs.
 */
#include "book/BookSettings.h"

#include "book/IniFile.h"
#include "book/IntRules.h"
#include "book/Placeholder.h"

namespace vlx {
namespace {

using S = BookSettings;

// Row order matters: Media has to stand before the rows marked as only with Media, because
// ReadKeys tests the field that row has just filled. A Text row needs its text member and a Flag
// row its flag member, as ReadKeys uses them without a null check. Count rows have neither, since
// their value is not stored.
constexpr SettingsKey kSettingsKeys[] = {
    // section,      key,           kind,           default,     text field,       flag field,    only with Media
    {"Ebook",       "Style",       KeyKind::Count, "1",         nullptr,          nullptr,       false},
    {"Ebook",       "Images",      KeyKind::Count, "1",         nullptr,          nullptr,       false},
    {"Ebook",       "Pages",       KeyKind::Count, "1",         nullptr,          nullptr,       false},
    {"Ebook",       "Media",       KeyKind::Flag,  nullptr,     nullptr,          &S::Media,     false},
    {"Ebook",       "KindMedia",   KeyKind::Text,  "1",         &S::KindMedia,    nullptr,       true},
    {"Ebook",       "MultText",    KeyKind::Text,  "1",         &S::MultText,     nullptr,       true},
    {"Colors",      "col1",        KeyKind::Text,  "$0000C491", &S::col1,         nullptr,       false},
    {"Colors",      "col2",        KeyKind::Text,  "clWhite",   &S::col2,         nullptr,       false},
    {"Colors",      "col3",        KeyKind::Text,  "clWhite",   &S::col3,         nullptr,       false},
    {"Info",        "ProektName",  KeyKind::Text,  "1",         &S::ProektName,   nullptr,       false},
    {"Info",        "Name",        KeyKind::Text,  "1",         &S::AuthorName,   nullptr,       false},
    {"Info",        "Sait",        KeyKind::Text,  "1",         &S::Sait,         nullptr,       false},
    {"Info",        "Email",       KeyKind::Text,  "1",         &S::Email,        nullptr,       false},
    {"Info",        "Tel",         KeyKind::Text,  "1",         &S::Tel,          nullptr,       false},
    {"Info",        "Photo",       KeyKind::Flag,  nullptr,     nullptr,          &S::Photo,     false},
    {"Addons",      "PdfFile",     KeyKind::Flag,  nullptr,     nullptr,          &S::PdfFile,   false},
    {"Addons",      "WordFile",    KeyKind::Flag,  nullptr,     nullptr,          &S::WordFile,  false},
    {"Addons",      "ExcelFile",   KeyKind::Flag,  nullptr,     nullptr,          &S::ExcelFile, false},
    {"AdvertLinks", "PartnerLink", KeyKind::Text,  "1",         &S::PartnerLink,  nullptr,       false},
    {"Browser",     "Link",        KeyKind::Text,  "1",         &S::BrowserLink,  nullptr,       false},
    {"Browser",     "Text",        KeyKind::Text,  "1",         &S::BrowserText,  nullptr,       false},
};

constexpr SettingsKey kAdvertKeys[] = {
    {"Rebrand", "Zagolovok", KeyKind::Text, "1", &S::Zagolovok, nullptr, false},
    {"Rebrand", "String1",   KeyKind::Text, "1", &S::String1,   nullptr, false},
    {"Rebrand", "String2",   KeyKind::Text, "1", &S::String2,   nullptr, false},
    {"Rebrand", "TextLink",  KeyKind::Text, "1", &S::TextLink,  nullptr, false},
    {"Rebrand", "BrandLink", KeyKind::Text, "1", &S::BrandLink, nullptr, false},
};

// Rows are applied one by one straight into settings, so an exception from a count key leaves the
// earlier fields filled and the later ones untouched.
void ReadKeys(const IniFile& ini, SettingsKeyTable table, BookSettings& settings) {
  for (const SettingsKey& k : table) {
    if (k.onlyWithMedia && !settings.Media) {
      // Clears the field so that a value from an earlier read does not outlive Media being
      // switched off.
      if (k.text) (settings.*k.text).clear();
      continue;
    }
    switch (k.kind) {
      case KeyKind::Count:
        // The result is dropped; the call is there for the ConvertError it raises on a bad value.
        // The row's own fallback is not passed, as ReadCountKey supplies "1" itself.
        ReadCountKey(ini, k.section, k.key);
        break;
      case KeyKind::Flag:
        settings.*k.flag = ReadFlagKey(ini, k.section, k.key);
        break;
      case KeyKind::Text:
        settings.*k.text = ReadTextKey(ini, k.section, k.key, k.fallback);
        break;
    }
  }
}

}  // namespace

std::string ReadTextKey(const IniFile& ini, std::string_view section, std::string_view key,
                        std::string_view fallback) {
  return ini.ReadString(section, key, fallback);
}

// Goes through ParseInt, which reports failure as an empty result, so a malformed flag does not
// stop the reading as a malformed count does. "1" and "-1" read as set, "0" and "abc" as clear.
bool ReadFlagKey(const IniFile& ini, std::string_view section, std::string_view key) {
  const auto value = ini.Value(section, key);
  if (!value) return false;
  const auto number = ParseInt(*value);
  return number && *number != 0;
}

int32_t ReadCountKey(const IniFile& ini, std::string_view section, std::string_view key) {
  return StrToInt(ini.ReadString(section, key, "1"));
}

// The size comes from the array itself, so a new row is picked up without another edit. The table
// only points at static data and can be copied freely.
SettingsKeyTable SettingsKeys() {
  return {kSettingsKeys, sizeof kSettingsKeys / sizeof kSettingsKeys[0]};
}

SettingsKeyTable AdvertKeys() { return {kAdvertKeys, sizeof kAdvertKeys / sizeof kAdvertKeys[0]}; }

void ReadSettings(const IniFile& ini, BookSettings& settings) {
  ReadKeys(ini, SettingsKeys(), settings);
  // Runs after ReadKeys has stored a fresh BrowserText, so reading again starts from the ini text
  // and not from one already substituted.
  settings.BrowserText = SubstituteReaderName(settings.BrowserText, settings.ReaderName);
}

void ReadAdvertBlock(const IniFile& ini, BookSettings& settings) {
  ReadKeys(ini, AdvertKeys(), settings);
  // The list holds pointers so that the loop changes the record's own fields; a list of strings
  // would change copies.
  for (std::string* text : {&settings.Zagolovok, &settings.String1, &settings.String2, &settings.TextLink})
    *text = SubstituteReaderName(*text, settings.ReaderName);
}

}  // namespace vlx
