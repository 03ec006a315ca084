/*
 * Checks how an address opened in the viewer becomes a decision: pass it on, cancel it and load a
 * named page, or cancel it and report a click. A table runs DecideNavigation on one address at a
 * time and compares the decision's fields and the caller's flag, which the call can set. A second
 * test carries one flag through several calls, since the same address means different things
 * before and after the start page is taken. TextAfter is checked alone. The last test joins the
 * whole path, from a stored Start value through the encoded address to the page name.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "viewer/Navigation.h"

namespace vlx {
namespace {

// Turns the click into text, so that a failed comparison prints a word instead of a number. Values
// without a case all give "?" and would compare equal to each other, so a new enumerator needs its
// own case here.
const char* ClickName(PerformedClick c) {
  switch (c) {
    case PerformedClick::None: return "none";
    case PerformedClick::Mult: return "mult";
    case PerformedClick::WordBut: return "wordbut";
    case PerformedClick::ExcelBut: return "excelbut";
    case PerformedClick::MemoBut: return "memobut";
  }
  return "?";
}

struct NavCase {
  // Becomes the test's name once other characters are turned into underscores, so it must stay
  // unique after that change.
  const char* what;
  const char* url;
  bool firstHandled;  // FirstPageHandled before
  bool cancel;
  PerformedClick click;
  bool load;
  const char* page;  // when load
  // The expected Url of the decision, which can differ from the input: "xABOUT:p7" comes back as
  // "xp7", while special links and passed addresses come back unchanged.
  const char* urlAfter;
  bool zoom;
  bool firstAfter;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of NavCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const NavCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

constexpr PerformedClick kNone = PerformedClick::None;

// With the flag set, a page name is what remains after "about:" and then each "blank" is taken
// out. For "about:blankbblanklank" the Url is "blankbblanklank"; removing the two matches leaves
// "b" and "lank", and the "blank" they form together is kept. With the flag clear, the name is the
// decoded last segment instead, so "P%2312" gives "P#12" and "Pblank" stays whole.
const NavCase kNavCases[] = {
    // The empty document passes untouched, without a zoom, and does not use
    // up the start page.
    {"blank exact", "about:blank", true, false, kNone, false, "", "about:blank", false, true},
    {"blank exact before start", "about:blank", false, false, kNone, false, "", "about:blank", false, false},
    // Other letter case or anything behind it: cancelled, a page name.
    {"blank capitals", "ABOUT:BLANK", true, true, kNone, true, "", "BLANK", true, true},
    {"blank mixed case", "About:Blank", true, true, kNone, true, "", "Blank", true, true},
    {"blank plus link", "about:blankp5", true, true, kNone, true, "p5", "blankp5", true, true},
    {"blank plus slash", "about:blank/", true, true, kNone, true, "/", "blank/", true, true},
    // "blank" in any case anywhere in a name goes.
    {"blank inside name", "about:blankp5blank", true, true, kNone, true, "p5", "blankp5blank", true, true},
    {"BLANK inside name", "about:blankp5BLANK", true, true, kNone, true, "p5", "blankp5BLANK", true, true},
    {"BlAnK before name", "about:blankBlAnKp5", true, true, kNone, true, "p5", "blankBlAnKp5", true, true},
    {"removal not rescanned", "about:blankbblanklank", true, true, kNone, true, "blank", "blankbblanklank", true, true},
    {"about: removed anywhere", "xABOUT:p7", true, true, kNone, true, "xp7", "xp7", true, true},
    // Web and mail addresses pass; only these exact prefixes.
    {"https passes", "https://example.org/blank", true, false, kNone, false, "", "https://example.org/blank", true, true},
    {"http passes", "http://example.org/", true, false, kNone, false, "", "http://example.org/", true, true},
    {"http passes before start", "http://example.org/", false, false, kNone, false, "", "http://example.org/", true, false},
    {"mailto passes", "mailto:a@example.org", true, false, kNone, false, "", "mailto:a@example.org", true, true},
    {"HTTP is a name", "HTTP://example.org", true, true, kNone, true, "HTTP://example.org", "HTTP://example.org", true, true},
    {"Mailto is a name", "Mailto:a@example.org", true, true, kNone, true, "Mailto:a@example.org", "Mailto:a@example.org", true, true},
    {"http behind blank is a name", "about:blankhttp://x", true, true, kNone, true, "http://x", "blankhttp://x", true, true},
    // The start page: the last segment of the start address, flag set.
    {"start linux path with /P", "res:///home/Paul/Books/book/P12", false, true, kNone, true, "P12", "res:///home/Paul/Books/book/P12", true, true},
    {"start windows path", "res://C:\\Books\\Book.exe/P12", false, true, kNone, true, "P12", "res://C:\\Books\\Book.exe/P12", true, true},
    {"start path on drive P", "res://P:\\Books\\Book.exe/P3", false, true, kNone, true, "P3", "res://P:\\Books\\Book.exe/P3", true, true},
    {"start lower case value", "res:///home/u/book/p7", false, true, kNone, true, "p7", "res:///home/u/book/p7", true, true},
    {"start encoded name", "res:///home/u/My%20Book/P%2312", false, true, kNone, true, "P#12", "res:///home/u/My%20Book/P%2312", true, true},
    {"start about: inside path", "res:///home/u/about:me/P3", false, true, kNone, true, "P3", "res:///home/u/me/P3", true, true},
    {"start blank kept", "res:///home/blank/book/Pblank", false, true, kNone, true, "Pblank", "res:///home/blank/book/Pblank", true, true},
    {"later same page as link", "about:blankp12", true, true, kNone, true, "p12", "blankp12", true, true},
    // Special links, exact or as relative links; the handling ends after the
    // click and the flag is left alone.
    {"vlx_mult", "vlx_mult", true, true, PerformedClick::Mult, false, "", "vlx_mult", false, true},
    {"vlx_mult relative", "about:blankvlx_mult", true, true, PerformedClick::Mult, false, "", "about:blankvlx_mult", false, true},
    {"vlx_mult before start", "about:blankvlx_mult", false, true, PerformedClick::Mult, false, "", "about:blankvlx_mult", false, false},
    {"vlx_word", "vlx_word", true, true, PerformedClick::WordBut, false, "", "vlx_word", false, true},
    {"vlx_word relative", "about:blankvlx_word", true, true, PerformedClick::WordBut, false, "", "about:blankvlx_word", false, true},
    {"vlx_excel", "vlx_excel", true, true, PerformedClick::ExcelBut, false, "", "vlx_excel", false, true},
    {"vlx_excel relative", "about:blankvlx_excel", true, true, PerformedClick::ExcelBut, false, "", "about:blankvlx_excel", false, true},
    {"vlxnote", "vlxnote", true, true, PerformedClick::MemoBut, false, "", "vlxnote", false, true},
    {"vlxnote relative", "about:blankvlxnote", true, true, PerformedClick::MemoBut, false, "", "about:blankvlxnote", false, true},
    // Only the names as written.
    {"VLX_MULT is a name", "VLX_MULT", true, true, kNone, true, "VLX_MULT", "VLX_MULT", true, true},
    {"vlx_multx is a name", "about:blankvlx_multx", true, true, kNone, true, "vlx_multx", "blankvlx_multx", true, true},
    {"vlxnotes is a name", "vlxnotes", true, true, kNone, true, "vlxnotes", "vlxnotes", true, true},
    {"ABOUT:BLANK plus special", "ABOUT:BLANKvlx_word", true, true, kNone, true, "vlx_word", "BLANKvlx_word", true, true},
    {"empty url", "", true, true, kNone, true, "", "", true, true},
};

class NavigationTable : public ::testing::TestWithParam<NavCase> {};

TEST_P(NavigationTable, Decides) {
  const NavCase& c = GetParam();
  // A local copy, because DecideNavigation changes the flag through a reference and the parameter
  // is const. It is compared with firstAfter at the end.
  bool first = c.firstHandled;
  const NavigationDecision d = DecideNavigation(c.url, first);
  EXPECT_EQ(d.Cancel, c.cancel);
  EXPECT_STREQ(ClickName(d.Click), ClickName(c.click));
  EXPECT_EQ(d.LoadPage, c.load);
  // Rows that load nothing hold an empty page only as a filler, so PageName is not compared for
  // them.
  if (c.load) {
    EXPECT_EQ(d.PageName, c.page);
  }
  EXPECT_EQ(d.Url, c.urlAfter);
  EXPECT_EQ(d.SetZoom, c.zoom);
  EXPECT_EQ(first, c.firstAfter);
}

INSTANTIATE_TEST_SUITE_P(Urls, NavigationTable, ::testing::ValuesIn(kNavCases),
                         [](const ::testing::TestParamInfo<NavCase>& info) {
                           // GoogleTest accepts only ASCII letters, digits and underscores in a
                           // parameter name, so "vlx_word relative" becomes "vlx_word_relative".
                           std::string name;
                           // The cast to unsigned char is needed because isalnum is undefined for
                           // negative values other than EOF.
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// The show sequence's two navigations, then links: the start page is taken
// once, and a missing start page does not make the first link a start page.
TEST(NavigationSequence, StartPageOnceThenLinks) {
  // One flag serves all the calls below, so their order matters: each call starts from what the
  // one before left.
  bool first = false;
  // The empty document must leave the flag clear, or the start address that follows would be read
  // as a link.
  EXPECT_FALSE(DecideNavigation("about:blank", first).LoadPage);
  EXPECT_FALSE(first);
  const auto start = DecideNavigation("res:///opt/P/Pbooks/P9", first);
  EXPECT_EQ(start.PageName, "P9");
  EXPECT_TRUE(first);  // set whether or not P9 exists
  EXPECT_EQ(DecideNavigation("about:blankp2", first).PageName, "p2");
  // The address that gave "P9" above now gives itself whole: with the flag set it is not cut to
  // its last segment, and it holds no "about:" or "blank" to remove.
  EXPECT_EQ(DecideNavigation("res:///opt/P/Pbooks/P9", first).PageName, "res:///opt/P/Pbooks/P9");
}

struct TextAfterCase {
  const char* marker;
  const char* text;
  const char* expected;
};

TEST(TextAfter, FirstOccurrenceCaseSensitive) {
  const TextAfterCase cases[] = {
      {"/P", "res://C:\\Books\\Book.exe/P3", "3"},
      {"/P", "res:///home/Paul/Books/P12", "aul/Books/P12"},
      {"/P", "res://c:\\books\\book.exe/p3", ""},
      {"/P", "", ""},
      {"/P", "/P", ""},
      {"ab", "xxabyyab", "yyab"},
      {"", "abc", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextAfter(c.marker, c.text), c.expected) << c.marker << " in " << c.text;
}

}  // namespace
}  // namespace vlx

#include "book/Registry.h"
#include "viewer/ResAddress.h"
#include "viewer/StartPage.h"

namespace vlx {
namespace {

// The show sequence end to end: the stored Start value, the start address
// built from the program's path, the page the first navigation opens.
TEST(StartPageRoundTrip, StoredValueIsThePageOpened) {
  // The paths hold what could upset the address: a directory named P, a space, the URL delimiters
  // '#' and '?', a bare '%', and bytes outside ASCII.
  const char* const paths[] = {"/home/Paul/Books/P/book", "/home/u/My Book #2?/100%/book",
                               "/home/u/\xD0\x9A\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB8/book"};
  // The empty string stands for no stored value. "P#1" and the non-ASCII bytes must survive being
  // put into the address and decoded again.
  const std::string values[] = {"P7", "P12", "", "P#1", "\xCF\xE5\xF0\xE2\xE0\xFF"};
  for (const char* path : paths) {
    for (const std::string& value : values) {
      // A new store for each value, so that the empty case does not find the Start written by the
      // case before it.
      MemoryRegistry store;
      if (!value.empty()) store.WriteString("book", "Start", value);
      const std::string start = StartPageStep(store, "book");
      // A clear flag makes the address count as the start address, so the page comes from its last
      // segment.
      bool first = false;
      const auto d = DecideNavigation(ResAddress(EncodeProgramPath(path), start), first);
      EXPECT_TRUE(d.LoadPage);
      // With nothing stored the page opened must be "P1"; otherwise it must equal the stored bytes
      // exactly.
      EXPECT_EQ(d.PageName, value.empty() ? "P1" : value) << path;
    }
  }
}

}  // namespace
}  // namespace vlx
