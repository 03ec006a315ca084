/*
 * Builds error texts in windows-1251: the path and the system's cause are converted, while what
 * and a textual why are copied unchanged and must already be windows-1251.
 */
#include "book/Messages.h"

#include <cstring>

#include "book/cp1251.h"

namespace vlx {

std::string SystemErrorText(int error) { return SystemTextToCp1251(std::strerror(error)); }

std::string FileErrorMessage(std::string_view what, std::string_view path, std::string_view why) {
  std::string out(what);
  out += " \"";
  out += SystemTextToCp1251(path);
  out += "\". ";
  out += why;
  return out;
}

std::string FileErrorMessage(std::string_view what, std::string_view path, int error) {
  return FileErrorMessage(what, path, SystemErrorText(error));
}

}  // namespace vlx
