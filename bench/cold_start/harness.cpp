// Cold start as a reader sees it: from the start of the process to the first
// page's first block, with its picture, on screen, read back from the X
// screen by a process of its own. The reader is the book itself; its peer a
// bare web view showing the same page from files (cold_start_bare).
//
//   cold_start_harness probe-viewer BOOK SIGNATURE SELECTOR
//   cold_start_harness probe-bare FILE SIGNATURE SELECTOR
//       shows the page as the reader (its main window, as main() makes it)
//       or the bare view does, lets it settle and saves the screen picture
//       of the first element matching SELECTOR (its upper left part)
//   cold_start_harness watch SIGNATURE TIMEOUT_MS
//       waits until the screen shows the signature; prints the wall clock
//       (ns since the epoch) of that moment
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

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

// Once the page and its pictures are in, the picture of the first element
// matching selector.
int Probe(QWebEnginePage* page, QWidget* view, const char* selector, const char* signaturePath) {
  QWidget* window = view->window();
  if (!WaitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 30000)) return 1;
  if (!WaitUntil(
          [&] {
            return Js(page, QStringLiteral("document.readyState == 'complete' && "
                                           "Array.from(document.images).every(i => i.complete)"))
                .toBool();
          },
          30000))
    return 1;
  Pause(1500);
  const QVariantList r =
      Js(page, QStringLiteral("(function(){var r=document.querySelector(\"%1\").getBoundingClientRect();"
                              "return [r.left, r.top, r.width, r.height];})()")
                   .arg(QLatin1String(selector)))
          .toList();
  if (r.size() != 4) return 1;
  const QPoint at = view->mapToGlobal(QPoint(int(r[0].toDouble()), int(r[1].toDouble())));
  ScreenWatch watch;
  Signature s{{at.x(), at.y(), std::min(int(r[2].toDouble()), 500), std::min(int(r[3].toDouble()), 60)}, {}};
  s.pixels = watch.Grab(s.rect);
  return s.rect.empty() || !s.Save(signaturePath) ? 1 : 0;
}

int Watch(const char* signaturePath, int timeoutMs) {
  const std::optional<Signature> want = Signature::Load(signaturePath);
  if (!want) return 1;
  ScreenWatch watch;
  watch.Arm(*want);
  const auto until = ScreenWatch::Steady::now() + std::chrono::milliseconds(timeoutMs);
  while (!watch.Seen() && ScreenWatch::Steady::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!watch.Seen()) return 1;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(watch.SeenAtWall().time_since_epoch());
  std::printf("%lld\n", static_cast<long long>(ns.count()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "watch" && argc == 4) return Watch(argv[2], std::atoi(argv[3]));
  const bool probeViewer = mode == "probe-viewer" && argc == 5;
  const bool probeBare = mode == "probe-bare" && argc == 5;
  if (!probeViewer && !probeBare) {
    std::fprintf(stderr, "usage: %s probe-viewer BOOK SIGNATURE SELECTOR | probe-bare FILE SIGNATURE SELECTOR |"
                         " watch SIGNATURE TIMEOUT_MS\n", argv[0]);
    return 64;
  }
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  if (probeViewer) {
    // As the reader's main() does.
    vlx::viewer::RegisterSchemes();
    vlx::Payload::UseForSelf(argv[2]);
  }
  QApplication app(argc, argv);
  if (probeViewer) {
    // A stored name (the text shown for none) keeps the name window from asking.
    UserRegistry().WriteString(vlx::kNameGroup, vlx::kNameKey, vlx::NoNameText());
    Form1 = new TForm1;
    memoForm = new TmemoForm;
    Form3 = new TForm3;
    Form4 = new TForm4;
    multform = new Tmultform;
    Form1->show();
    const int rc = Probe(Form1->page(), Form1->ui.wb, argv[4], argv[3]);
    Form1->close();
    delete Form1;
    return rc;
  }
  // Full screen and frameless, as cold_start_bare shows it.
  QWebEngineView view;
  view.setWindowFlag(Qt::FramelessWindowHint, true);
  view.setGeometry(QGuiApplication::primaryScreen()->geometry());
  view.show();
  view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])));
  return Probe(view.page(), &view, argv[4], argv[3]);
}
