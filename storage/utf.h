#pragma once
// UTF-8 <-> UTF-16 for stream names. Invalid input becomes U+FFFD; never throws.
//
// The escaped form of element names (what `vlxbook ls` prints and `cat`
// takes): every character stands for itself in UTF-8, except
//   %  \  /  and control characters (U+0000-U+001F, U+007F-U+009F)  -> %XX
//   a UTF-16 unit that is not part of a valid surrogate pair        -> %uXXXX
// with upper-case hexadecimal digits. A path joins escaped names with '\'.
#include <string>
#include <string_view>
#include <vector>

namespace vlx {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// One element name, escaped; never holds '\', '/', a control character or
// invalid UTF-8, and distinct names give distinct texts.
std::string EscapeName(std::u16string_view name);
// Bytes of a name that is not UTF-16 (a payload entry) the same way: bytes
// that are not part of valid UTF-8 become %XX too.
std::string EscapeBytes(std::string_view bytes);

// The names of an escaped path, separated by '\' or '/'; an empty text is one
// empty name. False, with why in error, on a '%' that begins no escape.
bool ParseEscapedPath(std::string_view path, std::vector<std::u16string>& names, std::string& error);

}  // namespace vlx
