#pragma once
// Where the core's windows-1251 texts meet Qt.
#include <QString>
#include <string>
#include <string_view>

#include "book/cp1251.h"

namespace vlx {

inline QString ToQt(std::string_view cp1251) {
  return QString::fromStdString(Cp1251ToUtf8(cp1251));
}

inline std::string FromQt(const QString& text) {
  return Utf8ToCp1251(text.toStdString());
}

// What windows-1251 keeps exactly: the texts the reader types into a box
// that is stored in windows-1251 are held to it.
inline bool FitsCp1251(const QString& text) {
  return Cp1251Holds(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                         static_cast<size_t>(text.size())));
}

}  // namespace vlx
