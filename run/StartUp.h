#pragma once
// The start-up sequence and clean-up of a run, without the windows: what
// the main window's creation and close handlers do on disk and in the book
// settings.
#include <memory>
#include <string>

#include "book/BookSettings.h"
#include "book/PackageNames.h"
#include "book/Registry.h"
#include "run/RunFolder.h"

namespace vlx::run {

// The author card's own copies of the site and mail address.
struct CardTexts {
  std::string CardSait;
  std::string CardEmail;
};

enum class StartUpOutcome {
  Completed,
  NoSettings,  // the package has no settings.ini: the run ends
  Failed,      // a step failed; message says why
};

struct StartUpResult {
  StartUpOutcome outcome = StartUpOutcome::Completed;
  std::string message;  // the failure's own message, windows-1251
};

// "Не найдены настройки издания!" in windows-1251.
const std::string& NoSettingsMessage();

class Run {
public:
  Run(BookSettings& settings, Registry& registry, std::string dataDir);
  ~Run();

  // Steps 2 to 17 (the zoom of step 1 is the viewer's). Never throws: a
  // failing step ends the sequence and is reported in the result.
  StartUpResult StartUp();

  // Everything the close handler does on disk, after the greeting has been
  // stopped. Safe to call more than once and after a failed start-up.
  void CleanUp();

  const RunFolder* Folder() const { return folder_.get(); }
  const CardTexts& Card() const { return card_; }
  std::string PackagePath() const;

private:
  void Steps();
  void CreateUnpackFolder();
  // Copies one stream of the package to its file in the unpack folder;
  // false when the stream is not there.
  bool CopyPackageStream(const package::Stream& stream) const;
  void ReadBookId();
  bool ReadSettingsStep();
  void ReadAdvertStep();
  void UnpackAttachment(bool wanted, const package::Stream& stream, std::string BookSettings::*pathField);

  BookSettings& settings_;
  Registry& registry_;
  std::string dataDir_;
  std::unique_ptr<RunFolder> folder_;
  CardTexts card_;
};

}  // namespace vlx::run
