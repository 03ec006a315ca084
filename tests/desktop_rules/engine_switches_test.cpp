/*
 * Runs WithEngineSwitch over a table of flag strings and compares each result with the exact
 * string expected, so spacing and order count as well as presence.
 */
#include <gtest/gtest.h>

#include <string>

#include "desktop/EngineSwitches.h"

namespace vlx {
namespace {

TEST(EngineSwitches, AddsTheSwitchOnceToWhatTheEnvironmentGives) {
  // A std::string, so that + in the rows joins text.
  const std::string s(kRendererAccessibilitySwitch);
  const struct {
    const char* what;
    std::string flags, result;
  } cases[] = {
      {"none given", "", s},
      {"others given", "--disable-gpu", "--disable-gpu " + s},
      {"others given, a space at the end", "--disable-gpu ", "--disable-gpu " + s},
      {"given already", "--disable-gpu " + s + " --x", "--disable-gpu " + s + " --x"},
      {"given already with a value", s + "=1", s + "=1"},
      {"a longer switch is another one", s + "-x", s + "-x " + s},
      {"inside a value is no switch", "--x=" + s, "--x=" + s + " " + s},
  };
  for (const auto& c : cases) {
    // All rows share one EXPECT_EQ, so a failure needs the row's words.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WithEngineSwitch(c.flags, kRendererAccessibilitySwitch), c.result);
  }
}

}  // namespace
}  // namespace vlx
