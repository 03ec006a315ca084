#pragma once
// Start-up and clean-up of a run, for the main window's creation and close
// handlers, and the run's end.

namespace vlx::run {

struct StartUpResult;
struct CardTexts;

// Starts the start-up sequence on a thread of its own, so that it runs while
// the main window and the web engine come up; FinishStartUp waits for it.
// False when a sequence begun before has not been waited for yet.
bool BeginStartUp();

// The start-up sequence begun by BeginStartUp, waited for. On return the
// book settings are filled as far as start-up got.
StartUpResult FinishStartUp();

// Removes everything unpacked for this run; safe to call more than once and
// after a failed start-up.
void CleanUp();

// Start-up ended the run: the event loop never starts.
void EndRun();
// True when start-up ended the run (no settings, or a failure).
bool RunEnded();

// A termination signal has come: the run ends without (or out of) its loop.
// The first is safe in a signal handler.
void NoteTerminationRequested() noexcept;
bool TerminationRequested();

// The author card's copies of the site and mail address, set at start-up.
const CardTexts& Card();

}  // namespace vlx::run
