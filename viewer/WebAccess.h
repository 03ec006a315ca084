#pragma once
// What of the page view may reach beyond the book. A book is untrusted: its
// pages are offline and load only the book's own res: resources; the web is
// reached only through a link the reader clicks (or the viewer's own loads:
// the web-site button), and a mail address leaves only from a click. A web
// page's own requests and navigations are the web's business.
#include <string_view>

namespace vlx {

// The mail scheme, which the viewer handles itself: the engine would hand
// its addresses to the desktop.
inline constexpr std::string_view kMailScheme = "mailto";

// The kinds the engine gives a navigation.
enum class NavigationKind { LinkClicked, Typed, FormSubmitted, BackForward, Reload, Redirect, Other };

// A navigation to a web or mail address that the navigation rules let pass.
struct LeavingNavigation {
  bool fromBook = false;   // the view shows a book page
  bool mainFrame = false;
  bool mail = false;       // a mailto: address; otherwise http or https
  bool viewerOwn = false;  // the viewer loads it itself (not the page)
  // It may be the server's redirect of a main-frame navigation off the book
  // that went on (the engine calls both kinds Redirect; the request filter
  // stops what a book page starts).
  bool afterOneThatWent = false;
  NavigationKind kind = NavigationKind::Other;
};

enum class LeaveDecision {
  Go,          // let it go on
  Refuse,      // turn it away, silently
  AfterClick,  // turn it away; it goes (as the viewer's own) only when the
               // reader's click on a link to that very address started it
};

LeaveDecision DecideLeaving(const LeavingNavigation& navigation);

// May the engine make a request for an address of urlScheme? Not when a
// book page makes it (its first party or its initiator is a res: page) and
// it is for anything but a res: resource: pictures, scripts, frames, fetch,
// XHR, web sockets, pings. Scheme names in lower case.
bool RequestMayGo(std::string_view urlScheme, std::string_view firstPartyScheme,
                  std::string_view initiatorScheme);

}  // namespace vlx
