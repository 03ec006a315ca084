#pragma once
// The embedded Ruffle resource (files under :/ruffle/ once registered).
namespace vlx::greeting {

const unsigned char* RuffleResourceData();

}  // namespace vlx::greeting
