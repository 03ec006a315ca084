#pragma once
// Which addresses from a book (PartnerLink, BrandLink, mail links of a page)
// may be handed to the desktop: web and mail addresses only. Anything else
// (a file, a program, a scheme of some other handler) is dropped silently,
// as a failing shell would.
#include <string>
#include <string_view>

namespace vlx {

// True for http://..., https://... and mailto:... (scheme in any letter case)
// with something after the prefix.
bool IsWebOrMailAddress(std::string_view address);

// The address a book's web-site text opens: an http or https address as it
// is; a text beginning with "www." (any letter case) as an http address; ""
// (nothing to open) for anything else.
std::string WebSiteAddress(std::string_view site);

// The address the web-site button gives the page view: a link beginning
// with "www." (any letter case) as an http address, any other as it is (the
// view's navigation rules then decide what it is).
std::string BrowserLinkAddress(std::string_view link);

// The address a book's e-mail text opens: "mailto:" and the text, which
// stays the address part: "?" and "#" are percent-encoded, so the text
// cannot add headers or attachments to the message. An empty text gives
// "mailto:" alone, a new message without an address.
std::string MailAddress(std::string_view email);

}  // namespace vlx
