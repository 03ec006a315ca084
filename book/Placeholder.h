#pragma once
// The reader's-name placeholder "<VlxUser>" in the book's texts.

#include <string>
#include <string_view>

namespace vlx {

inline constexpr std::string_view kReaderNamePlaceholder = "<VlxUser>";

// Every "<VlxUser>", in any letter case, replaced by readerName, left to
// right; the inserted name is not scanned again. Linear time.
std::string SubstituteReaderName(std::string_view text, std::string_view readerName);

}  // namespace vlx
