#pragma once
// A book page from its resource bytes to the text written into the view.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vlx {

// The rewritten page would exceed kMaxRewrittenPageBytes (a hostile page full
// of placeholders or picture references); nothing is written.
class PageTooLarge : public std::runtime_error {
public:
  PageTooLarge();
};

inline constexpr std::size_t kMaxRewrittenPageBytes = std::size_t{256} << 20;

// Splits the bytes into lines (a line ends at CR, LF or CR LF) and joins them
// with CR LF after every line, the last one included. "" stays "".
std::string JoinPageLines(std::string_view bytes);

// The six rewrites of a page, in this order, each over the result of the one
// before, every occurrence, letters compared without regard to case:
//   "im            -> "res://P/im
//   mainpic        -> res://P/mainpic
//   navfonpic      -> res://P/navfonpic
//   topfon         -> res://P/topfon
//   navpic         -> res://P/navpic
//   <VlxUser>      -> readerName as HTML text: & < > " ' as character
//                     references (last: the name is never rewritten)
// P is programUrlPath, already percent-encoded (EncodeProgramPath). Inserted
// names are lower case. Linear in the page size. Throws PageTooLarge.
std::string RewritePage(std::string_view text, std::string_view readerName,
                        std::string_view programUrlPath);

}  // namespace vlx
