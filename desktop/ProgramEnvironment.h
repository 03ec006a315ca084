#pragma once
// The environment of the programs the reader starts (the desktop's default
// programs, xdg-mime, the book started anew): the one the book was started
// with. A standalone book's launcher sets variables for the reader alone
// (the runtime's GStreamer plugins, the Qt platform, the book's file, its
// start pipe) and records what they were (LauncherVariables.h); those are
// put back, and the record goes.
#include <string>
#include <vector>

namespace vlx {

// From the reader's environment ("NAME=value" entries), the programs' one:
// every variable the launcher names as set is removed, or given back the
// value it had; the launcher's record itself is left out. Without a record
// (a thin book), the environment as it is.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& readers);

}  // namespace vlx
