/*
 * Tells pictures from pages by matching the leading bytes against known signatures; data that
 * matches none, empty data included, counts as a page.
 */
#include "viewer/ResMime.h"

namespace vlx {

std::string_view ResourceMimeType(std::string_view bytes) {
  auto starts = [bytes](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("BM")) return "image/bmp";
  return kPageMimeType;
}

}  // namespace vlx
