#pragma once
#include <exception>
#include <string>

class QString;

namespace vlx::desktop {

// The framework's standard error box: a critical message box with the
// application title, the failure's own message as its text.
void ShowErrorBox(const QString& message);
// Shows what() of the exception: windows-1251 text, as every message of the
// core is (book/Messages.h); a shell that raises one follows the same rule.
void ShowErrorBox(const std::exception& error);

// The plain message box of the system (its refusals and notices): the
// application title, the text, an OK button; modal.
void ShowMessage(const QString& text);

}  // namespace vlx::desktop
