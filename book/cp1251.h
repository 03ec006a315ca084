#pragma once
// The one codec of the project: windows-1251 bytes <-> Unicode.
//
// Texts of a book (settings, pages, messages, stored values) are windows-1251
// bytes held in std::string; they become Unicode only where they meet the GUI.
// The tables cover all 256 bytes; 0x98 has no character in windows-1251 and
// reads as U+FFFD.

#include <string>
#include <string_view>

namespace vlx {

// Characters with no windows-1251 form, and malformed UTF-8 (one '?' per
// malformed sequence), become '?'.
std::string Utf8ToCp1251(std::string_view utf8);
std::string Cp1251ToUtf8(std::string_view cp1251);

// Text of the system (file names as the file system's bytes, the C
// library's error texts: UTF-8 here) put into a windows-1251 message so that
// it stays exact: a character windows-1251 has becomes its byte; any other
// character, a byte that is not UTF-8 and a control character are written as
// \xNN for each of their bytes, a backslash as \\.
std::string SystemTextToCp1251(std::string_view bytes);

std::u16string Cp1251ToUtf16(std::string_view cp1251);
// Unpaired surrogates and characters outside windows-1251 become '?'
// (a surrogate pair gives one '?').
std::string Utf16ToCp1251(std::u16string_view utf16);
// Every character of the text has a windows-1251 byte, so that it survives
// the way to windows-1251 and back (NUL and line breaks included).
bool Cp1251Holds(std::u16string_view utf16);

// The Unicode character of one windows-1251 byte (0x98 -> U+FFFD).
char16_t Cp1251ToUnicode(unsigned char byte);

// Letter case as the Windows ANSI comparison sees it: ASCII letters and the
// Cyrillic letters of windows-1251 (including Ё, Ђ, Ґ, Є, І, Ї, Ј, Љ, Њ, Ћ,
// Ќ, Ў, Џ, Ѕ). Every other byte is its own case.
char Cp1251Lower(char c);
char Cp1251Upper(char c);
std::string Cp1251FoldCase(std::string_view text);  // lower case
bool EqualsIgnoreCaseCp1251(std::string_view a, std::string_view b);

}  // namespace vlx
