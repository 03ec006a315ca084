#pragma once
// Addresses of the book's resources inside the view: the res: scheme.
//
// Form: "res://" + encoded program path + "/" + name. The program path is an
// absolute path, so the address has an empty host and the path starts right
// after "res://", e.g. res:///home/u/My%20Book/book/P1. Every byte outside the
// unreserved characters and '/' is percent-encoded (the path's bytes as they
// are, UTF-8 or not), so spaces, '#', '?', '%', Cyrillic and bytes that are no
// UTF-8 at all survive any URL parser, and
// a URL normaliser that decodes unreserved escapes changes nothing we rely on.
// QUrl keeps res:///... as it is (fully encoded), and its pretty form decodes
// only spaces and non-ASCII, never %23 %3F %25; a host form (res://C:/...)
// would not survive, since the parser takes the first segment for a host.
// Only the last path segment names a resource.
#include <optional>
#include <string>
#include <string_view>

namespace vlx {

inline constexpr std::string_view kResScheme = "res";

// Percent-encodes everything but A-Z a-z 0-9 - . _ ~ and '/'. The path is
// the file system's bytes, UTF-8 or not.
std::string EncodeProgramPath(std::string_view path);

// "res://" + encodedPath + "/" + name. A path without a leading '/' gets one,
// so it can never be read as a host. The name is encoded like a path segment
// ('/' included); page and picture names (P12, im002) come out unchanged.
std::string ResAddress(std::string_view encodedPath, std::string_view name);

// The resource a res: URL names: its last path segment (query and fragment
// dropped), percent-decoded. nullopt when the URL is not a res: URL, names
// nothing, holds a malformed escape, or decodes to a name with '/', '\' or NUL.
std::optional<std::string> ResourceNameFromResUrl(std::string_view url);

// Percent-decodes text; nullopt on a malformed escape.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace vlx
