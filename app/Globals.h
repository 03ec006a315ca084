#pragma once
// The run's single windows and program-wide values, set once at start-up and
// read by every window.

class TForm1;
class TmemoForm;
class TForm3;
class TForm4;
class Tmultform;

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
