/*
 * Unpacks a book for one run and fills the shared settings on the way. StartUp makes a fresh
 * folder, extracts the package into it, then copies single streams out of that package, so the
 * folder must come first and the package second. Files needed only for reading go once they are
 * parsed; attachments and the photo stay until CleanUp. Failures are thrown by the steps and
 * turned into an outcome in StartUp.
 */
#include "run/StartUp.h"

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "book/BookId.h"
#include "book/IniFile.h"
#include "book/Messages.h"
#include "book/PackageNames.h"
#include "book/cp1251.h"
#include "storage/RyStorage.h"
#include "storage/payload.h"

namespace vlx::run {

namespace {

const std::string kPackageFile(package::kPackageFile);
const std::string kAdvertFile(package::kAdvertFile);

// Removes a file of the unpack folder when the step that made it ends, also
// when it ends with a failure.
class FileGuard {
public:
  // Keeps a reference, so the folder must outlive the guard.
  FileGuard(const RunFolder& folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  ~FileGuard() { folder_.DeleteFile(name_); }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

private:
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

// Destruction only closes the folder's lock. Without a CleanUp before it the folder stays on disk,
// for a later start to remove as abandoned.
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
        // Removed() is true after this, so a later CleanUp returns at once.
        folder_->Remove();
      }
      result.outcome = StartUpOutcome::NoSettings;
      result.message = NoSettingsMessage();
      return result;
    }
    card_.CardSait = settings_.Sait;
    card_.CardEmail = settings_.Email;
    if (settings_.Photo) CopyPackageStream(package::kPhoto);
    ReadAdvertStep();
    UnpackAttachment(settings_.WordFile, package::kWord, &BookSettings::WordPath);
    UnpackAttachment(settings_.ExcelFile, package::kExcel, &BookSettings::ExcelPath);
    UnpackAttachment(settings_.PdfFile, package::kPdf, &BookSettings::PdfPath);
  } catch (const std::exception& e) {
    // What was unpacked before the failure stays on disk until CleanUp.
    result.outcome = StartUpOutcome::Failed;
    result.message = e.what();
  }
  return result;
}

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
  // Clearing old folders first frees their numbers: there are 3999 names, and Create gives up
  // after 500 draws.
  RemoveAbandonedRunFolders(dataDir_);
  std::string error;
  folder_ = RunFolder::Create(dataDir_, DrawFolderNumber, error);
  if (!folder_) throw std::runtime_error(error);
  settings_.UnpackDir = folder_->Path();
}

bool Run::CopyPackageStream(const package::Stream& stream) const {
  return vlx::CopyPackageStream(PackagePath(), stream.name, folder_->File(std::string(stream.file)));
}

void Run::ReadBookId() {
  // A package without key1.txt reads like one whose file has no second line.
  if (!CopyPackageStream(package::kKey)) {
    settings_.BookId.clear();
    return;
  }
  const std::string name(package::kKey.file);
  // Declared before the stream below, so the stream is closed first and the file deleted after it.
  FileGuard keyFile(*folder_, name);
  const std::string path = folder_->File(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + path + "\"");
  settings_.BookId = BookIdFromKeyStream(in, BookKey());
}

bool Run::ReadSettingsStep() {
  // Only a false copy leads to NoSettings; an exception from reading the file ends as Failed.
  if (!CopyPackageStream(package::kSettings)) return false;
  const std::string name(package::kSettings.file);
  FileGuard iniFile(*folder_, name);
  ReadSettings(IniFile::FromFile(folder_->File(name)), settings_);
  return true;
}

void Run::ReadAdvertStep() {
  ExtractResource("DATA", "ADVBLOCK", folder_->File(kAdvertFile));
  // The guard starts only after the extraction; a file left by one that throws goes with the
  // folder in CleanUp.
  FileGuard iniFile(*folder_, kAdvertFile);
  ReadAdvertBlock(IniFile::FromFile(folder_->File(kAdvertFile)), settings_);
}

// With WordFile set, WordPath becomes the folder's path plus the file name in kWord, even when the
// copy returned false; otherwise the field keeps its value.
void Run::UnpackAttachment(bool wanted, const package::Stream& stream, std::string BookSettings::*pathField) {
  if (!wanted) return;
  // A missing stream is passed over; the attachment's own command reports it.
  CopyPackageStream(stream);
  settings_.*pathField = folder_->File(std::string(stream.file));
}

void Run::CleanUp() {
  if (!folder_ || folder_->Removed()) return;
  auto remove = [&](const package::Stream& s) { folder_->DeleteFile(std::string(s.file)); };
  if (settings_.WordFile) remove(package::kWord);
  if (settings_.ExcelFile) remove(package::kExcel);
  if (settings_.PdfFile) remove(package::kPdf);
  if (settings_.Photo) remove(package::kPhoto);
  if (settings_.Media) {
    // Any other kind names no file here; Remove still deletes the plain files that are left.
    if (settings_.KindMedia == "Video") remove(package::kVideoGreeting);
    else if (settings_.KindMedia == "Audio") remove(package::kAudioGreeting);
  }
  folder_->DeleteFile(kPackageFile);
  folder_->Remove();
}

}  // namespace vlx::run
