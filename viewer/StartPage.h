#pragma once
// The page a book opens at, kept per book in the per-user store.
#include <string>

namespace vlx {

class Registry;

inline constexpr const char* kStartKey = "Start";
inline constexpr const char* kDefaultStartPage = "P1";
// How long the main window's first paint waits for the start page: the
// window and its page then come up together. A page slower than this shows
// as it comes, in a window already painted.
inline constexpr int kStartPageWaitMs = 250;

// Reads Start of the book's group; when it is missing or empty, writes "P1"
// there and returns "P1". bookIdGroup is the book identifier as the store
// names its group.
std::string StartPageStep(Registry& registry, const std::string& bookIdGroup);

}  // namespace vlx
