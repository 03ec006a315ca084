#pragma once
// What a book holds, read from one of our books or from a book of the Windows
// program (WinBook.h), for the commands that take books apart, and the
// pieces of writing a book that build and convert share.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/WindowClass.h"
#include "storage/payload.h"
#include "tools/vlxbook/BookSource.h"

typedef struct zip zip_t;

namespace vlx::cfb {
class CompoundFile;
class Storage;
}  // namespace vlx::cfb

namespace vlx::tool {

// The design pictures every book's pages may name.
inline constexpr const char* kDesignPictures[] = {"MAINPIC", "NAVFONPIC", "NAVPIC", "TOPFON"};
// The payload entries of a book's icon, as the reader reads them: a PNG
// (icon.png of the source folder) and an SVG kept as it is (icon.svg).
inline const std::string kIconEntry = std::string(kIconType) + "/" + std::string(kIconPng);
inline const std::string kIconSvgEntry = std::string(kIconType) + "/" + std::string(kIconSvg);

std::string Upper(std::string s);
// P<number>, in upper case.
bool IsPageName(const std::string& upper);
// IM and three digits, or a design picture, in upper case.
bool IsPictureName(const std::string& upper);
// Writes all n bytes; what names the output in the message.
void WriteAll(int fd, const char* p, size_t n, const std::string& what);

// A package file, or the package inside a book, opened for reading.
struct OpenedPackage {
  std::unique_ptr<Payload> payload;  // first: a stored entry is read through it
  std::shared_ptr<cfb::CompoundFile> file;
  std::shared_ptr<cfb::Storage> root;
};
// Opens the compound file of source into p; ToolError naming what when it is none.
void OpenCompound(OpenedPackage& p, std::unique_ptr<cfb::Source> source, const std::string& what);

// One page or picture of a book.
struct BookPart {
  std::string name;   // its name in our books: P1, IM000, MAINPIC
  std::string shown;  // as messages show it: HTML/P1, or 23/P1 in a Windows book
  std::function<void(int fd)> copy;  // writes its bytes into fd
};

// Everything extract writes, the package already checked.
struct BookContents {
  OpenedPackage package;
  std::vector<BookPart> pages;  // pages and pictures, in the book's order
  std::optional<BookPart> advert;
  std::optional<BookPart> icon;  // a PNG
  std::optional<BookPart> iconSvg;
  std::vector<std::string> leftOut;  // each a message: a resource the folder does not get
  std::vector<std::string> notes;    // each a message: what the folder gets, and how
};

// The program in front of a book and what a standalone book carries, found
// and checked before anything is made.
class RuntimeArchive;
struct BookFront {
  std::string program;                     // the reader, or a standalone book's launcher
  std::shared_ptr<RuntimeArchive> runtime;  // what a standalone book carries; null for a thin book
};
BookFront FindBookFront(const BuildOptions& o);
// Writes the book o.output: the front, then a payload of the entries add
// puts in (and the runtime), through a temporary file renamed into place.
void WriteBook(const BuildOptions& o, const BookFront& front, const std::function<void(zip_t*)>& add);
// A payload entry of a file's bytes: all of them, or size bytes at offset.
void AddZipFile(zip_t* z, const std::string& entry, const std::string& file, bool deflate);
void AddZipRange(zip_t* z, const std::string& entry, const std::string& file, uint64_t offset, uint64_t size,
                 bool deflate);
// A payload entry of bytes that live until the payload is written.
void AddZipBytes(zip_t* z, const std::string& entry, const std::string& bytes, bool deflate);

}  // namespace vlx::tool
