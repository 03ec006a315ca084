// Page turns as a reader sees them: from the click on a link to the new
// page's first block (its heading) on screen, read back from the X screen.
// The reader's viewer against a bare web view showing the same pages as
// plain files, in the same run, in alternating rounds; for reference also a
// bare view reading the files through a custom scheme (the engine's own
// cost of a custom scheme).
//
//   page_turn_harness BOOK FILES_DIR TURNS ROUNDS
//
// BOOK and FILES_DIR come from make_pages.py. Prints one line per page size:
// the medians and their ratio, the ratios at other percentiles (a bare view
// on a long file now and then shows nothing until the whole page is parsed,
// so its times fall in two groups), and the times to loadFinished. On
// standard error, every turn.
// VLX_BENCH_CASES=012 picks the sizes (50 KB, 2 MB, 5 MB); VLX_BENCH_NOSCHEME
// leaves the custom-scheme peer out; VLX_BENCH_TRACE=DIR saves every picture
// the watched heading went through.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

#include "../common/EventLoop.h"
#include "../common/ScreenWatch.h"
#include "book/Registry.h"
#include "companions/TForm3.h"
#include "companions/TForm4.h"
#include "companions/TmemoForm.h"
#include "greeting/Tmultform.h"
#include "mainwin/TForm1.h"
#include "run/Globals.h"
#include "storage/payload.h"
#include "viewer/BookPage.h"
#include "viewer/ResScheme.h"

namespace {

using vlxbench::ScreenRect;
using vlxbench::ScreenWatch;
using vlxbench::Js;
using vlxbench::Pause;
using vlxbench::Signature;
using vlxbench::WaitUntil;
using Steady = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The files again, through a scheme handler that only reads them.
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

// One way of showing the pages: a window, its web view and a count of the
// pages it has finished showing.
struct Peer {
  const char* name = "";
  QWidget* window = nullptr;
  QWidget* view = nullptr;
  QWebEnginePage* page = nullptr;
  int done = 0;
  // Per page size: the watched rectangle's pictures of the pair's pages.
  std::map<int, std::pair<Signature, Signature>> signatures;
  std::map<int, std::vector<double>> firstBlock, loaded;
  bool failed = false;
};

struct Case {
  const char* label;
  const char* link;  // the link on every page that opens the pair's first page
};
const Case kCases[] = {{"50 KB", "to-small"}, {"2 MB", "to-medium"}, {"5 MB", "to-large"}};

QPoint LinkCenter(Peer& p, const char* id) {
  const QVariantList r =
      Js(p.page, QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                "return [r.left+r.width/2, r.top+r.height/2];})()")
                     .arg(QLatin1String(id)))
          .toList();
  if (r.size() != 2) return {-1, -1};
  return {int(r[0].toDouble()), int(r[1].toDouble())};
}

bool Click(Peer& p, const QPoint& at) {
  QWidget* target = p.view->focusProxy();
  if (!target || at.x() < 0) return false;
  QTest::mouseClick(target, Qt::LeftButton, {}, at);
  return true;
}

// Follows a link and waits until the page has loaded and settled.
bool Follow(Peer& p, const char* id) {
  const int before = p.done;
  if (!Click(p, LinkCenter(p, id))) return false;
  const bool ok = WaitUntil([&] { return p.done > before; }, 60000);
  Pause(300);
  return ok;
}

// The heading's block, its left part (a scroll bar that comes later does
// not move it), in screen coordinates.
ScreenRect HeadingRect(Peer& p) {
  const QVariantList r =
      Js(p.page, QStringLiteral("(function(){var r=document.querySelector('h1').getBoundingClientRect();"
                                "return [r.left, r.top, r.width, r.height];})()"))
          .toList();
  if (r.size() != 4) return {};
  const QPoint topLeft = p.view->mapToGlobal(QPoint(int(r[0].toDouble()), int(r[1].toDouble())));
  return {topLeft.x(), topLeft.y(), std::min(int(r[2].toDouble()), 600), int(r[3].toDouble())};
}

bool Probe(ScreenWatch& watch, Peer& p, int c) {
  if (!Follow(p, kCases[c].link)) return false;
  Pause(500);
  Signature a{HeadingRect(p), {}};
  if (a.rect.empty()) return false;
  a.pixels = watch.Grab(a.rect);
  if (!Follow(p, "next")) return false;
  Pause(500);
  Signature b{a.rect, watch.Grab(a.rect)};
  if (a.pixels == b.pixels) {
    std::fprintf(stderr, "%s %s: the two headings look alike on screen\n", p.name, kCases[c].label);
    return false;
  }
  p.signatures[c] = {std::move(a), std::move(b)};
  return Follow(p, "next");
}

// TURNS turns there and back, from the first page of the pair.
void Turns(ScreenWatch& watch, Peer& p, int c, int turns) {
  if (!Follow(p, kCases[c].link)) {
    p.failed = true;
    return;
  }
  const auto& [first, second] = p.signatures[c];
  for (int i = 0; i < turns; ++i) {
    const QPoint at = LinkCenter(p, "next");
    const int before = p.done;
    watch.Arm(i % 2 == 0 ? second : first);
    const Steady::time_point t0 = Steady::now();
    Steady::time_point loadedAt{};
    if (!Click(p, at) || !WaitUntil(
                             [&] {
                               if (p.done > before && loadedAt == Steady::time_point{}) loadedAt = Steady::now();
                               return watch.Seen() && p.done > before;
                             },
                             60000)) {
      std::fprintf(stderr, "%s %s: turn %d never showed the new page\n", p.name, kCases[c].label, i);
      watch.Disarm();
      p.failed = true;
      return;
    }
    if (const char* dir = std::getenv("VLX_BENCH_TRACE")) {
      const Signature& want = i % 2 == 0 ? second : first;
      int k = 0;
      for (const auto& [t, px] : watch.trace) {
        if (t < t0) continue;
        std::fprintf(stderr, "trace %s %s turn %d: +%.1f ms %s\n", p.name, kCases[c].label, i, Ms(t - t0),
                     px == want.pixels ? "NEW" : "other");
        QImage img(px.data(), want.rect.w, want.rect.h, QImage::Format_RGB32);
        img.save(QStringLiteral("%1/%2-%3-%4-%5.png").arg(QString::fromLocal8Bit(dir)).arg(QLatin1String(p.name).left(4)).arg(c).arg(i).arg(k++));
      }
      watch.trace.clear();
    }
    p.firstBlock[c].push_back(Ms(watch.SeenAt() - t0));
    p.loaded[c].push_back(Ms(loadedAt - t0));
    Pause(250);
  }
}

void ShowOnly(Peer& p, std::vector<Peer*> all) {
  for (Peer* o : all)
    if (o != &p) o->window->hide();
  p.window->show();
  if (!QTest::qWaitForWindowExposed(p.window)) std::fprintf(stderr, "%s: window not exposed\n", p.name);
  p.window->raise();
  p.window->activateWindow();
  Pause(500);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s BOOK FILES_DIR TURNS ROUNDS\n", argv[0]);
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
  const int turns = std::max(2, std::atoi(argv[3]) & ~1);
  const int rounds = std::max(1, std::atoi(argv[4]));
  ScreenWatch watch;
  if (std::getenv("VLX_BENCH_TRACE")) watch.Trace(true);

  // A stored name (the text shown for none) keeps the name window from asking.
  UserRegistry().WriteString(vlx::kNameGroup, vlx::kNameKey, vlx::NoNameText());
  // The reader, as main() makes it.
  Form1 = new TForm1;
  memoForm = new TmemoForm;
  Form3 = new TForm3;
  Form4 = new TForm4;
  multform = new Tmultform;
  Peer reader;
  reader.name = "reader";
  reader.window = Form1;
  reader.view = Form1->ui.wb;
  reader.page = Form1->page();
  QObject::connect(Form1->page(), &vlx::viewer::BookPage::pageWritten, [&](const QString&, bool ok) {
    if (ok) ++reader.done;
  });
  Form1->show();
  if (!WaitUntil([&] { return reader.done > 0; }, 60000)) return 1;
  Pause(500);
  const QSize viewSize = Form1->ui.wb->size();

  // The bare views, the size of the reader's page view, with profiles that
  // keep nothing either.
  QWebEngineProfile bareProfile, schemeProfile;
  FileScheme fileScheme;
  schemeProfile.installUrlSchemeHandler("plainfile", &fileScheme);
  QWebEngineView bareView, schemeView;
  auto* barePage = new QWebEnginePage(&bareProfile, &bareView);
  auto* schemePage = new QWebEnginePage(&schemeProfile, &schemeView);
  bareView.setPage(barePage);
  schemeView.setPage(schemePage);
  Peer bare, scheme;
  bare.name = "bare view";
  scheme.name = "bare view via scheme";
  for (auto [peer, view, page] : {std::tuple(&bare, &bareView, barePage), std::tuple(&scheme, &schemeView, schemePage)}) {
    peer->window = view;
    peer->view = view;
    peer->page = page;
    view->resize(viewSize);
    QObject::connect(page, &QWebEnginePage::loadFinished, [peer](bool ok) {
      if (ok) ++peer->done;
    });
  }
  const QUrl first = QUrl::fromLocalFile(dir + QStringLiteral("/small1.htm"));
  std::vector<Peer*> all = {&reader, &bare, &scheme};
  if (std::getenv("VLX_BENCH_NOSCHEME")) all = {&reader, &bare};
  auto wantCase = [](int c) {
    const char* e = std::getenv("VLX_BENCH_CASES");
    return !e || std::strchr(e, '0' + c);
  };

  for (Peer* p : all) {
    ShowOnly(*p, all);
    if (p != &reader) {
      p->page->load(p == &scheme ? QUrl(QStringLiteral("plainfile://") + first.path()) : first);
      WaitUntil([&] { return p->done > 0; }, 60000);
      Pause(300);
    }
    for (int c = 0; c < int(std::size(kCases)); ++c)
      if (wantCase(c) && !Probe(watch, *p, c)) {
        std::fprintf(stderr, "%s: could not probe the %s pages\n", p->name, kCases[c].label);
        return 1;
      }
  }

  for (int r = 0; r < rounds; ++r) {
    // Alternate who goes first, so a drift of the machine hits both alike.
    std::vector<Peer*> order = all;
    if (r % 2) std::reverse(order.begin(), order.end());
    for (Peer* p : order) {
      ShowOnly(*p, all);
      for (int c = 0; c < int(std::size(kCases)); ++c)
        if (wantCase(c)) Turns(watch, *p, c, turns);
    }
  }

  std::printf("page turn, click to the new page's first block on screen; %d turns in %d rounds per size\n",
              turns * rounds, rounds);
  auto percentile = [](std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
  };
  auto quantileRatio = [&](int c, double q) {
    const double b = percentile(bare.firstBlock[c], q);
    return b > 0 ? percentile(reader.firstBlock[c], q) / b : 0.0;
  };
  for (int c = 0; c < int(std::size(kCases)); ++c) {
    if (!wantCase(c)) continue;
    const double v = Median(reader.firstBlock[c]), b = Median(bare.firstBlock[c]);
    const double vl = Median(reader.loaded[c]), bl = Median(bare.loaded[c]);
    std::printf("%-6s page: reader %6.1f ms, bare view (files) %6.1f ms, ratio %.2fx"
                " | ratio at the 10th/25th/75th/90th percentiles %.2f %.2f %.2f %.2f"
                " | to loadFinished: reader %6.1f ms, bare %6.1f ms, ratio %.2fx",
                kCases[c].label, v, b, b > 0 ? v / b : 0.0, quantileRatio(c, 0.1), quantileRatio(c, 0.25),
                quantileRatio(c, 0.75), quantileRatio(c, 0.9), vl, bl, bl > 0 ? vl / bl : 0.0);
    if (std::find(all.begin(), all.end(), &scheme) != all.end()) {
      const double s = Median(scheme.firstBlock[c]);
      std::printf(" | bare view via a custom scheme %6.1f ms (%.2fx)", s, b > 0 ? s / b : 0.0);
    }
    std::printf("\n");
  }
  int rc = 0;
  // Every turn, for a look at the spread.
  for (Peer* p : all)
    for (int c = 0; c < int(std::size(kCases)); ++c) {
      if (!wantCase(c)) continue;
      std::vector<double> v = p->firstBlock[c];
      std::sort(v.begin(), v.end());
      std::fprintf(stderr, "turns %s %s:", p->name, kCases[c].label);
      for (double x : v) std::fprintf(stderr, " %.0f", x);
      std::fprintf(stderr, "\n");
    }
  for (Peer* p : all)
    if (p->failed) rc = 1;
  std::fflush(stdout);
  Form1->close();
  delete Form1;
  return rc;
}
