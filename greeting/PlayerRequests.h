#pragma once
// What the video greeting's web view may load. Its page plays an untrusted
// movie: it loads its host page, Ruffle's files and the one movie from its
// own scheme and host, and sends its reports to the window, each only as the
// kind of request the page itself makes for it. Everything else (the web,
// files, data: frames, other schemes) is refused.
#include <string_view>

namespace vlx::greeting {

inline constexpr char kPlayerScheme[] = "vlxplayer";
inline constexpr char kPlayerHost[] = "greeting";
// The host page; everything else is relative to it.
inline constexpr char kPlayerHostUrl[] = "vlxplayer://greeting/host.html";

// What a path of the player's host names.
enum class PlayerResource {
  None,
  HostPage,    // /host.html
  PlayerFile,  // /ruffle/<name>: Ruffle's loader, its core and module
  Movie,       // /movie/Videopr.swf
  Report,      // /report/<what>
};
PlayerResource PlayerResourceAt(std::string_view path);
// The name of the report at path ("ready", "metadata", "frame", "error"),
// or of the player's file; empty when path names neither.
std::string_view ReportName(std::string_view path);
std::string_view PlayerFileName(std::string_view path);

// How the web engine says a request is made.
enum class PlayerRequestKind {
  Page,    // the top frame's navigation
  Frame,   // a frame's navigation
  Script,  // a script or a module
  Xhr,     // XMLHttpRequest; the page sends its own scheme's fetches through it
  Other,   // images, styles, media, workers, pings, sockets, anything else
};

// Whether the page may make the request: url parts as the engine parsed
// them, the path percent-decoded.
bool PlayerMayRequest(std::string_view scheme, std::string_view host, std::string_view path,
                      PlayerRequestKind kind);

}  // namespace vlx::greeting
