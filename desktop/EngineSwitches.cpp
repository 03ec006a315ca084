/*
 * Adds a switch to a whitespace-separated flag string unless a word there already sets it, so
 * repeated calls add it once.
 */
#include "desktop/EngineSwitches.h"

namespace vlx {

std::string WithEngineSwitch(std::string_view flags, std::string_view engineSwitch) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  for (size_t i = 0; i < flags.size();) {
    while (i < flags.size() && space(flags[i])) ++i;
    size_t end = i;
    while (end < flags.size() && !space(flags[end])) ++end;
    // "--switch" alone, or with a value ("--switch=1").
    const std::string_view word = flags.substr(i, end - i);
    // The "=" test keeps longer names apart: for "--a", the word "--a=0" counts as present
    // whatever its value, but "--ab" does not.
    if (word == engineSwitch ||
        (word.size() > engineSwitch.size() && word.substr(0, engineSwitch.size()) == engineSwitch &&
         word[engineSwitch.size()] == '='))
      return std::string(flags);
    i = end;
  }
  std::string out(flags);
  if (!out.empty() && !space(out.back())) out += ' ';
  out += engineSwitch;
  return out;
}

}  // namespace vlx
