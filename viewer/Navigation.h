#pragma once
// What to do with a navigation the browser is about to make. The shell hands
// over the URL text as the original browser reports it (windows-1251; a
// relative link of a written page arrives as "about:blank" + target, the start
// page as the address built by ResAddress) and carries out the decision.
#include <string>
#include <string_view>

namespace vlx {

// A tool-bar button whose click handler runs as if the reader had pressed it,
// enabled or not.
enum class PerformedClick { None, Mult, WordBut, ExcelBut, MemoBut };

struct NavigationDecision {
  // Stop the browser's own navigation.
  bool Cancel = false;
  // Click to perform before anything else; a special link ends the handling
  // after it (Cancel set, nothing loaded).
  PerformedClick Click = PerformedClick::None;
  // Load, rewrite and write the page PageName (may be empty: a name that
  // names nothing fails as a missing page).
  bool LoadPage = false;
  std::string PageName;
  // The URL text with "about:" removed, as it is stored back when the
  // navigation is cancelled; the unchanged text otherwise.
  std::string Url;
  // Give the document in the view the remembered zoom: after the page has
  // been written when LoadPage is set (not when loading fails), at once for a
  // web or mail address that passes through.
  bool SetZoom = false;
};

// Decides one navigation. firstPageHandled is the viewer's FirstPageHandled:
// false means this navigation is the start page's; it is set to true before
// anything is loaded, so it stays true when the start page is missing.
// The start page is the address's last segment (the whole text when it has
// no '/'), percent-decoded; later names lose every "blank" in any case.
NavigationDecision DecideNavigation(std::string_view urlText, bool& firstPageHandled);

// The part of text after the first occurrence of marker (case-sensitive), or
// "" when marker does not occur.
std::string TextAfter(std::string_view marker, std::string_view text);

// The special link names, as a page writes them.
inline constexpr std::string_view kMultLink = "vlx_mult";
inline constexpr std::string_view kWordLink = "vlx_word";
inline constexpr std::string_view kExcelLink = "vlx_excel";
inline constexpr std::string_view kNoteLink = "vlxnote";

}  // namespace vlx
