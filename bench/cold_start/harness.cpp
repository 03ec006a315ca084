// One cold start, timed from the moment the script started the process to
// the first page's loadFinished:
//   cold_start_harness viewer BOOK START_NS   the reader's window on BOOK
//   cold_start_harness bare FILE START_NS     a bare web view on FILE
// START_NS is the wall clock (ns since the epoch) just before the process
// was started. Prints the milliseconds.
#include <QApplication>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <unistd.h>

#include "app/Globals.h"
#include "app/Lifecycle.h"
#include "book/Registry.h"
#include "companions/TForm3.h"
#include "companions/TForm4.h"
#include "companions/TmemoForm.h"
#include "greeting/Tmultform.h"
#include "mainwin/TForm1.h"
#include "storage/payload.h"
#include "viewer/BookPage.h"
#include "viewer/ResScheme.h"

namespace {

long long g_start = 0;

void Finish(int rc) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec;
  std::printf("%.1f\n", (ns - g_start) / 1e6);
  std::fflush(stdout);
  QCoreApplication::exit(rc);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s viewer|bare PATH START_NS\n", argv[0]);
    return 64;
  }
  g_start = std::atoll(argv[3]);
  const bool viewer = std::strcmp(argv[1], "viewer") == 0;
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  if (viewer) {
    // As the reader's main() does.
    vlx::viewer::RegisterSchemes();
    vlx::Payload::UseForSelf(argv[2]);
  }
  QApplication app(argc, argv);
  QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });

  if (viewer) {
    // A stored name (the text shown for none) keeps the name window from asking.
    UserRegistry().WriteString(vlx::kNameGroup, vlx::kNameKey, vlx::NoNameText());
    Form1 = new TForm1;
    memoForm = new TmemoForm;
    Form3 = new TForm3;
    Form4 = new TForm4;
    multform = new Tmultform;
    QObject::connect(Form1->page(), &vlx::viewer::BookPage::pageWritten,
                     [](const QString&, bool ok) { Finish(ok ? 0 : 1); });
    Form1->show();
    const int rc = app.exec();
    Form1->close();
    delete Form1;
    return rc;
  }

  QWebEngineView view;
  QObject::connect(view.page(), &QWebEnginePage::loadFinished, [](bool ok) { Finish(ok ? 0 : 1); });
  view.showMaximized();
  view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])));
  return app.exec();
}
