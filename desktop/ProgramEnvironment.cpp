/*
 * Works in two passes over the entries: the first collects the names the launcher set and the old
 * values it saved, the second copies whatever belongs to neither, and the old values are then
 * appended at the end.
 */
#include "desktop/ProgramEnvironment.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "desktop/LauncherVariables.h"

namespace vlx {

namespace {

std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& readers) {
  const std::string_view setName = VLX_LAUNCHER_SET_VARIABLE, wasPrefix = VLX_WAS_PREFIX;
  std::set<std::string, std::less<>> set;
  std::map<std::string, std::string, std::less<>> was;
  bool recorded = false;
  for (const std::string& entry : readers) {
    const std::string_view name = NameOf(entry);
    // No '=' means the name is the whole entry: there is no value to take, so the entry cannot
    // belong to the record.
    if (name.size() == entry.size()) continue;
    const std::string_view value = std::string_view(entry).substr(name.size() + 1);
    if (name == setName) {
      recorded = true;
      // "A B" gives end 1, then 3, and stops at 4; an empty list or doubled spaces add no name.
      for (size_t at = 0; at <= value.size();) {
        const size_t end = std::min(value.find(' ', at), value.size());
        if (end > at) set.emplace(value.substr(at, end - at));
        at = end + 1;
      }
    } else if (StartsWith(name, wasPrefix) && name.size() > wasPrefix.size()) {
      was.emplace(name.substr(wasPrefix.size()), value);
    }
  }
  // An empty list still counts as a record, so saved values are then dropped too.
  if (!recorded) return readers;
  std::vector<std::string> programs;
  for (const std::string& entry : readers) {
    const std::string_view name = NameOf(entry);
    if (name == setName || StartsWith(name, wasPrefix) || set.count(name) > 0) continue;
    programs.push_back(entry);
  }
  for (const std::string& name : set) {
    const auto before = was.find(name);
    if (before != was.end()) programs.push_back(name + "=" + before->second);
  }
  return programs;
}

}  // namespace vlx
