#pragma once
// Which file is the book, and what the reader tells the launcher. A thin
// book is the reader itself, with the book appended. A standalone book is a
// launcher that unpacks the reader from the book into the user's cache,
// starts it there naming the book in VELLUMEX_BOOK, and waits for it: a
// reader that stops before it says it is up may have met a damaged runtime.

#include "desktop/LauncherVariables.h"

namespace vlx::run {

inline constexpr char kBookVariable[] = VLX_BOOK_VARIABLE;
inline constexpr char kStartedVariable[] = VLX_STARTED_VARIABLE;

// Before anything reads the payload: when VELLUMEX_BOOK names a file and
// this program carries no book of its own, the book is that file
// (Payload::Self, Payload::SelfFile). The variable is removed either way,
// so that the programs the reader starts do not inherit it.
void TakeBookFromLauncher();

// First thing: takes the pipe the launcher named in VELLUMEX_STARTED_FD
// (removed from the environment, closed on exec, so that no program the
// reader starts gets it). Anything that is not a pipe is left alone.
void TakeStartSignalFromLauncher();

// Once the reader is up (a window shown, an event loop running): one byte
// into that pipe, which is then closed. Only the first call writes.
void TellLauncherStarted();

// The reader itself, with no book appended and none named (the installed
// vellumex-book started from the PATH); not a damaged book.
bool CarriesNoBook();

// What the reader without a book says, in Russian and in English (UTF-8).
inline constexpr char kNoBookRussian[] =
    "Это программа чтения Vellumex Book, и книги в ней нет.\n"
    "Книга собирается командой vlxbook build ПАПКА -o КНИГА и открывается как программа: ./КНИГА";
inline constexpr char kNoBookEnglish[] =
    "This is the Vellumex Book reader, and it carries no book.\n"
    "A book is made with vlxbook build SRC -o BOOK and opened as a program: ./BOOK";

}  // namespace vlx::run
