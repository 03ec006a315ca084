/*
 * Looks up a book's start page and, when the stored value is empty, saves the default before
 * returning it.
 */
#include "viewer/StartPage.h"

#include "book/Registry.h"

namespace vlx {

std::string StartPageStep(Registry& registry, const std::string& bookIdGroup) {
  std::string start = registry.ReadString(bookIdGroup, kStartKey);
  if (start.empty()) {
    start = kDefaultStartPage;
    registry.WriteString(bookIdGroup, kStartKey, start);
  }
  return start;
}

}  // namespace vlx
