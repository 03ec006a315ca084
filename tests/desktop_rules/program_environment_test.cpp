/*
 * Feeds ProgramEnvironment lists of NAME=value entries and checks the list it gives back. In the
 * rows, VELLUMEX_LAUNCHER_SET names the variables to undo, split at spaces, and
 * VELLUMEX_LAUNCHER_WAS_ plus a name holds the value to put back; a listed name without such a
 * record disappears. The bookkeeping entries themselves are absent from every expected list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/ProgramEnvironment.h"

namespace vlx {
namespace {

using Env = std::vector<std::string>;

// Takes its list by value, so the caller's stays as it was. Sorting leaves duplicates in, so an
// entry given back twice still fails the comparison.
Env Sorted(Env e) {
  std::sort(e.begin(), e.end());
  return e;
}

TEST(ProgramEnvironment, GivesBackWhatTheLauncherChanged) {
  const struct {
    const char* what;
    Env reader;
    Env programs;
  } cases[] = {
      {"a thin book: as it is", {"HOME=/h", "PATH=/bin", "GST_REGISTRY_1_0=/mine"}, {"HOME=/h", "PATH=/bin", "GST_REGISTRY_1_0=/mine"}},
      {"set where there was none: gone",
       {"HOME=/h", "GST_PLUGIN_SYSTEM_PATH_1_0=/rt/lib/gstreamer-1.0", "VELLUMEX_BOOK=/b/Book",
        "VELLUMEX_LAUNCHER_SET=VELLUMEX_BOOK GST_PLUGIN_SYSTEM_PATH_1_0"},
       {"HOME=/h"}},
      {"set over a value: the value",
       {"QT_QPA_PLATFORM=xcb", "GST_REGISTRY_1_0=/rt/reg.bin", "VELLUMEX_LAUNCHER_SET=QT_QPA_PLATFORM GST_REGISTRY_1_0",
        "VELLUMEX_LAUNCHER_WAS_QT_QPA_PLATFORM=wayland", "VELLUMEX_LAUNCHER_WAS_GST_REGISTRY_1_0=/home/u/reg.bin"},
       {"QT_QPA_PLATFORM=wayland", "GST_REGISTRY_1_0=/home/u/reg.bin"}},
      {"values kept byte for byte: empty, spaces, '='",
       {"A=1", "B=2", "VELLUMEX_LAUNCHER_SET=A B", "VELLUMEX_LAUNCHER_WAS_A=", "VELLUMEX_LAUNCHER_WAS_B= x = y "},
       {"A=", "B= x = y "}},
      {"the start pipe, which the reader has taken already",
       {"HOME=/h", "VELLUMEX_LAUNCHER_SET=VELLUMEX_STARTED_FD VELLUMEX_BOOK"}, {"HOME=/h"}},
      {"a name listed twice, spaces around",
       {"X=rt", "VELLUMEX_LAUNCHER_SET=  X X  ", "VELLUMEX_LAUNCHER_WAS_X=user"}, {"X=user"}},
      {"a recorded value of a name not set: not the programs'",
       {"Y=y", "VELLUMEX_LAUNCHER_SET=", "VELLUMEX_LAUNCHER_WAS_Y=old"}, {"Y=y"}},
      {"a name that only begins like a set one stays",
       {"GST_REGISTRY_1_0_X=keep", "GST_REGISTRY_1_0=rt", "VELLUMEX_LAUNCHER_SET=GST_REGISTRY_1_0"},
       {"GST_REGISTRY_1_0_X=keep"}},
  };
  // Both sides are sorted because the order of the entries is not part of what is checked.
  for (const auto& c : cases) EXPECT_EQ(Sorted(ProgramEnvironment(c.reader)), Sorted(c.programs)) << c.what;
}

}  // namespace
}  // namespace vlx
