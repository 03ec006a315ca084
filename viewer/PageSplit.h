#pragma once
// A long page is served in two pieces: its beginning as it is, which the
// engine parses and shows at once, and then the rest written into the same
// document in one piece by a script that stands where the beginning ends.
// The engine then parses the rest once instead of as a stream of small
// pieces, each followed by a repaint, and the page's first screen is on
// view long before the whole page is parsed.
//
// The cut must leave the document exactly as one parse would make it: it
// goes only where the HTML tokenizer is between tokens in the body of the
// document (not inside a tag, comment, script, style, textarea or title),
// right before a tag, and only in documents without the constructs where a
// script element would change the tree (SVG, MathML, templates, framesets,
// column groups, plain text) or would not run (a content security policy).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vlx {

// Pages shorter than this are served whole.
inline constexpr std::size_t kSplitPageMinBytes = 256 * 1024;
// Longer pages are served whole too: the rest would become a script string
// too large for the engine to hold twice over.
inline constexpr std::size_t kSplitPageMaxBytes = std::size_t{32} << 20;
// The beginning holds at least this much: more than a screen of text.
inline constexpr std::size_t kFirstPieceMinBytes = 32 * 1024;
// The cut is looked for only this far into the page.
inline constexpr std::size_t kFirstPieceMaxBytes = 1024 * 1024;

// Where the beginning of a long page ends (the rest starts with a tag), or
// nullopt when the page is served whole.
std::optional<std::size_t> FirstPieceEnd(std::string_view page);

// What follows the beginning in the first piece: the script element that
// loads the rest from restUrl (an absolute, percent-encoded address: only
// its '&' needs escaping in the attribute).
std::string RestScriptTag(std::string_view restUrl);

// The script that takes its own element out of the document and writes
// rest in its place, in one piece. The text stays windows-1251: the script
// is served in that code page.
std::string RestScript(std::string_view rest);

}  // namespace vlx
