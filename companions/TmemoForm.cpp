#include "companions/TmemoForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPageLayout>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTemporaryFile>
#include <QTextLayout>
#include <cups/cups.h>
#include <exception>

#include "book/BookSettings.h"
#include "companions/NotesFile.h"
#include "companions/NotesOutput.h"
#include "desktop/Desktop.h"
#include "desktop/ErrorBox.h"
#include "storage/LateLibrary.h"
#include "desktop/QtText.h"
#include "desktop/WindowLook.h"
#include "run/Globals.h"

using vlx::ToQt;

TmemoForm::TmemoForm(QWidget* parent) : QDialog(parent) {
  ui.setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // The form's size: the design's client area inside the 2-pixel border.
  setFixedSize(size());
  vlx::desktop::ApplyDesignProperties(this);
  // Where Tahoma is missing, Liberation Sans is closest in width; the
  // desktop's usual stand-in is too wide for the buttons' captions.
  for (QWidget* w : findChildren<QWidget*>()) {
    QFont f = w->font();
    if (f.family() != QLatin1String("Tahoma") || f.families().size() > 1) continue;
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
    w->setFont(f);
  }
  ui.proektname->adjustSize();
  fade_ = new vlx::desktop::FadeIn(this);
  Timer1 = fade_->timer();
  new vlx::desktop::WindowDrag(this, {ui.toppanel, ui.proektname});

  connect(ui.closebut, &QToolButton::clicked, this, &TmemoForm::closebutClick);
  connect(ui.printbut, &QToolButton::clicked, this, &TmemoForm::printbutClick);
  connect(ui.vword, &QToolButton::clicked, this, &TmemoForm::vwordClick);
  // Tab leaves the text box for the buttons, as in the design's memo; so
  // does Ctrl+Tab, as in the desktop's text editors.
  setTabOrder(ui.Memo1, ui.printbut);
  setTabOrder(ui.printbut, ui.vword);
  setTabOrder(ui.vword, ui.closebut);
}

void TmemoForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  if (QScreen* s = screen()) vlx::desktop::PlaceWindow(this, s->geometry().center() - rect().center());
  FormShow();
}

void TmemoForm::keyPressEvent(QKeyEvent* event) {
  // Escape closes as the close button does: it saves first.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    closebutClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TmemoForm::FormShow() {
  fade_->Restart();
  // The keys go to the notes, not to the first button.
  ui.Memo1->setFocus(Qt::OtherFocusReason);
  try {
    const vlx::BookSettings& book = Book();
    const QColor col1 = vlx::desktop::ColorOf(book.col1);
    vlx::desktop::SetBackColor(this, col1);
    vlx::desktop::SetBackColor(ui.toppanel, col1);
    vlx::desktop::SetBackColor(ui.proektname, col1);
    const QColor col2 = vlx::desktop::ColorOf(book.col2);
    for (QWidget* w : {static_cast<QWidget*>(ui.proektname), static_cast<QWidget*>(ui.printbut),
                       static_cast<QWidget*>(ui.vword)})
      vlx::desktop::SetFontColor(w, col2);
    vlx::desktop::SetFontColor(ui.closebut, vlx::desktop::ColorOf(book.col3));
  } catch (const std::exception& e) {
    vlx::desktop::ShowErrorBox(e);
  }
}

void TmemoForm::PrepareNotesFile() {
  const vlx::BookSettings& book = Book();
  switch (vlx::RunNotesFileStep(UserRegistry(), book.BookId, book.WindowsDir, NotesPath)) {
    case vlx::NotesText::Keep: break;
    case vlx::NotesText::Clear: SetNotesText({}); break;
    case vlx::NotesText::Load: SetNotesText(LoadNotes(NotesPath)); break;
  }
}

QString TmemoForm::NotesText() const {
  // The raw text keeps no-break spaces; blocks are separated by U+2029.
  QString text = ui.Memo1->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return text;
}

void TmemoForm::SetNotesText(const QString& text) { ui.Memo1->setPlainText(text); }

void TmemoForm::AppendLines(const std::string& lines) {
  const QTextDocument* doc = ui.Memo1->document();
  std::string tail;
  if (doc->characterCount() > 1)
    tail = doc->characterAt(doc->characterCount() - 2) == QChar::ParagraphSeparator ? "\n" : "x";
  QTextCursor cursor(ui.Memo1->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(ToQt(vlx::LinesToAppend(tail, vlx::TextBoxText(lines))));
  ui.Memo1->setTextCursor(cursor);
  ui.Memo1->ensureCursorVisible();
}

QStringList TmemoForm::DisplayedLines() const {
  const QTextDocument* doc = ui.Memo1->document();
  auto* layout = qobject_cast<QPlainTextDocumentLayout*>(doc->documentLayout());
  std::vector<vlx::LaidOutParagraph> paragraphs;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    if (layout) layout->ensureBlockLayout(b);
    vlx::LaidOutParagraph p;
    p.text = b.text().toStdU16String();
    if (const QTextLayout* tl = b.layout())
      for (int i = 0; i < tl->lineCount(); ++i) p.lineStarts.push_back(tl->lineAt(i).textStart());
    paragraphs.push_back(std::move(p));
  }
  QStringList lines;
  for (const std::u16string& line : vlx::DisplayedLines(paragraphs)) lines.append(QString::fromStdU16String(line));
  return lines;
}

bool TmemoForm::SaveOrReport() {
  try {
    SaveNotes(NotesPath, NotesText());
  } catch (const std::exception& e) {
    vlx::desktop::ShowErrorBox(e);
    return false;
  }
  ui.Memo1->document()->setModified(false);
  return true;
}

void TmemoForm::closebutClick() {
  // Closing comes after saving: a failed save keeps the window and its text.
  if (SaveOrReport()) accept();
}

void TmemoForm::closeEvent(QCloseEvent* event) {
  if (isVisible() && !SaveOrReport()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TmemoForm::SaveUnsavedNotes() {
  if (ui.Memo1->document()->isModified()) SaveOrReport();
}

QString LoadNotes(const std::string& path) {
  // Straight into the string's own memory: notes can be many megabytes.
  vlx::NotesReader reader(path);
  QString text(static_cast<qsizetype>(reader.MaxLength()), Qt::Uninitialized);
  text.truncate(static_cast<qsizetype>(reader.Read(reinterpret_cast<char16_t*>(text.data()))));
  return text;
}

void SaveNotes(const std::string& path, const QString& text) {
  vlx::SaveNotes(path, std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<size_t>(text.size())));
}

void TmemoForm::printbutClick() { PrintLines(DisplayedLines()); }

void TmemoForm::vwordClick() {
  // The word processor opens the notes as a document of their own, kept
  // beside the notes file, where a plain Save in it lasts. It is started
  // first: when it cannot be, the clipboard and the windows stay as they were.
  std::string path;
  bool replaced = false;
  try {
    const vlx::BookSettings& book = Book();
    path = vlx::WriteWordCopy(NotesPath, book.WindowsDir, book.BookId,
                              vlx::NotesRtf(NotesText().toStdU16String()), &replaced);
  } catch (const std::exception& e) {
    vlx::desktop::ShowErrorBox(e);
    return;
  }
  const QString file = QFile::decodeName(QByteArray::fromStdString(path));
  if (!vlx::desktop::OpenFile(file)) {
    if (!replaced) QFile::remove(file);
    vlx::desktop::ShowErrorBox(QString::fromUtf8("Неверный формат Word-файла"));
    return;
  }
  ui.Memo1->selectAll();
  ui.Memo1->copy();
  // The clipboard owns the text before anything else happens.
  QCoreApplication::processEvents();
  vlx::desktop::MinimiseAllWindows();
}

namespace {

// Hands the document to CUPS for the printer (name or name/instance) with the
// printer's own options; false when CUPS does not take the job. (Qt's own
// hand-over to CUPS never tells.)
bool SubmitPrintJob(const QString& printer, const QString& file, const QString& title) {
  // CUPS is opened when the first job goes, not with the program.
  using vlx::storage::LateFunction;
  constexpr const char* kCups = "libcups.so.2";
  auto* getNamedDest = LateFunction<decltype(cupsGetNamedDest)>(kCups, "cupsGetNamedDest");
  auto* printFile = LateFunction<decltype(cupsPrintFile)>(kCups, "cupsPrintFile");
  auto* freeDests = LateFunction<decltype(cupsFreeDests)>(kCups, "cupsFreeDests");
  if (!getNamedDest || !printFile || !freeDests) return false;
  const QByteArray name = printer.section(QLatin1Char('/'), 0, 0).toLocal8Bit();
  const QByteArray instance = printer.section(QLatin1Char('/'), 1).toLocal8Bit();
  cups_dest_t* dest = getNamedDest(CUPS_HTTP_DEFAULT, name.constData(),
                                   instance.isEmpty() ? nullptr : instance.constData());
  if (!dest) return false;
  const int job = printFile(dest->name, QFile::encodeName(file).constData(), title.toUtf8().constData(),
                            dest->num_options, dest->options);
  freeDests(1, dest);
  return job > 0;
}

}  // namespace

void PrintLines(const QStringList& lines) {
  const auto outputError = [] { vlx::desktop::ShowErrorBox(QString::fromUtf8("Ошибка в печати")); };
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) return outputError();
  // The pages are drawn into a document of the printer's page size, then
  // go to the printer as one job.
  QTemporaryFile document(QDir::tempPath() + QStringLiteral("/vellumex-notes-XXXXXX.pdf"));
  if (!document.open()) return outputError();
  document.close();
  const QString title = QString::fromUtf8("заметки");
  QPrinter printer(info, QPrinter::HighResolution);
  // The lines stay inside what the printer can print, with a word
  // processor's margins.
  QPageLayout printable = printer.pageLayout();
  printable.setUnits(QPageLayout::Millimeter);
  const QMarginsF least = printable.minimumMargins();
  const vlx::PageMargins margins = vlx::NotesPrintMargins({least.left(), least.top(), least.right(), least.bottom()});
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(document.fileName());
  printer.setPageLayout(QPageLayout(info.defaultPageSize(), QPageLayout::Portrait,
                                    QMarginsF(margins.left, margins.top, margins.right, margins.bottom),
                                    QPageLayout::Millimeter));
  printer.setDocName(title);
  QPainter painter;
  if (!painter.begin(&printer)) return outputError();
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(11);
  painter.setFont(font);
  const QFontMetrics metrics = painter.fontMetrics();
  const int pageHeight = printer.height();
  bool ok = true;
  int baseline = metrics.ascent();
  for (const QString& line : lines) {
    if (baseline + metrics.descent() > pageHeight) {
      if (!printer.newPage()) {
        ok = false;
        break;
      }
      baseline = metrics.ascent();
    }
    painter.drawText(0, baseline, line);
    baseline += metrics.lineSpacing();
  }
  // The output is closed also after a failed write.
  if (!painter.end()) ok = false;
  if (!ok || printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted ||
      !SubmitPrintJob(info.printerName(), document.fileName(), title))
    outputError();
}
