#include "companions/Attachments.h"

#include <QFile>
#include <QFileInfo>

#include "book/BookSettings.h"
#include "desktop/Desktop.h"
#include "desktop/ErrorBox.h"
#include "desktop/QtText.h"
#include "desktop/WindowLook.h"

namespace vlx::companions {
namespace {

QString LocalPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

}  // namespace

void OpenOfficeAttachment(OfficeKind kind, const BookSettings& book) {
  const bool word = kind == OfficeKind::Word;
  const QString path = LocalPath(word ? book.WordPath : book.ExcelPath);
  OfficeFacts facts;
  facts.attached = word ? book.WordFile : book.ExcelFile;
  // The desktop is asked only about an attachment the book has, and only
  // once: the program found here is the one that opens the file.
  QString program;
  if (facts.attached) {
    facts.fileExists = !path.isEmpty() && QFileInfo(path).isFile();
    // The type comes from the file's content, as the desktop finds it; a
    // missing file has none, so the usual type stands in and the checks
    // keep their order.
    const std::string_view usual = UsualOfficeType(kind);
    const QString type = facts.fileExists ? desktop::FileType(path)
                                          : QString::fromLatin1(usual.data(), qsizetype(usual.size()));
    program = desktop::DefaultProgram(type);
    facts.programFound = !program.isEmpty();
  }
  const AttachmentDecision d = DecideOffice(kind, facts, book.ReaderName);
  if (d.action == AttachmentAction::Refuse) {
    desktop::ShowMessage(ToQt(d.message));
    return;
  }
  if (d.action != AttachmentAction::Open) return;
  if (!desktop::OpenFileWith(path, program)) {
    desktop::ShowErrorBox(ToQt(OfficeStartFailure(kind)));
    return;
  }
  if (d.minimise) desktop::MinimiseAllWindows();
}

void OpenPdfAttachment(const BookSettings& book) {
  const QString path = LocalPath(book.PdfPath);
  const bool exists = book.PdfFile && !path.isEmpty() && QFileInfo(path).isFile();
  const AttachmentDecision d = DecidePdf(book.PdfFile, exists);
  if (d.action == AttachmentAction::Refuse) desktop::ShowMessage(ToQt(d.message));
  // Whatever the desktop makes of the file is its own affair.
  if (d.action == AttachmentAction::Open) desktop::OpenFile(path);
}

}  // namespace vlx::companions
