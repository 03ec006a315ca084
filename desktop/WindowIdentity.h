#pragma once
// The reader's windows as the desktop tells them apart: their icon and their
// class (WM_CLASS, the Wayland app id).
#include <QIcon>
#include <string>

namespace vlx::desktop {

// The Vellumex icon, drawn from its SVG.
QIcon ReaderIcon();

// The book's own icon (its DATA/ICON, else DATA/ICON-SVG entry); a null icon
// when the book has none usable.
QIcon BookIcon();

// Every window from now on carries the book's icon (else the Vellumex one)
// and the book's class. Before the first window shows: the platform reads
// the class once.
void TakeBookIdentity(const std::string& bookId);

}  // namespace vlx::desktop
