#pragma once
#include <functional>
// The run's single windows and program-wide values, set once at start-up and
// read by every window.

class TForm1;
class TmemoForm;
class TForm3;
class TForm4;
class Tmultform;
class QString;

namespace vlx {
struct BookSettings;
class Registry;
}  // namespace vlx

extern TForm1* Form1;
extern TmemoForm* memoForm;
extern TForm3* Form3;
extern TForm4* Form4;
extern Tmultform* multform;

// The book settings of this run.
vlx::BookSettings& Book();
// Per-user state that outlives a run (QSettings).
vlx::Registry& UserRegistry();

namespace vlx::run {

// What the main window does when another window asks it to, set by the main
// window: a companion window needs no more of it than its pointer.
struct MainWindowActions {
  // A reader name was saved: the tool bar shows it and the book starts anew.
  std::function<void(TForm1&, const QString& name)> readerNameSaved;
  std::function<void(TForm1&)> close;
};
MainWindowActions& MainWindow();

}  // namespace vlx::run
