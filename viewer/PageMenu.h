#pragma once
// The page view's context menu: its items in order, what each does, and the
// texts of its commands. Captions and texts are windows-1251.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/Zoom.h"

namespace vlx {

enum class PageCommand { CopyToNotes, Bookmark, Separator, Zoom };

struct PageMenuItem {
  std::string_view name;  // N4, N6, N7, N8, ...
  std::string caption;    // "-" for the separator
  PageCommand command;
  ZoomValue zoom;  // for Zoom
};

// N4, N6, N7 (separator), N8, N751, N1001, N1501, N5, N3001.
const std::vector<PageMenuItem>& PageMenuItems();

// ", выделите текст, который Вы хотите скопировать": after the reader's name
// when there is no document to copy from.
const std::string& SelectTextSuffix();

// What the copy command adds to the notes (windows-1251): the selection's
// text without the line breaks at its end, which the engine adds after a
// selected paragraph (a triple click) and no reader sees as a line.
std::string CopiedSelectionText(std::string_view selection);

// The Start value that opens the page again: the page's name with an
// upper-case P ("p2" -> "P2"); "" when no page has been shown.
std::string BookmarkText(std::string_view currentPage);

// A rectangle the page reports, in the view's pixels.
struct PageRect {
  double left = 0, top = 0, width = 0, height = 0;
};

struct ViewPoint {
  int x = 0, y = 0;
};

// Where the page menu opens when the keyboard asks for it: at the bottom
// left of the selection, the caret or the focused element (rect) while that
// point lies in the view, else at the view's centre. The point is always
// inside the view.
ViewPoint KeyboardMenuPoint(const std::optional<PageRect>& rect, int viewWidth, int viewHeight);

}  // namespace vlx
