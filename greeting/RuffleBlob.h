#pragma once
// The embedded Ruffle resource (files under :/ruffle/ once registered).
#include <cstddef>

namespace vlx::greeting {

const unsigned char* RuffleResourceData();
size_t RuffleResourceSize();
// The pinned npm version, e.g. "0.6.0".
const char* RuffleVersion();

}  // namespace vlx::greeting
