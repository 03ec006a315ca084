/*
 * Prepares a run on disk: it makes the unpack folder, extracts the package into it and fills the
 * book settings from the package's streams. StartUp drives the steps in order and turns exceptions
 * into a result, so its caller checks the outcome instead of catching. Later steps rely on folder_
 * and on the extracted package, which stays until CleanUp because each stream is read from it.
 * Small text files are copied out, parsed and deleted at once by a FileGuard, while attachments
 * remain for the run.
 */
#include "app/StartUp.h"

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "book/BookId.h"
#include "book/IniFile.h"
#include "book/Messages.h"
#include "book/cp1251.h"
#include "storage/RyStorage.h"
#include "storage/payload.h"

namespace vlx::app {

namespace {

constexpr const char* kPackageFile = "storage.vlx";

// Removes a file of the unpack folder when the step that made it ends, also
// when it ends with a failure.
class FileGuard {
public:
  FileGuard(const RunFolder& folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  ~FileGuard() { folder_.DeleteFile(name_); }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

private:
  // A reference, so the RunFolder must outlive the guard.
  const RunFolder& folder_;
  std::string name_;
};

}  // namespace

const std::string& NoSettingsMessage() {
  static const std::string text = Utf8ToCp1251("Не найдены настройки издания!");
  return text;
}

Run::Run(BookSettings& settings, Registry& registry, std::string dataDir)
    : settings_(settings), registry_(registry), dataDir_(std::move(dataDir)) {}

// Destroying folder_ releases its lock but deletes nothing; CleanUp must have run before for the
// files to go.
Run::~Run() = default;

std::string Run::PackagePath() const { return folder_ ? folder_->File(kPackageFile) : std::string(); }

StartUpResult Run::StartUp() {
  StartUpResult result;
  try {
    Steps();
    if (!ReadSettingsStep()) {
      // The run ends here: only the package was written, and it goes again.
      if (folder_) {
        folder_->DeleteFile(kPackageFile);
        folder_->Remove();
      }
      result.outcome = StartUpOutcome::NoSettings;
      result.message = NoSettingsMessage();
      return result;
    }
    // Taken before ReadAdvertStep passes settings_ on, so the card keeps the values as they stood
    // after ReadSettings.
    card_.CardSait = settings_.Sait;
    card_.CardEmail = settings_.Email;
    if (settings_.Photo) CopyPackageStream(u"author.jpg", "author.jpg");
    ReadAdvertStep();
    UnpackAttachment(settings_.WordFile, u"Word.doc", "word.doc", &BookSettings::WordPath);
    UnpackAttachment(settings_.ExcelFile, u"Excel.xls", "excel.xls", &BookSettings::ExcelPath);
    UnpackAttachment(settings_.PdfFile, u"Pdf.pdf", "pdf.pdf", &BookSettings::PdfPath);
  } catch (const std::exception& e) {
    // The folder is left in place here; FormCreate calls CleanUp for this outcome.
    result.outcome = StartUpOutcome::Failed;
    result.message = e.what();
  }
  return result;
}

// The order is fixed: the package needs the folder, and ReadBookId needs the package.
void Run::Steps() {
  LoadReaderName(registry_, settings_);
  settings_.WindowsDir = dataDir_;
  CreateUnpackFolder();
  ExtractPackage(folder_->File(kPackageFile));
  ReadBookId();
}

void Run::CreateUnpackFolder() {
  // The data folder's own failure, not the unpack folder's that would follow.
  int why = 0;
  if (!ForceDirs(dataDir_, &why)) throw std::runtime_error(FileErrorMessage("Cannot create folder", dataDir_, why));
  // Done before Create, so names held by dead runs are free again for the draw.
  RemoveAbandonedRunFolders(dataDir_);
  std::string error;
  folder_ = RunFolder::Create(dataDir_, DrawFolderNumber, error);
  if (!folder_) throw std::runtime_error(error);
  settings_.UnpackDir = folder_->Path();
}

bool Run::CopyPackageStream(const std::u16string& stream, const std::string& fileName) const {
  // Opened anew for each stream and closed on return; file is declared later, so it is destroyed
  // before the package it came from.
  TRyStorage package(PackagePath());
  std::unique_ptr<TRyStgFile> file = package.OpenFile(stream);
  if (!file) return false;
  CopyStreamToFile(*file, folder_->File(fileName));
  return true;
}

void Run::ReadBookId() {
  // A package without key1.txt reads like one whose file has no second line.
  if (!CopyPackageStream(u"key1.txt", "key1.txt")) {
    settings_.BookId.clear();
    return;
  }
  FileGuard keyFile(*folder_, "key1.txt");
  const std::string path = folder_->File("key1.txt");
  // Declared after the guard, so the stream is closed before the guard deletes the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + path + "\"");
  settings_.BookId = BookIdFromKeyStream(in, BookKey());
}

bool Run::ReadSettingsStep() {
  // False means the package has no settings stream, which StartUp reports as NoSettings rather
  // than as a failure.
  if (!CopyPackageStream(u"settings.ini", "settings.ini")) return false;
  FileGuard iniFile(*folder_, "settings.ini");
  ReadSettings(IniFile::FromFile(folder_->File("settings.ini")), settings_);
  return true;
}

void Run::ReadAdvertStep() {
  ExtractResource("DATA", "ADVBLOCK", folder_->File("AdvBlock.ini"));
  FileGuard iniFile(*folder_, "AdvBlock.ini");
  ReadAdvertBlock(IniFile::FromFile(folder_->File("AdvBlock.ini")), settings_);
}

void Run::UnpackAttachment(bool wanted, const std::u16string& stream, const std::string& fileName,
                           std::string BookSettings::*pathField) {
  if (!wanted) return;
  // A missing stream is passed over; the attachment's own command reports it.
  CopyPackageStream(stream, fileName);
  // Set even when the stream was missing, so the path may name a file that is not there. For the
  // Word attachment, WordPath becomes the folder's path plus "/word.doc".
  settings_.*pathField = folder_->File(fileName);
}

void Run::CleanUp() {
  // Makes repeated calls harmless, and covers a start-up that failed before the folder existed.
  if (!folder_ || folder_->Removed()) return;
  if (settings_.WordFile) folder_->DeleteFile("word.doc");
  if (settings_.ExcelFile) folder_->DeleteFile("excel.xls");
  if (settings_.PdfFile) folder_->DeleteFile("pdf.pdf");
  if (settings_.Photo) folder_->DeleteFile("author.jpg");
  if (settings_.Media) {
    if (settings_.KindMedia == "Video") folder_->DeleteFile("Videopr.swf");
    else if (settings_.KindMedia == "Audio") folder_->DeleteFile("Audiopr.mp3");
  }
  folder_->DeleteFile(kPackageFile);
  // Also deletes files not named above, such as one left by a step that failed midway.
  folder_->Remove();
}

}  // namespace vlx::app
