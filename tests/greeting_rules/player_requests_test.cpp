/*
 * Checks the rule that says which requests the player's page may make, and the functions that sort
 * a path and take a name out of it. The first test runs a table of scheme, host, path and kind
 * through PlayerMayRequest; the second gives PlayerResourceAt, PlayerFileName and ReportName bare
 * paths. Everything is called with plain values, so no window or browser is needed.
 */
#include <gtest/gtest.h>

#include <string>

#include "greeting/PlayerRequests.h"

namespace vlx::greeting {
namespace {

using Kind = PlayerRequestKind;

// The verdict rests on all four values together: /report/error passes as Xhr but is refused as
// Page, Frame, Other and Script, and /host.html passes as Page but not from another host. Letter
// case counts too, as VLXPLAYER and /HOST.html are both refused.
TEST(PlayerRequests, ThePageLoadsOnlyItsOwnFilesAsItAsksForThem) {
  const struct {
    const char* scheme;
    const char* host;
    const char* path;
    Kind kind;
    bool allowed;
  } kCases[] = {
      // What the page loads.
      {"vlxplayer", "greeting", "/host.html", Kind::Page, true},
      {"vlxplayer", "greeting", "/ruffle/ruffle.js", Kind::Script, true},
      {"vlxplayer", "greeting", "/ruffle/core.ruffle.c80159b526e567babaf5.js", Kind::Script, true},
      {"vlxplayer", "greeting", "/ruffle/826bb0938097485a2c9d.wasm", Kind::Xhr, true},
      {"vlxplayer", "greeting", "/movie/Videopr.swf", Kind::Xhr, true},
      {"vlxplayer", "greeting", "/report/ready", Kind::Xhr, true},
      {"vlxplayer", "greeting", "/report/error", Kind::Xhr, true},
      // Its own files, asked for another way: a frame, a new page, an image.
      {"vlxplayer", "greeting", "/host.html", Kind::Xhr, false},
      {"vlxplayer", "greeting", "/host.html", Kind::Frame, false},
      {"vlxplayer", "greeting", "/report/error", Kind::Page, false},
      {"vlxplayer", "greeting", "/report/error", Kind::Frame, false},
      {"vlxplayer", "greeting", "/report/error", Kind::Other, false},
      {"vlxplayer", "greeting", "/report/error", Kind::Script, false},
      {"vlxplayer", "greeting", "/movie/Videopr.swf", Kind::Page, false},
      {"vlxplayer", "greeting", "/movie/Videopr.swf", Kind::Other, false},
      {"vlxplayer", "greeting", "/ruffle/ruffle.js", Kind::Frame, false},
      {"vlxplayer", "greeting", "/ruffle/ruffle.js", Kind::Other, false},
      // Nothing else of the scheme.
      {"vlxplayer", "greeting", "/", Kind::Page, false},
      {"vlxplayer", "greeting", "/movie/other.swf", Kind::Xhr, false},
      {"vlxplayer", "greeting", "/movie/Videopr.swf/x", Kind::Xhr, false},
      {"vlxplayer", "greeting", "/ruffle/", Kind::Script, false},
      {"vlxplayer", "greeting", "/ruffle/sub/ruffle.js", Kind::Script, false},
      {"vlxplayer", "greeting", "/ruffle/..", Kind::Script, false},
      {"vlxplayer", "greeting", "/ruffle/.hidden", Kind::Script, false},
      {"vlxplayer", "greeting", "/ruffle/a\\b.js", Kind::Script, false},
      {"vlxplayer", "greeting", "/report/", Kind::Xhr, false},
      {"vlxplayer", "greeting", "/report/a/b", Kind::Xhr, false},
      {"vlxplayer", "greeting", "/HOST.html", Kind::Page, false},
      {"vlxplayer", "other", "/host.html", Kind::Page, false},
      {"vlxplayer", "", "/host.html", Kind::Page, false},
      // The web, files, data: and blob: addresses, other schemes.
      {"http", "127.0.0.1", "/movie/Videopr.swf", Kind::Xhr, false},
      {"https", "greeting", "/host.html", Kind::Page, false},
      {"ws", "127.0.0.1", "/", Kind::Other, false},
      {"file", "", "/etc/passwd", Kind::Xhr, false},
      {"data", "", "text/html,x", Kind::Frame, false},
      {"blob", "", "vlxplayer://greeting/1234", Kind::Xhr, false},
      {"javascript", "", "alert(1)", Kind::Page, false},
      {"ssh", "127.0.0.1", "/", Kind::Page, false},
      {"res", "greeting", "/host.html", Kind::Page, false},
      {"qrc", "", "/greeting/player/host.html", Kind::Page, false},
      {"VLXPLAYER", "greeting", "/host.html", Kind::Page, false},
  };
  // A failed EXPECT does not end the loop, so one run shows every wrong row; the kind is printed
  // as its number.
  for (const auto& c : kCases)
    EXPECT_EQ(PlayerMayRequest(c.scheme, c.host, c.path, c.kind), c.allowed)
        << c.scheme << "://" << c.host << c.path << " as " << int(c.kind);
}

// These functions see no kind, so they tell what a path is, not whether a request for it is
// allowed.
TEST(PlayerRequests, NamesOfFilesAndReports) {
  EXPECT_EQ(PlayerResourceAt("/host.html"), PlayerResource::HostPage);
  EXPECT_EQ(PlayerResourceAt("/movie/Videopr.swf"), PlayerResource::Movie);
  EXPECT_EQ(PlayerResourceAt("/ruffle/ruffle.js"), PlayerResource::PlayerFile);
  EXPECT_EQ(PlayerResourceAt("/report/metadata"), PlayerResource::Report);
  // Without the slash and a name after it, this is no report.
  EXPECT_EQ(PlayerResourceAt("/report"), PlayerResource::None);
  EXPECT_EQ(PlayerResourceAt(""), PlayerResource::None);
  EXPECT_EQ(PlayerFileName("/ruffle/ruffle.js"), "ruffle.js");
  // The folder is part of the check: a good file name under another folder gives an empty string,
  // not the name.
  EXPECT_EQ(PlayerFileName("/report/ruffle.js"), "");
  EXPECT_EQ(ReportName("/report/frame"), "frame");
  // What follows /report/ here is ../host.html; it holds a slash, so no name comes back and the
  // path cannot lead to another folder.
  EXPECT_EQ(ReportName("/report/../host.html"), "");
  EXPECT_EQ(ReportName("/ruffle/frame"), "");
}

}  // namespace
}  // namespace vlx::greeting
