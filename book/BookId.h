#pragma once
// The book identifier: the second line of the package stream key1.txt,
// scrambled with the book key (a build setting, VLX_BOOK_KEY, shared by the
// reader and the builder).

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace vlx {

enum class ShiftDirection { Add, Subtract };

// Byte j of text is shifted by key byte (j + 1) mod k, unsigned, mod 256.
// An empty key leaves the text unchanged.
void ShiftByKey(std::string& text, std::string_view key, ShiftDirection direction);

// The key this program was built with.
std::string BookKey();

// The second line of bytes. A line ends at LF (with or without CR before
// it); a CR not followed by LF is dropped. Fewer than two lines -> "".
std::string SecondLine(std::string_view bytes);

// SecondLine of the key file, shifted back (subtract) with key.
std::string BookIdFromKeyFile(std::string_view bytes, std::string_view key);

// The longest identifier line taken (bytes, CRs not counted).
constexpr std::size_t kMaxBookIdBytes = 64 * 1024;

// BookIdFromKeyFile of a key file read from in, in chunks: the first line may
// be of any length and is not kept. Raises std::runtime_error when the
// second line is longer than kMaxBookIdBytes or the stream cannot be read.
std::string BookIdFromKeyStream(std::istream& in, std::string_view key);

// For the builder: firstLine, CR LF, the identifier shifted forward (add),
// CR LF. Raises std::invalid_argument when the identifier is empty or longer
// than kMaxBookIdBytes, when firstLine holds a line break, or when a
// scrambled byte would be CR or LF (the line would break and the reader
// would get another identifier).
std::string MakeKeyFile(std::string_view bookId, std::string_view key,
                        std::string_view firstLine = "Vellumex Book");

// The identifier as one safe file-name component: no '/', '\\', NUL or
// control bytes, never "", "." or "..", at most 72 bytes (with an extension
// it stays within the file-name limit even as UTF-8). When anything had
// to change (or the identifier already ends like a changed one) a stable
// hash of the original is appended ("-" and 8 hex digits), so distinct
// identifiers give distinct names. Same identifier, same name.
std::string SafeBookIdName(std::string_view bookId);

}  // namespace vlx
