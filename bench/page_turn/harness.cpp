// Page turns in the reader's viewer against a bare web view showing the same
// pages as plain files. A turn runs from the link's navigation request to the
// new page's loadFinished.
//
//   page_turn_harness BOOK FILES_DIR TURNS
//
// BOOK holds P1/P2 (small) and P3/P4 (large) pages, each linking to its
// partner through <a id="next">; FILES_DIR holds the same pages as
// small1.htm/small2.htm/large1.htm/large2.htm. Prints one line per case.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "app/Globals.h"
#include "book/Registry.h"
#include "companions/TForm3.h"
#include "companions/TForm4.h"
#include "companions/TmemoForm.h"
#include "greeting/Tmultform.h"
#include "mainwin/TForm1.h"
#include "storage/payload.h"
#include "viewer/BookPage.h"
#include "viewer/ResScheme.h"
#include "viewer/ViewerState.h"

namespace {

// Waits with the event loop running: the web engine's work arrives as posted
// tasks, which a sleeping poll would hold up.
template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (pred()) loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  if (!pred()) loop.exec();
  return pred();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void ClickNext(QWebEnginePage* page) {
  page->runJavaScript(QStringLiteral("document.getElementById('next').click()"));
}

// The second peer: the same files through a scheme handler that only reads
// them, to tell the engine's own cost of a custom scheme from the viewer's.
class FileScheme : public QWebEngineUrlSchemeHandler {
public:
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto* file = new QFile(job->requestUrl().path(), job);
    if (!file->open(QIODevice::ReadOnly)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    job->reply("text/html;charset=windows-1251", file);
  }
};

// The peer: a plain page that notes when a navigation is asked for.
class PlainPage : public QWebEnginePage {
public:
  using QWebEnginePage::QWebEnginePage;
  QElapsedTimer asked;

protected:
  bool acceptNavigationRequest(const QUrl&, NavigationType, bool) override {
    asked.start();
    return true;
  }
};

std::vector<double> BareTurns(const QString& dir, const QString& first, int turns, bool viaScheme) {
  QWebEngineProfile profile;
  FileScheme scheme;
  profile.installUrlSchemeHandler("plainfile", &scheme);
  QWebEngineView view;
  auto* page = new PlainPage(&profile, &view);
  view.setPage(page);
  view.resize(1200, 900);
  view.show();
  std::vector<double> ms;
  bool loaded = false;
  QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) {
    loaded = true;
  });
  const QUrl file = QUrl::fromLocalFile(dir + QLatin1Char('/') + first);
  page->load(viaScheme ? QUrl(QStringLiteral("plainfile://") + file.path()) : file);
  WaitUntil([&] { return loaded; }, 60000);
  for (int i = 0; i < turns; ++i) {
    loaded = false;
    ClickNext(page);
    if (!WaitUntil([&] { return loaded; }, 60000)) break;
    ms.push_back(page->asked.nsecsElapsed() / 1e6);
  }
  view.setPage(nullptr);
  delete page;
  return ms;
}

std::vector<double> ViewerTurns(TForm1& form, int turns) {
  std::vector<double> ms;
  QElapsedTimer asked;
  bool written = false;
  auto* page = form.page();
  auto c1 = QObject::connect(page, &vlx::viewer::BookPage::navigationRequested, [&] { asked.start(); });
  auto c2 = QObject::connect(page, &vlx::viewer::BookPage::pageWritten, [&](const QString&, bool) {
    written = true;
  });
  for (int i = 0; i < turns; ++i) {
    written = false;
    ClickNext(page);
    if (!WaitUntil([&] { return written; }, 60000)) break;
    ms.push_back(asked.nsecsElapsed() / 1e6);
  }
  QObject::disconnect(c1);
  QObject::disconnect(c2);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s BOOK FILES_DIR TURNS\n", argv[0]);
    return 64;
  }
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  vlx::viewer::RegisterSchemes();
  QWebEngineUrlScheme plain("plainfile");
  plain.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  QWebEngineUrlScheme::registerScheme(plain);
  vlx::Payload::UseForSelf(argv[1]);
  QApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[2]);
  const int turns = std::atoi(argv[3]);

  // A stored name (the text shown for none) keeps the name window from asking.
  UserRegistry().WriteString(vlx::kNameGroup, vlx::kNameKey, vlx::NoNameText());
  Form1 = new TForm1;
  memoForm = new TmemoForm;
  Form3 = new TForm3;
  Form4 = new TForm4;
  multform = new Tmultform;
  bool first = false;
  QObject::connect(Form1->page(), &vlx::viewer::BookPage::pageWritten, [&] { first = true; });
  Form1->show();
  if (!WaitUntil([&] { return first; }, 60000)) return 1;

  const std::vector<double> viewerSmall = ViewerTurns(*Form1, turns);
  // Over to the large pages.
  bool written = false;
  QObject::connect(Form1->page(), &vlx::viewer::BookPage::pageWritten, [&] { written = true; });
  Form1->page()->runJavaScript(QStringLiteral("document.getElementById('large').click()"));
  WaitUntil([&] { return written; }, 60000);
  const std::vector<double> viewerLarge = ViewerTurns(*Form1, turns);
  Form1->close();

  const std::vector<double> bareSmall = BareTurns(dir, QStringLiteral("small1.htm"), turns, false);
  const std::vector<double> bareLarge = BareTurns(dir, QStringLiteral("large1.htm"), turns, false);
  const std::vector<double> schemeSmall = BareTurns(dir, QStringLiteral("small1.htm"), turns, true);
  const std::vector<double> schemeLarge = BareTurns(dir, QStringLiteral("large1.htm"), turns, true);

  const struct {
    const char* name;
    const std::vector<double>& viewer;
    const std::vector<double>& bare;
    const std::vector<double>& scheme;
  } kCases[] = {{"50 KB page", viewerSmall, bareSmall, schemeSmall},
                {"5 MB page", viewerLarge, bareLarge, schemeLarge}};
  int rc = 0;
  for (const auto& c : kCases) {
    if (int(c.viewer.size()) != turns || int(c.bare.size()) != turns) rc = 1;
    const double v = Median(c.viewer), b = Median(c.bare), s = Median(c.scheme);
    std::printf("%-10s turns %zu/%zu  viewer median %8.2f ms  bare view (files) %8.2f ms  ratio %.2fx"
                "  |  bare view via a file-reading scheme %8.2f ms (engine's own scheme cost %.2fx)\n",
                c.name, c.viewer.size(), c.bare.size(), v, b, b > 0 ? v / b : 0.0, s, b > 0 ? s / b : 0.0);
  }
  delete Form1;
  return rc;
}
