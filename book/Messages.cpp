#include "book/Messages.h"

#include <cstring>

#include "book/cp1251.h"

namespace vlx {

std::string SystemErrorText(int error) { return SystemTextToCp1251(std::strerror(error)); }

std::string FileErrorMessage(std::string_view what, std::string_view path, int error) {
  std::string out(what);
  out += " \"";
  out += SystemTextToCp1251(path);
  out += "\". ";
  out += SystemErrorText(error);
  return out;
}

}  // namespace vlx
