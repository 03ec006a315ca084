#pragma once
#include <QApplication>

namespace vlx::app {

// The application object. It reads nothing from the command line. A failure the system leaves to the platform is an
// exception; it is caught at the event loop and shown in the standard error
// box, and the run goes on.
class Application : public QApplication {
  Q_OBJECT
public:
  // Qt and the web engine see the program's name alone, never the rest of
  // argv.
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // SIGTERM, SIGINT and SIGHUP close the windows the normal way, so the
  // clean-up runs, and end the run wherever it is: a signal that comes
  // before the event loop runs (during start-up, or while a modal box of the
  // show sequence is open) ends it all the same; run::TerminationRequested
  // tells that one has come.
  void CloseOnTerminationSignals();

  // The run ends when the main window closes, whatever other window of the
  // reader is still open (the greeting is shown without being modal) and
  // from inside any modal loop (a name saved in the name window).
  void EndWithMainWindow(QWidget* mainWindow);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void EndRun();
  bool ending_ = false;
  QWidget* mainWindow_ = nullptr;
};

}  // namespace vlx::app
