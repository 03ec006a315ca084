#pragma once
// Which file is the book. A thin book is the reader itself, with the book
// appended. A standalone book is a launcher that unpacks the reader from
// the book into the user's cache and starts it there, naming the book in
// VELLUMEX_BOOK.

namespace vlx::app {

inline constexpr char kBookVariable[] = "VELLUMEX_BOOK";

// Before anything reads the payload: when VELLUMEX_BOOK names a file and
// this program carries no book of its own, the book is that file
// (Payload::Self, Payload::SelfFile). The variable is removed either way,
// so that the programs the reader starts do not inherit it.
void TakeBookFromLauncher();

}  // namespace vlx::app
