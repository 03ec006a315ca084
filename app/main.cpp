#include <QTimer>
#include <QWebEngineUrlScheme>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/Application.h"
#include "companions/TForm3.h"
#include "companions/TForm4.h"
#include "companions/TmemoForm.h"
#include "desktop/Accessibility.h"
#include "desktop/Desktop.h"
#include "desktop/ErrorBox.h"
#include "desktop/WindowIdentity.h"
#include "desktop/WindowLook.h"
#include "greeting/PlayerScheme.h"
#include "greeting/Tmultform.h"
#include "mainwin/TForm1.h"
#include "run/BookFile.h"
#include "run/Globals.h"
#include "run/Lifecycle.h"
#include "viewer/ResScheme.h"

namespace {

// The reader alone says what it is, on standard error and, where there is
// a display, in a box; and ends with a failure.
int TellItCarriesNoBook(int argc, char** argv) {
  std::fprintf(stderr, "%s: %s\n\n%s\n", argc > 0 && argv[0] ? argv[0] : "vellumex-book",
               vlx::run::kNoBookRussian, vlx::run::kNoBookEnglish);
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool display = (x11 && *x11) || (wayland && *wayland);
  if (!display && !std::getenv("QT_QPA_PLATFORM")) return 1;
  // A display that cannot be reached leaves the box out, not the program
  // aborted.
  if (!std::getenv("QT_QPA_PLATFORM"))
    ::setenv("QT_QPA_PLATFORM", wayland && *wayland ? "wayland;xcb;offscreen" : "xcb;offscreen", 1);
  vlx::app::Application app(argc, argv);
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return 1;
  vlx::desktop::SetApplicationTitle(QStringLiteral("Vellumex Book"));
  QApplication::setWindowIcon(vlx::desktop::ReaderIcon());
  vlx::desktop::ShowErrorBox(QString::fromUtf8(vlx::run::kNoBookRussian) + QStringLiteral("\n\n") +
                             QString::fromUtf8(vlx::run::kNoBookEnglish));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  vlx::run::TakeStartSignalFromLauncher();
  // Programs the reader starts get the environment the book was started
  // with: taken before anything here changes it.
  vlx::desktop::KeepProgramEnvironment();
  // The web engine refuses its sandbox as root; only then it goes.
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  vlx::run::TakeBookFromLauncher();
  if (vlx::run::CarriesNoBook()) return TellItCarriesNoBook(argc, argv);
  // The bus answers while the application comes up; the environment is
  // not changed from here on.
  vlx::desktop::AskWhetherAccessibilityIsWanted();
  vlx::viewer::RegisterSchemes();
  vlx::greeting::RegisterPlayerScheme();

  vlx::app::Application app(argc, argv);
  vlx::desktop::SetApplicationTitle(QStringLiteral("Vellumex Book"));
  // A box of a failing start-up carries it; the book's own once it is read.
  QApplication::setWindowIcon(vlx::desktop::ReaderIcon());
  app.CloseOnTerminationSignals();
  vlx::desktop::InstallAddressOpener();

  // The engine reads its switches once, as it starts: in the main window.
  vlx::desktop::TurnOnEngineAccessibilityWhenWanted();
  // The main window first: its creation handler runs the whole start-up.
  Form1 = new TForm1;
  if (vlx::run::RunEnded()) {
    delete Form1;
    return vlx::run::TerminationRequested() ? 0 : 1;
  }
  // The companion windows belong to the main window (transient for it), so
  // the desktop minimises, restores and stacks them together.
  memoForm = new TmemoForm(Form1);
  Form3 = new TForm3(Form1);
  Form4 = new TForm4(Form1);
  multform = new Tmultform(Form1);
  vlx::desktop::KeepWindowsTogether(Form1);

  app.EndWithMainWindow(Form1);
  // The first event loop that runs, the main one or a box's of the show
  // sequence (the name window), has the main window on the screen.
  QTimer::singleShot(0, &app, [] { vlx::run::TellLauncherStarted(); });
  Form1->show();
  // A signal during the show sequence (whose modal boxes run before the
  // loop) has ended the run already.
  const int code = vlx::run::TerminationRequested() ? 0 : app.exec();
  // However the loop ended, nothing unpacked stays behind.
  Form1->FormClose();
  delete multform;
  delete Form4;
  delete Form3;
  delete memoForm;
  delete Form1;
  return code;
}
