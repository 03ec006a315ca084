#pragma once
// Books of the Windows program: a Windows executable whose resources hold
// the book (RT_HTML pages and pictures, DATA/STORAGE, DATA/ADVBLOCK, the
// icon). vlxbook converts them to books of ours, takes them apart into the
// source layout, and lists and prints their packages; nothing of the Windows
// program is run or carried over.
#include <string>

#include "tools/vlxbook/BookContents.h"
#include "tools/vlxbook/BookSource.h"

namespace vlx::tool {

// The file is a regular file that begins as a Windows executable does (MZ).
bool IsWindowsBook(const std::string& file);

// Everything extract writes of a Windows book, its package checked.
// ToolError naming the file and the fault when it is not a readable book.
BookContents WindowsBookContents(const std::string& file);
// The package of a Windows book, read where it lies in the file.
OpenedPackage OpenWindowsBookPackage(const std::string& file);

// convert WINBOOK -o BOOK [--standalone]: o.source is the Windows book.
void ConvertBook(const BuildOptions& o, void (*warn)(const std::string&));

}  // namespace vlx::tool
