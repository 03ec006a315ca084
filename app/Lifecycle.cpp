#include "app/Lifecycle.h"

#include <QString>

#include <future>
#include <system_error>

#include "app/Application.h"
#include "app/ErrorBox.h"
#include "app/Globals.h"
#include "app/RunFolder.h"
#include "app/StartUp.h"
#include "book/BookSettings.h"
#include "companions/TmemoForm.h"
#include "greeting/Tmultform.h"
#include "desktop/QtText.h"
#include "desktop/WindowIdentity.h"
#include "desktop/WindowLook.h"
#include "mainwin/TForm1.h"
#include "viewer/ViewerState.h"

namespace vlx::app {

namespace {
std::unique_ptr<Run>& TheRun() {
  static std::unique_ptr<Run> run;
  return run;
}
bool g_runEnded = false;
std::future<StartUpResult> g_startUp;

}  // namespace

void BeginStartUp() {
  if (g_startUp.valid()) return;  // begun and not yet waited for
  PageViewer().PageZoom = kInitialZoom;
  TheRun() = std::make_unique<Run>(Book(), UserRegistry(), DataDirectory());
  // The sequence works on disk and in the book settings, which nothing else
  // touches until FormCreate has waited for it: it runs while the main
  // window and the web engine come up.
  Run* run = TheRun().get();
  try {
    g_startUp = std::async(std::launch::async, [run] { return run->StartUp(); });
  } catch (const std::system_error&) {
    std::promise<StartUpResult> done;
    done.set_value(run->StartUp());
    g_startUp = done.get_future();
  }
}

void FormCreate(TForm1& form) {
  BeginStartUp();
  BookSettings& book = Book();
  const StartUpResult result = g_startUp.get();
  if (book.NameNotSet) form.SetUserLabel(ToQt(NoNameText()));
  switch (result.outcome) {
    case StartUpOutcome::Completed:
      if (Application::TerminationRequested()) {
        // A termination signal came during start-up: the window never shows.
        TheRun()->CleanUp();
        break;
      }
      // Before any window of the book shows.
      desktop::TakeBookIdentity(book.BookId);
      desktop::SetPlainToolTip(form.ui.webbut, ToQt(book.BrowserText));
      form.ui.rebr1->setText(ToQt(book.Zagolovok));
      form.ui.rebr2->setText(ToQt(book.String1));
      form.ui.rebr3->setText(ToQt(book.String2));
      form.ui.rebr4->setText(ToQt(book.TextLink));
      return;
    case StartUpOutcome::NoSettings:
      ShowMessage(ToQt(result.message));
      break;
    case StartUpOutcome::Failed:
      // The run ends through the clean-up, so nothing unpacked stays behind.
      ShowErrorBox(ToQt(result.message));
      TheRun()->CleanUp();
      break;
  }
  g_runEnded = true;
}

void FormClose(TForm1& /*form*/) {
  const BookSettings& book = Book();
  // Nothing the reader typed is lost with the run.
  if (memoForm) memoForm->SaveUnsavedNotes();
  if (multform) {
    if (book.KindMedia == "Video" && multform->flashIsPlaying()) multform->stopFlash();
    if (book.KindMedia == "Audio" && multform->mediaIsPlaying()) multform->stopMedia();
    // An open greeting window closes with the main window.
    multform->hide();
  }
  if (TheRun()) TheRun()->CleanUp();
}

bool RunEnded() { return g_runEnded; }

const CardTexts& Card() {
  static const CardTexts none;
  return TheRun() ? TheRun()->Card() : none;
}

}  // namespace vlx::app
