#include "viewer/Navigation.h"

#include "book/AsciiCase.h"
#include "viewer/ResAddress.h"

namespace vlx {
namespace {

constexpr std::string_view kAboutBlank = "about:blank";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A special link matches as written, alone or behind "about:blank" (a
// relative link of a written page).
bool IsLink(std::string_view url, std::string_view name) {
  return url == name || (StartsWith(url, kAboutBlank) && url.substr(kAboutBlank.size()) == name);
}

// The start page is the last segment of the start address: the program's
// path is full of "/P" on Linux, and the name was encoded like a segment.
std::string StartPageName(std::string_view url) {
  const std::size_t slash = url.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? url : url.substr(slash + 1);
  if (auto decoded = PercentDecode(segment)) return *decoded;
  return std::string(segment);
}

}  // namespace

std::string TextAfter(std::string_view marker, std::string_view text) {
  const std::size_t pos = text.find(marker);
  if (pos == std::string_view::npos) return {};
  return std::string(text.substr(pos + marker.size()));
}

NavigationDecision DecideNavigation(std::string_view urlText, bool& firstPageHandled) {
  NavigationDecision d;
  d.Url = std::string(urlText);

  // The empty document every page is written into.
  if (urlText == kAboutBlank) return d;

  // A special link runs its button and ends the handling: there is no page
  // of that name to look for.
  static constexpr struct {
    std::string_view name;
    PerformedClick click;
  } kSpecial[] = {
      {kMultLink, PerformedClick::Mult},
      {kWordLink, PerformedClick::WordBut},
      {kExcelLink, PerformedClick::ExcelBut},
      {kNoteLink, PerformedClick::MemoBut},
  };
  for (const auto& s : kSpecial) {
    if (IsLink(urlText, s.name)) {
      d.Click = s.click;
      d.Cancel = true;
      return d;
    }
  }

  // Web and mail addresses go to the browser; the page shown gets its zoom
  // once more.
  if (StartsWith(urlText, "http") || StartsWith(urlText, "mailto:")) {
    d.SetZoom = true;
    return d;
  }

  d.Url = RemoveAllIgnoreAsciiCase(urlText, "about:");
  d.Cancel = true;
  if (!firstPageHandled) {
    // Set before loading, so a missing start page does not make the next link
    // look like the start page.
    firstPageHandled = true;
    d.PageName = StartPageName(d.Url);
  } else {
    d.PageName = RemoveAllIgnoreAsciiCase(d.Url, "blank");
  }
  d.LoadPage = true;
  d.SetZoom = true;
  return d;
}

}  // namespace vlx
