// The pinned Ruffle files as one compressed binary resource (rcc --binary),
// embedded in the executable as it is: a big resource compiles in no time
// this way, and the reader carries its Flash player wherever it is copied.
#include "greeting/RuffleBlob.h"

__asm__(".section .rodata.vlx_ruffle,\"a\",@progbits\n"
        ".balign 16\n"
        "vlx_ruffle_rcc_begin:\n"
        ".incbin \"" VLX_RUFFLE_RCC "\"\n"
        ".previous\n");

extern "C" const unsigned char vlx_ruffle_rcc_begin[] __asm__("vlx_ruffle_rcc_begin");

namespace vlx::greeting {

const unsigned char* RuffleResourceData() { return vlx_ruffle_rcc_begin; }

}  // namespace vlx::greeting
