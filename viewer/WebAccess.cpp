#include "viewer/WebAccess.h"

#include "viewer/ResAddress.h"

namespace vlx {

LeaveDecision DecideLeaving(const LeavingNavigation& n) {
  if (n.viewerOwn && n.mainFrame) return LeaveDecision::Go;
  // The engine reports a script's navigation as a link click too: only the
  // reader's click itself counts, and a frame's is never looked into.
  const bool mayBeClick = n.mainFrame && n.kind == NavigationKind::LinkClicked;
  if (n.mail) return mayBeClick ? LeaveDecision::AfterClick : LeaveDecision::Refuse;
  if (n.fromBook) {
    if (n.afterOneThatWent && n.mainFrame && n.kind == NavigationKind::Redirect) return LeaveDecision::Go;
    return mayBeClick ? LeaveDecision::AfterClick : LeaveDecision::Refuse;
  }
  return LeaveDecision::Go;
}

bool RequestMayGo(std::string_view urlScheme, std::string_view firstPartyScheme,
                  std::string_view initiatorScheme) {
  if (urlScheme == kResScheme) return true;
  return firstPartyScheme != kResScheme && initiatorScheme != kResScheme;
}

}  // namespace vlx
