#include "app/Application.h"

#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "desktop/ErrorBox.h"
#include "run/Lifecycle.h"

namespace vlx::app {

namespace {
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  vlx::run::NoteTerminationRequested();
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Qt and the web engine take options from the arguments they are given
// (-stylesheet, -platform, --webEngineArgs --remote-debugging-port=…): the
// reader takes nothing from its command line, so they get its name alone.
// The engine's settings still come from the environment.
int& NameOnlyCount() {
  static int count = 1;
  return count;
}

char** NameOnlyVector(int argc, char** argv) {
  static char fallback[] = "vellumex-book";
  static char* vector[2] = {fallback, nullptr};
  if (argc > 0 && argv && argv[0] && argv[0][0]) vector[0] = argv[0];
  return vector;
}
}  // namespace

Application::Application(int& argc, char** argv)
    : QApplication(NameOnlyCount(), NameOnlyVector(argc, argv)) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  // Once the run ends, a window that comes up still (say, a box that the
  // code behind a closed one goes on to open) goes again at once, so no
  // modal loop outlives the run.
  if (ending_ && event->type() == QEvent::Show && receiver->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(receiver);
    if (widget->isWindow()) QMetaObject::invokeMethod(widget, &QWidget::close, Qt::QueuedConnection);
  }
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    desktop::ShowErrorBox(e);
  } catch (...) {
    desktop::ShowErrorBox(QStringLiteral("Unknown error"));
  }
  return false;
}

void Application::CloseOnTerminationSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    char byte;
    [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
    EndRun();
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

void Application::EndWithMainWindow(QWidget* mainWindow) {
  mainWindow_ = mainWindow;
  setQuitOnLastWindowClosed(false);
  mainWindow->installEventFilter(this);
}

bool Application::eventFilter(QObject* watched, QEvent* event) {
  // The main window's close handler runs once this returns; every event
  // loop, the nested ones of modal windows too, ends after it.
  if (watched == mainWindow_ && event->type() == QEvent::Close) exit(0);
  return QApplication::eventFilter(watched, event);
}

void Application::EndRun() {
  ending_ = true;
  // Modal dialogs first, then the main window, whose close handler cleans
  // up. A modal box of the show sequence runs before the event loop; its
  // loop ends with the box, and main then starts no event loop.
  closeAllWindows();
  quit();
}

}  // namespace vlx::app
