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

}  // namespace vlx
