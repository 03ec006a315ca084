// The Word, Excel and PDF commands against a private desktop: a desktop
// entry that records what it is asked to open, registered in mimeapps.list
// for the types the sample book's attachments really have; one the desktop
// lists but cannot start, and one whose program is gone.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <map>

#include "../mainwin_widgets/TestSupport.h"
#include "book/BookSettings.h"
#include "book/cp1251.h"
#include "companions/Attachments.h"
#include "desktop/Desktop.h"


namespace {

// The closing slash matters, because file names are appended to this directly.
const QString kSample = QStringLiteral(VLX_SOURCE_DIR "/examples/sample/package/");
const QString kWordType = QStringLiteral("application/msword");
const QString kExcelType = QStringLiteral("application/vnd.ms-excel");
const QString kPdfType = QStringLiteral("application/pdf");

// The state of the desktop for one type in a test case. None writes no line for the type; the
// others each name their own desktop entry.
enum class Program {
  None,
  Recorder,
  Unstartable,  // listed as the default, but its TryExec program is missing
  Gone,         // its Exec program is missing: the desktop lists no default
};

QString Home() { return QDir::homePath(); }
// The folder must already exist when a test starts: WriteText creates files but no folders.
QString Applications() { return QFile::decodeName(qgetenv("XDG_DATA_HOME")) + "/applications"; }
QString OpenedLog() { return Home() + "/opened.txt"; }

// Returns void because ASSERT_TRUE needs it; a failed assertion leaves only this helper, and the
// caller goes on.
void WriteText(const QString& path, const QString& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(text.toUtf8());
}

// The arguments the recorder was started with, one per line. A log that does not exist yet reads
// as an empty list, which means that nothing was opened.
QStringList Opened() {
  QFile f(OpenedLog());
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

class AttachmentsTest : public ::testing::Test {
protected:
  // Runs before each test, so each gets fresh copies of the attachments in its own temporary
  // folder, while the desktop entries and the log lie in shared folders and are written or removed
  // anew.
  void SetUp() override {
    ASSERT_TRUE(unpack.isValid());
    // The recorder and two entries that cannot start.
    const QString recorder = Home() + "/recorder.sh";
    // The shell repeats the printf format for each argument, and >> appends, so a second start
    // adds a line instead of hiding the first.
    WriteText(recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + OpenedLog() + "'\n");
    // Without the execute bit the desktop could not start the script as a program.
    QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // arg() fills in only the numbered markers; %f stays in the text for the desktop, which puts
    // the path of the opened file there.
    const QString entry = "[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %f\n";
    WriteText(Applications() + "/vlx-recorder.desktop", entry.arg("Recorder", recorder));
    // Exec names the working recorder here, so the missing TryExec program is the one thing that
    // sets this entry apart from the first.
    WriteText(Applications() + "/vlx-unstartable.desktop",
              entry.arg("Unstartable", recorder) + "TryExec=/nonexistent/vlx-missing-program\n");
    WriteText(Applications() + "/vlx-gone.desktop", entry.arg("Gone", "/nonexistent/vlx-missing-program"));
    QFile::remove(OpenedLog());

    // The attachments as start-up unpacks them.
    book.ReaderName = vlx::Utf8ToCp1251("Анна");
    // Pairs each sample file with its unpacked name and the settings field that receives its path;
    // the pointers to members let one loop fill three different fields.
    const struct {
      const char* source;
      const char* name;
      std::string vlx::BookSettings::*path;
    } files[] = {{"Word.doc", "word.doc", &vlx::BookSettings::WordPath},
                 {"Excel.xls", "excel.xls", &vlx::BookSettings::ExcelPath},
                 {"Pdf.pdf", "pdf.pdf", &vlx::BookSettings::PdfPath}};
    for (const auto& f : files) {
      const QString to = unpack.filePath(f.name);
      // Copies, because the tests rename these files to make them go missing, which must not touch
      // the sample's sources.
      ASSERT_TRUE(QFile::copy(kSample + f.source, to));
      book.*f.path = QFile::encodeName(to).toStdString();
    }
    reader.resize(200, 100);
    // The window has to be on show for the later checks of whether a command minimised it.
    reader.show();
  }

  // The default program of each type, in the user's mimeapps.list.
  void Register(const std::map<QString, Program>& defaults) {
    // The file is rewritten whole on each call, so a default from an earlier case does not linger:
    // a type given as None, or left out of the map, ends up with no line.
    QString text = "[Default Applications]\n";
    for (const auto& [type, program] : defaults) {
      if (program == Program::Recorder) text += type + "=vlx-recorder.desktop\n";
      if (program == Program::Unstartable) text += type + "=vlx-unstartable.desktop\n";
      if (program == Program::Gone) text += type + "=vlx-gone.desktop\n";
    }
    WriteText(QFile::decodeName(qgetenv("XDG_CONFIG_HOME")) + "/mimeapps.list", text);
  }

  // Runs the command; the boxes it shows, closed as they come.
  QStringList Run(const std::function<void()>& command) {
    // Must exist before the command runs: a modal box holds up command() until something closes
    // it.
    vlxtest::ModalCloser closer;
    command();
    return closer.seen;
  }

  // Removes the folder and the copies in it when the fixture is destroyed.
  QTemporaryDir unpack;
  vlx::BookSettings book;
  QWidget reader;  // a window of the reader, to be minimised or not
};

// Guards the other tests' premise. They register programs by these types, so if a sample were
// detected as another type, its program would not be looked up under the registered one.
TEST_F(AttachmentsTest, FixturesHaveTheirOfficeAndPdfTypes) {
  EXPECT_EQ(vlx::desktop::FileType(QString::fromStdString(book.WordPath)), kWordType);
  EXPECT_EQ(vlx::desktop::FileType(QString::fromStdString(book.ExcelPath)), kExcelType);
  EXPECT_EQ(vlx::desktop::FileType(QString::fromStdString(book.PdfPath)), kPdfType);
}

TEST_F(AttachmentsTest, OfficeChecksInTheirOrder) {
  // In box, the part before the bar tells which kind of box came up. Gone ends like None, with the
  // request to install a program, while Unstartable passes the program check and fails only at the
  // start, which gives the ErrorBox text.
  const struct {
    const char* what;
    vlx::OfficeKind kind;
    bool attached;
    Program program;
    bool fileThere;
    const char* box;  // "" for none
    bool opens;
  } kCases[] = {
      {"Word not in the book", vlx::OfficeKind::Word, false, Program::Recorder, true,
       "ShowMessage|Анна, в издании нет WORD-файла", false},
      {"Word without a program", vlx::OfficeKind::Word, true, Program::None, true,
       "ShowMessage|Для открытия файла необходимо установить Microsoft Word", false},
      {"Word without a program or file", vlx::OfficeKind::Word, true, Program::None, false,
       "ShowMessage|Для открытия файла необходимо установить Microsoft Word", false},
      {"Word file missing", vlx::OfficeKind::Word, true, Program::Recorder, false,
       "ShowMessage|Word-файл не найден", false},
      {"Word program gone", vlx::OfficeKind::Word, true, Program::Gone, true,
       "ShowMessage|Для открытия файла необходимо установить Microsoft Word", false},
      {"Word program cannot start", vlx::OfficeKind::Word, true, Program::Unstartable, true,
       "ErrorBox|Неверный формат Word-файла", false},
      {"Word opens", vlx::OfficeKind::Word, true, Program::Recorder, true, "", true},
      {"Excel not in the book", vlx::OfficeKind::Excel, false, Program::Recorder, true,
       "ShowMessage|Анна, в издании нет EXCEL-файла", false},
      {"Excel without a program", vlx::OfficeKind::Excel, true, Program::None, true,
       "ShowMessage|Для открытия файла необходимо установить Microsoft Excel", false},
      {"Excel without a program or file", vlx::OfficeKind::Excel, true, Program::None, false,
       "ShowMessage|Для открытия файла необходимо установить Microsoft Excel", false},
      {"Excel file missing", vlx::OfficeKind::Excel, true, Program::Recorder, false,
       "ShowMessage|Excel-файл не найден", false},
      {"Excel program gone", vlx::OfficeKind::Excel, true, Program::Gone, true,
       "ShowMessage|Для открытия файла необходимо установить Microsoft Excel", false},
      {"Excel program cannot start", vlx::OfficeKind::Excel, true, Program::Unstartable, true,
       "ErrorBox|Неверный формат Excel-файла", false},
      {"Excel opens", vlx::OfficeKind::Excel, true, Program::Recorder, true, "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const bool word = c.kind == vlx::OfficeKind::Word;
    (word ? book.WordFile : book.ExcelFile) = c.attached;
    // The path stays set even in the cases where the book is said not to hold the file; only the
    // flag above changes.
    const std::string& path = word ? book.WordPath : book.ExcelPath;
    const QString file = QString::fromStdString(path);
    // Renamed instead of deleted, so that the end of the loop can put it back for the next case.
    // The checks in between are EXPECTs, which let the loop reach that step after a failure.
    if (!c.fileThere) QFile::rename(file, file + ".away");
    // Registered for the type the file really has, which is also the usual
    // type asked about while the file is missing.
    Register({{word ? kWordType : kExcelType, c.program}, {kPdfType, Program::Recorder}});
    // Clears what an earlier case opened; otherwise \"Word opens\" would leave a line that makes
    // the following Excel refusal look like an opening.
    QFile::remove(OpenedLog());
    // A case that opens its file leaves the window minimised, so it is restored here for the check
    // below to measure this case alone.
    reader.showNormal();

    const QStringList boxes = Run([&] { vlx::companions::OpenOfficeAttachment(c.kind, book); });
    // Joining the list also catches surplus boxes: a second one would add a line, and no box at
    // all gives the empty text.
    EXPECT_EQ(boxes.join('\n').toStdString(), c.box);
    if (c.opens) {
      // The recorder is a process of its own and may write its line after the command has
      // returned, hence the wait of up to ten seconds.
      EXPECT_TRUE(vlxtest::WaitUntil([] { return !Opened().isEmpty(); }, 10000));
      EXPECT_EQ(Opened().join('\n'), file) << "opened where it lies, once";
    } else {
      // Gives a program started by mistake time to write to the log before it is checked for being
      // empty.
      vlxtest::Pause(300);
      EXPECT_TRUE(Opened().isEmpty());
    }
    EXPECT_EQ(reader.isMinimized(), c.opens) << "minimised only once the file is with its program";
    if (!c.fileThere) QFile::rename(file + ".away", file);
  }
}

TEST_F(AttachmentsTest, PdfNeedsTheAttachmentAndItsFileOnly) {
  // Only a missing file brings up a box. The last two rows show that the state of the desktop's
  // program, absent or unable to start, yields no message from the reader, unlike in the office
  // cases.
  const struct {
    const char* what;
    bool attached;
    Program program;
    bool fileThere;
    const char* box;
    bool opens;
  } kCases[] = {
      {"not in the book", false, Program::Recorder, true, "", false},
      {"file missing", true, Program::Recorder, false, "ShowMessage|PDF-файл не найден", false},
      {"opens", true, Program::Recorder, true, "", true},
      // What the desktop does without a program is its own; nothing here.
      {"no program", true, Program::None, true, "", false},
      {"program cannot start", true, Program::Unstartable, true, "", false},
  };
  const QString file = QString::fromStdString(book.PdfPath);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    book.PdfFile = c.attached;
    if (!c.fileThere) QFile::rename(file, file + ".away");
    // Word keeps a working program throughout, so an empty log in the \"no program\" case is not
    // due to a desktop without any defaults.
    Register({{kPdfType, c.program}, {kWordType, Program::Recorder}});
    QFile::remove(OpenedLog());

    const QStringList boxes = Run([&] { vlx::companions::OpenPdfAttachment(book); });
    EXPECT_EQ(boxes.join('\n').toStdString(), c.box);
    if (c.opens) {
      EXPECT_TRUE(vlxtest::WaitUntil([] { return !Opened().isEmpty(); }, 10000));
      EXPECT_EQ(Opened().join('\n'), file);
    } else {
      vlxtest::Pause(300);
      EXPECT_TRUE(Opened().isEmpty());
    }
    // Holds for the row that opens as well, so the window needs no restoring between these cases.
    EXPECT_FALSE(reader.isMinimized());
    if (!c.fileThere) QFile::rename(file + ".away", file);
  }
}

}  // namespace
