#pragma once
// The content type the res: scheme gives a resource, from its first bytes:
// the pictures a book may carry, anything else a windows-1251 page.
#include <string_view>

namespace vlx {

inline constexpr std::string_view kPageMimeType = "text/html;charset=windows-1251";

std::string_view ResourceMimeType(std::string_view bytes);

// Only pages are pages: a picture the book holds, named by a link or the
// start page, is not shown as text.
inline bool IsPageResource(std::string_view bytes) { return ResourceMimeType(bytes) == kPageMimeType; }

}  // namespace vlx
