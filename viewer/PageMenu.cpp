/*
 * Supplies the page menu's rows and the texts and position that go with it; the row table and the
 * prompt are built on first use and then shared by reference.
 */
#include "viewer/PageMenu.h"

#include "book/cp1251.h"

#include <algorithm>
#include <cmath>

namespace vlx {

const std::vector<PageMenuItem>& PageMenuItems() {
  static const std::vector<PageMenuItem> items = [] {
    std::vector<PageMenuItem> v = {
        {"N4", Utf8ToCp1251("скопировать в заметки"), PageCommand::CopyToNotes, {}},
        {"N6", Utf8ToCp1251("установить закладку на текущей странице"), PageCommand::Bookmark, {}},
        {"N7", "-", PageCommand::Separator, {}},
    };
    // Zoom rows follow the separator in kZoomMenu's order, their captions copied without
    // conversion.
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
  // Only line breaks at the end go; a selection of nothing else gives an empty string.
  const size_t end = selection.find_last_not_of("\r\n");
  return std::string(selection.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::string BookmarkText(std::string_view currentPage) {
  std::string text(currentPage);
  if (!text.empty() && text[0] == 'p') text[0] = 'P';
  return text;
}

ViewPoint KeyboardMenuPoint(const std::optional<PageRect>& rect, int viewWidth, int viewHeight) {
  const int w = std::max(viewWidth, 1), h = std::max(viewHeight, 1);
  const ViewPoint centre{w / 2, h / 2};
  if (!rect) return centre;
  const double x = rect->left, y = rect->top + rect->height;
  // Tested as doubles, since converting NaN or a huge value to int is undefined. A bottom edge
  // level with the view's still counts: in a height of 600, y = 600 becomes 599, while 601 gives
  // the centre.
  if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || x >= w || y > h) return centre;
  return {std::clamp(int(x), 0, w - 1), std::clamp(int(y), 0, h - 1)};
}

}  // namespace vlx
