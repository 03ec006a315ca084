#include "app/Lifecycle.h"

#include <QString>

#include "app/ErrorBox.h"
#include "app/Globals.h"
#include "app/RunFolder.h"
#include "app/StartUp.h"
#include "book/BookSettings.h"
#include "book/cp1251.h"
#include "greeting/Tmultform.h"
#include "mainwin/TForm1.h"
#include "viewer/ViewerState.h"

namespace vlx::app {

namespace {
std::unique_ptr<Run>& TheRun() {
  static std::unique_ptr<Run> run;
  return run;
}
bool g_runEnded = false;

QString Q(const std::string& cp1251) { return QString::fromUtf8(Cp1251ToUtf8(cp1251)); }
}  // namespace

void FormCreate(TForm1& form) {
  PageViewer().PageZoom = kInitialZoom;
  BookSettings& book = Book();
  TheRun() = std::make_unique<Run>(book, UserRegistry(), DataDirectory());
  const StartUpResult result = TheRun()->StartUp();
  if (book.NameNotSet) form.ui.userlabel->setText(Q(NoNameText()));
  switch (result.outcome) {
    case StartUpOutcome::Completed:
      form.ui.webbut->setToolTip(Q(book.BrowserText));
      form.ui.rebr1->setText(Q(book.Zagolovok));
      form.ui.rebr2->setText(Q(book.String1));
      form.ui.rebr3->setText(Q(book.String2));
      form.ui.rebr4->setText(Q(book.TextLink));
      return;
    case StartUpOutcome::NoSettings:
      ShowMessage(Q(result.message));
      break;
    case StartUpOutcome::Failed:
      // The run ends through the clean-up, so nothing unpacked stays behind.
      ShowErrorBox(DecodeMessage(result.message));
      TheRun()->CleanUp();
      break;
  }
  g_runEnded = true;
}

void FormClose(TForm1& /*form*/) {
  const BookSettings& book = Book();
  if (multform) {
    if (book.KindMedia == "Video" && multform->flashIsPlaying()) multform->stopFlash();
    if (book.KindMedia == "Audio" && multform->mediaIsPlaying()) multform->stopMedia();
  }
  if (TheRun()) TheRun()->CleanUp();
}

bool RunEnded() { return g_runEnded; }

const CardTexts& Card() {
  static const CardTexts none;
  return TheRun() ? TheRun()->Card() : none;
}

}  // namespace vlx::app
