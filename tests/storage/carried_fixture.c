/* A library a test carries as bytes. It needs libbz2, which the program
   that opens it does not link: its needs are found as the program's are. */
#include <bzlib.h>

const char* vlx_carried_version(void) { return BZ2_bzlibVersion(); }
