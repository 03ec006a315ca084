// The reader's peer at a cold start: a bare web view, a program that needs
// Qt WebEngine and nothing else, showing a page from files full screen and
// frameless, as the reader's window is. The engine's flags come from the
// same environment; the sandbox goes only as root, as the reader's does.
//   cold_start_bare FILE
#include <QApplication>
#include <QScreen>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 64;
  }
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  QApplication app(argc, argv);
  QWebEngineView view;
  view.setWindowFlag(Qt::FramelessWindowHint, true);
  view.setGeometry(QGuiApplication::primaryScreen()->geometry());
  view.show();
  view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
  return app.exec();
}
