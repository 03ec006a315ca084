#pragma once
// The web engine's switches the reader adds for itself, to what the
// environment gives (QTWEBENGINE_CHROMIUM_FLAGS).
#include <string>
#include <string_view>

namespace vlx {

// The switch the engine needs to build the pages' accessibility tree, which
// a screen reader reads.
inline constexpr std::string_view kRendererAccessibilitySwitch = "--force-renderer-accessibility";

// The flags with the switch added at the end, separated by a space; as they
// are when they already hold it as a word of their own.
std::string WithEngineSwitch(std::string_view flags, std::string_view engineSwitch);

}  // namespace vlx
