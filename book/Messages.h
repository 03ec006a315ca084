#pragma once
// Messages of the core are windows-1251 text, whatever they quote: what() of
// every exception the core raises and every message it hands back. Text of
// the system goes in through SystemTextToCp1251 (cp1251.h), so no reader of a
// message ever has to guess its encoding.
#include <string>
#include <string_view>

namespace vlx {

// The platform's form of a file error, naming the file and the cause:
//   Cannot write file "/home/u/.local/share/vellumex/.12temp/storage.vlx". No space left on device
std::string FileErrorMessage(std::string_view what, std::string_view path, int error);
// The same with the cause as windows-1251 text.
std::string FileErrorMessage(std::string_view what, std::string_view path, std::string_view why);

// The C library's text for an error number, in windows-1251.
std::string SystemErrorText(int error);

}  // namespace vlx
