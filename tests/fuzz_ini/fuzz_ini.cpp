// Feeds arbitrary bytes to the INI reader as settings.ini and as the advert
// block, then reads every key the book uses. Only ConvertError may escape
// the readers; values must keep the reader's guarantees.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "book/BookId.h"
#include "book/BookSettings.h"
#include "book/Colors.h"
#include "book/IniFile.h"
#include "book/IntRules.h"
#include "book/Placeholder.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckValue(const std::string& v) {
  Check(v.size() <= vlx::IniFile::kMaxValueLength);
  Check(v.find_first_of("\r\n") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const vlx::IniFile ini(bytes);

  vlx::BookSettings settings;
  settings.ReaderName = "<VlxUser>";  // a name that holds the placeholder must stay as typed
  try {
    vlx::ReadSettings(ini, settings);
    for (const std::string* text : {&settings.col1, &settings.col2, &settings.col3}) {
      CheckValue(*text);
      try {
        vlx::ColorToRgb(vlx::StringToColor(*text));
      } catch (const vlx::ConvertError&) {
      }
    }
    CheckValue(settings.ProektName);
    if (!settings.Media) Check(settings.KindMedia.empty() && settings.MultText.empty());
  } catch (const vlx::ConvertError&) {
  }
  vlx::ReadAdvertBlock(ini, settings);
  CheckValue(settings.BrandLink);

  // The same bytes as a key file.
  const std::string id = vlx::BookIdFromKeyFile(bytes, "Vlx#5");
  const std::string name = vlx::SafeBookIdName(id);
  Check(!name.empty() && name != "." && name != ".." && name.size() <= 72);
  for (char c : name) Check(static_cast<unsigned char>(c) >= 0x20 && c != '/' && c != '\\' && c != 0x7F);
  return 0;
}
