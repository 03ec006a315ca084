#include "run/Lifecycle.h"

#include <csignal>
#include <future>
#include <system_error>

#include "run/Globals.h"
#include "run/RunFolder.h"
#include "run/StartUp.h"

namespace vlx::run {

namespace {
std::unique_ptr<Run>& TheRun() {
  static std::unique_ptr<Run> run;
  return run;
}
bool g_runEnded = false;
std::future<StartUpResult> g_startUp;
volatile std::sig_atomic_t g_terminationRequested = 0;

}  // namespace

bool BeginStartUp() {
  if (g_startUp.valid()) return false;  // begun and not yet waited for
  TheRun() = std::make_unique<Run>(Book(), UserRegistry(), DataDirectory());
  // The sequence works on disk and in the book settings, which nothing else
  // touches until FinishStartUp has waited for it: it runs while the main
  // window and the web engine come up.
  Run* run = TheRun().get();
  try {
    g_startUp = std::async(std::launch::async, [run] { return run->StartUp(); });
  } catch (const std::system_error&) {
    std::promise<StartUpResult> done;
    done.set_value(run->StartUp());
    g_startUp = done.get_future();
  }
  return true;
}

StartUpResult FinishStartUp() { return g_startUp.get(); }

void CleanUp() {
  if (TheRun()) TheRun()->CleanUp();
}

void EndRun() { g_runEnded = true; }
bool RunEnded() { return g_runEnded; }

void NoteTerminationRequested() noexcept { g_terminationRequested = 1; }
bool TerminationRequested() { return g_terminationRequested != 0; }

const CardTexts& Card() {
  static const CardTexts none;
  return TheRun() ? TheRun()->Card() : none;
}

}  // namespace vlx::run
