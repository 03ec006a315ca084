/*
 * Decides whether a request is allowed by first sorting its path into a resource and then matching
 * the request's kind against that resource. An empty name doubles as the answer that a path does
 * not fit, so the name functions serve both as tests and as getters.
 */
#include "greeting/PlayerRequests.h"

namespace vlx::greeting {
namespace {

// The one segment after prefix: no further folders, nothing hidden.
std::string_view NameAfter(std::string_view path, std::string_view prefix) {
  // substr cuts a path shorter than the prefix to its own length, so it simply fails to match.
  if (path.substr(0, prefix.size()) != prefix) return {};
  const std::string_view name = path.substr(prefix.size());
  // "/ruffle/a/b.js" leaves "a/b.js" and is refused for its slash; "/ruffle/" alone leaves
  // nothing.
  if (name.empty() || name.front() == '.' || name.find_first_of("/\\") != std::string_view::npos) return {};
  return name;
}

}  // namespace

std::string_view PlayerFileName(std::string_view path) { return NameAfter(path, "/ruffle/"); }
std::string_view ReportName(std::string_view path) { return NameAfter(path, "/report/"); }

PlayerResource PlayerResourceAt(std::string_view path) {
  if (path == "/host.html") return PlayerResource::HostPage;
  if (path == "/movie/Videopr.swf") return PlayerResource::Movie;
  if (!PlayerFileName(path).empty()) return PlayerResource::PlayerFile;
  if (!ReportName(path).empty()) return PlayerResource::Report;
  return PlayerResource::None;
}

bool PlayerMayRequest(std::string_view scheme, std::string_view host, std::string_view path,
                      PlayerRequestKind kind) {
  if (scheme != kPlayerScheme || host != kPlayerHost) return false;
  switch (PlayerResourceAt(path)) {
    case PlayerResource::HostPage: return kind == PlayerRequestKind::Page;
    // ruffle.js is a script element, the core a module; the page fetches
    // the WebAssembly module.
    case PlayerResource::PlayerFile: return kind == PlayerRequestKind::Script || kind == PlayerRequestKind::Xhr;
    case PlayerResource::Movie:
    case PlayerResource::Report: return kind == PlayerRequestKind::Xhr;
    // Unknown paths end in the refusal below, as do Frame and Other, which no case accepts.
    case PlayerResource::None: break;
  }
  return false;
}

}  // namespace vlx::greeting
