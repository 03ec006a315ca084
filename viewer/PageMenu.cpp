#include "viewer/PageMenu.h"

#include "book/cp1251.h"

namespace vlx {

const std::vector<PageMenuItem>& PageMenuItems() {
  static const std::vector<PageMenuItem> items = [] {
    std::vector<PageMenuItem> v = {
        {"N4", Utf8ToCp1251("скопировать в заметки"), PageCommand::CopyToNotes, {}},
        {"N6", Utf8ToCp1251("установить закладку на текущей странице"), PageCommand::Bookmark, {}},
        {"N7", "-", PageCommand::Separator, {}},
    };
    for (const ZoomMenuItem& z : kZoomMenu)
      v.push_back({z.item, std::string(z.caption), PageCommand::Zoom, z.value});
    return v;
  }();
  return items;
}

const std::string& SelectTextSuffix() {
  static const std::string text = Utf8ToCp1251(", выделите текст, который Вы хотите скопировать");
  return text;
}

std::string CopiedSelectionText(std::string_view selection) {
  const size_t end = selection.find_last_not_of("\r\n");
  return std::string(selection.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::string BookmarkText(std::string_view currentPage) {
  std::string text(currentPage);
  if (!text.empty() && text[0] == 'p') text[0] = 'P';
  return text;
}

}  // namespace vlx
