#pragma once
// Which addresses from a book (PartnerLink, BrandLink, mail links of a page)
// may be handed to the desktop: web and mail addresses only. Anything else
// (a file, a program, a scheme of some other handler) is dropped silently,
// as a failing shell would.
#include <string_view>

namespace vlx {

// True for http://..., https://... and mailto:... (scheme in any letter case)
// with something after the prefix.
bool IsWebOrMailAddress(std::string_view address);

}  // namespace vlx
