#pragma once
// The attachments' commands without the desktop: which check refuses, with
// which message, and what happens when every check passes. The shell looks
// the facts up and shows what is decided here.
#include <string>
#include <string_view>

namespace vlx {

enum class OfficeKind { Word, Excel };

// What the shell finds out for the Word or Excel command, in the order the
// checks are made.
struct OfficeFacts {
  bool attached = false;      // WordFile / ExcelFile
  bool programFound = false;  // the desktop has a default program for the type
  bool fileExists = false;    // a file at WordPath / ExcelPath
};

enum class AttachmentAction {
  Nothing,   // no message, nothing opened
  Refuse,    // a plain message box with message
  Open,      // open the file in the default program
};

struct AttachmentDecision {
  AttachmentAction action = AttachmentAction::Nothing;
  std::string message;    // windows-1251, for Refuse
  bool minimise = false;  // once the file has been handed to its program
};

// The checks in their order: not in the book (the reader's name, then ",
// в издании нет WORD-файла"), no program ("Для открытия файла необходимо
// установить Microsoft Word"), no file ("Word-файл не найден"); otherwise
// open and minimise the reader's windows.
AttachmentDecision DecideOffice(OfficeKind kind, const OfficeFacts& facts, std::string_view readerName);

// The error shown when the program cannot be started: "Неверный формат
// Word-файла" (windows-1251).
std::string OfficeStartFailure(OfficeKind kind);

// The type the presence test asks about while the file is missing (there is
// no content to find it from): the usual type of such an attachment. While
// the file is there, its own type, from its content, is asked about.
std::string_view UsualOfficeType(OfficeKind kind);

// The PDF command: nothing without the attachment; "PDF-файл не найден"
// without the file; otherwise open, the reader's windows left as they are.
AttachmentDecision DecidePdf(bool attached, bool fileExists);

}  // namespace vlx
