#pragma once
// The keys of the reader, as the F1 window lists them (UTF-8).
#include <string_view>
#include <vector>

namespace vlx {

struct KeyListEntry {
  std::string_view keys;
  std::string_view action;
};

const std::vector<KeyListEntry>& ReaderKeys();

}  // namespace vlx
