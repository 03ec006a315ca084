#pragma once
// Start-up and clean-up of a run, called from the main window's creation and
// close handlers.

class TForm1;

namespace vlx::app {

// Starts the start-up sequence on a thread of its own, so that it runs while
// the main window and the web engine come up; FormCreate waits for it.
void BeginStartUp();

// The start-up sequence (begun here unless BeginStartUp began it), waited
// for. On return the book settings are filled as far as start-up got;
// RunEnded() tells whether the run must end before the event loop starts.
void FormCreate(TForm1& form);

// The clean-up: stops the greeting, removes everything unpacked for this run.
void FormClose(TForm1& form);

// True when start-up ended the run (no settings, or a failure).
bool RunEnded();

struct CardTexts;
// The author card's copies of the site and mail address, set at start-up.
const CardTexts& Card();

}  // namespace vlx::app
