#pragma once
// The book's Word, Excel and PDF attachments, opened where they lie in the
// unpack folder by the desktop's default program for their type.
#include "companions/AttachmentRules.h"

namespace vlx {
struct BookSettings;
}

namespace vlx::companions {

// The Word or Excel command: the refusals in their order, or the file
// handed to its program and every reader window minimised. A program that
// cannot be started shows "Неверный формат Word-файла" (or Excel) in the
// standard error box and minimises nothing.
void OpenOfficeAttachment(OfficeKind kind, const BookSettings& book);

// The PDF command: nothing without the attachment, a message without the
// file, otherwise the file handed to its program; no window is minimised.
void OpenPdfAttachment(const BookSettings& book);

}  // namespace vlx::companions
