#pragma once
// The desktop's programs: addresses from a book, and files (attachments, the
// notes as a document) opened in the default program for their type.
#include <QString>
#include <string_view>

namespace vlx::desktop {

// Takes the environment every program the reader starts gets: the one the
// book was started with (ProgramEnvironment of this one). First thing in
// main; without it, it is taken at the first start of a program.
void KeepProgramEnvironment();

// Web and mail addresses (QDesktopServices::openUrl of http, https and
// mailto) open with xdg-open started with that environment.
void InstallAddressOpener();

// Hands a book's address (windows-1251) to the desktop when it is a web or
// mail address; anything else is dropped silently. True when handed over.
bool OpenBookAddress(std::string_view link);

// A book's web-site text (windows-1251), as WebSiteAddress (Addresses.h)
// reads it; false when there is nothing to open.
bool OpenWebSite(std::string_view site);

// A new message to a book's e-mail text (windows-1251), as MailAddress
// (Addresses.h) writes it.
bool OpenMailAddress(std::string_view email);

// The file's type as the desktop finds it, from its content as well as its
// name (xdg-mime query filetype), e.g. "application/msword"; empty when the
// lookup fails.
QString FileType(const QString& path);

// The desktop entry of the default program for the type (xdg-mime query
// default), e.g. "libreoffice-writer.desktop"; empty when there is none.
QString DefaultProgram(const QString& mimeType);

// Starts the default program for the file's type on the file and returns at
// once. False, with the reason in error, when the type has no default program
// or the program cannot be started.
bool OpenFile(const QString& path, QString* error = nullptr);

// The same with the program already looked up (DefaultProgram of the file's
// type), so that the desktop is not asked twice.
bool OpenFileWith(const QString& path, const QString& program, QString* error = nullptr);

// Starts the program's own file again (a new instance, detached) and returns
// at once; the file is named by its bytes, so a path that is not UTF-8 starts
// the real file. False when it cannot be started.
bool StartOwnProgram();

}  // namespace vlx::desktop
