#include <gtest/gtest.h>

#include "viewer/WebAccess.h"

namespace vlx {
namespace {

using K = NavigationKind;
using D = LeaveDecision;

TEST(DecideLeaving, BookPagesReachTheWebOnlyByAClickAndMailOnlyFromOne) {
  const struct {
    const char* what;
    LeavingNavigation n;  // fromBook, mainFrame, mail, viewerOwn, afterOneThatWent, kind
    D decision;
  } kCases[] = {
      {"book: a link clicked (or a script's navigation)", {true, true, false, false, false, K::LinkClicked}, D::AfterClick},
      {"book: a script's navigation while the page loads", {true, true, false, false, false, K::Redirect}, D::Refuse},
      {"book: a form sent", {true, true, false, false, false, K::FormSubmitted}, D::Refuse},
      {"book: typed", {true, true, false, false, false, K::Typed}, D::Refuse},
      {"book: other", {true, true, false, false, false, K::Other}, D::Refuse},
      {"book: reload", {true, true, false, false, false, K::Reload}, D::Refuse},
      {"book: a frame", {true, false, false, false, false, K::Other}, D::Refuse},
      {"book: a link clicked in a frame", {true, false, false, false, false, K::LinkClicked}, D::Refuse},
      {"book: the viewer's own (the web-site button, a click checked)", {true, true, false, true, false, K::Typed}, D::Go},
      // The web site's server redirects what the viewer let go; the page
      // shown is still the book's.
      {"book: a redirect after a load that went", {true, true, false, false, true, K::Redirect}, D::Go},
      {"book: a redirect while nothing went", {true, true, false, false, false, K::Redirect}, D::Refuse},
      {"book: a link click after a load that went", {true, true, false, false, true, K::LinkClicked}, D::AfterClick},
      {"book: a frame after a load that went", {true, false, false, false, true, K::Redirect}, D::Refuse},
      {"book: a redirect to mail after a load that went", {true, true, true, false, true, K::Redirect}, D::Refuse},
      {"book: mail clicked", {true, true, true, false, false, K::LinkClicked}, D::AfterClick},
      {"book: mail by script while loading", {true, true, true, false, false, K::Redirect}, D::Refuse},
      {"book: mail in a frame", {true, false, true, false, false, K::Other}, D::Refuse},
      {"web: its own link", {false, true, false, false, false, K::LinkClicked}, D::Go},
      {"web: its redirect", {false, true, false, false, false, K::Redirect}, D::Go},
      {"web: its form", {false, true, false, false, false, K::FormSubmitted}, D::Go},
      {"web: its frame", {false, false, false, false, false, K::Other}, D::Go},
      {"web: back", {false, true, false, false, false, K::BackForward}, D::Go},
      {"web: mail clicked", {false, true, true, false, false, K::LinkClicked}, D::AfterClick},
      {"web: mail by script while loading", {false, true, true, false, false, K::Redirect}, D::Refuse},
      {"web: mail in a frame", {false, false, true, false, false, K::LinkClicked}, D::Refuse},
      {"web: mail the viewer opens", {false, true, true, true, false, K::Typed}, D::Go},
  };
  for (const auto& c : kCases) EXPECT_EQ(DecideLeaving(c.n), c.decision) << c.what;
}

TEST(RequestMayGo, BookPagesLoadOnlyTheBook) {
  const struct {
    const char* url;
    const char* firstParty;
    const char* initiator;
    bool goes;
  } kCases[] = {
      // A book page's own pictures and pages, and the viewer's loads.
      {"res", "res", "res", true},
      {"res", "res", "", true},
      // A book page's picture, script, frame, fetch, socket to the web.
      {"http", "res", "res", false},
      {"https", "res", "res", false},
      {"ws", "res", "res", false},
      // A frame of a book page (its own origin, the book's first party).
      {"http", "res", "null", false},
      {"http", "res", "", false},
      // A book page's navigation the view let through would still not go.
      {"http", "http", "res", false},
      // The viewer's load of the web site, and the site's own requests.
      {"http", "http", "", true},
      {"https", "http", "http", true},
      {"http", "https", "https", true},
      // A web page asking for the book is the scheme's business.
      {"res", "http", "http", true},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(RequestMayGo(c.url, c.firstParty, c.initiator), c.goes)
        << c.url << " first party " << c.firstParty << " initiator " << c.initiator;
}

}  // namespace
}  // namespace vlx
