/*
 * Checks the page's context menu and the helpers behind its commands: the fixed list of items, the
 * bookmark text, the copied selection, the zoom steps and the place where the menu opens from the
 * keyboard. Each test walks its own table of inputs and expected results, and no state passes
 * between them. The expected captions are written in UTF-8 and converted, because the program
 * holds them in windows-1251.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "book/cp1251.h"
#include "viewer/PageMenu.h"
#include "viewer/Zoom.h"

namespace vlx {
namespace {

TEST(PageMenu, ItemsInOrderWithTheirCaptionsCommandsAndZoom) {
  struct Expected {
    const char* name;
    const char* caption;  // UTF-8
    PageCommand command;
    ZoomValue zoom;
  };
  // Currency counts ten-thousandths, so 7500 is the factor 0.75, or 75%. Whole factors are given
  // as Integer, so 200% is Integer(2) and not Currency(20000).
  const Expected expected[] = {
      {"N4", "скопировать в заметки", PageCommand::CopyToNotes, {}},
      {"N6", "установить закладку на текущей странице", PageCommand::Bookmark, {}},
      {"N7", "-", PageCommand::Separator, {}},
      {"N8", "50%", PageCommand::Zoom, ZoomValue::Currency(5000)},
      {"N751", "75%", PageCommand::Zoom, ZoomValue::Currency(7500)},
      {"N1001", "100%", PageCommand::Zoom, ZoomValue::Integer(1)},
      {"N1501", "150%", PageCommand::Zoom, ZoomValue::Currency(15000)},
      {"N5", "200%", PageCommand::Zoom, ZoomValue::Integer(2)},
      {"N3001", "300%", PageCommand::Zoom, ZoomValue::Integer(3)},
  };
  const auto& items = PageMenuItems();
  // Stops the test on a different count, since the loop below uses the index for both lists.
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(items[i].name, expected[i].name);
    EXPECT_EQ(items[i].caption, Utf8ToCp1251(expected[i].caption));
    EXPECT_EQ(items[i].command, expected[i].command);
    // The other items have no zoom to expect; their empty braces only fill the field.
    if (expected[i].command == PageCommand::Zoom) EXPECT_EQ(items[i].zoom, expected[i].zoom);
  }
  EXPECT_EQ(SelectTextSuffix(), Utf8ToCp1251(", выделите текст, который Вы хотите скопировать"));
}

// Links can name a page in lower case, so "p2" is stored as "P2". An empty name stays empty, and
// "mainpage" shows that a leading letter other than p is not raised.
TEST(PageMenu, BookmarkIsThePageNameWithAnUpperCaseP) {
  const struct {
    const char* page;
    const char* start;
  } cases[] = {
      {"P1", "P1"}, {"p2", "P2"}, {"P12", "P12"}, {"p7", "P7"}, {"", ""},
      // Any other name is kept: the start page opens whatever Start names.
      {"mainpage", "mainpage"},
  };
  for (const auto& c : cases) EXPECT_EQ(BookmarkText(c.page), c.start) << c.page;
}

// Only the run of CR and LF at the very end goes: "One\r\nTwo\r\n\r" loses its last three
// characters and keeps the break inside. A space ends the run, so "word \n" keeps its space.
TEST(PageMenu, CopiedSelectionIsItsTextWithoutTheLineBreaksAtItsEnd) {
  const struct {
    const char* what;
    std::string selection, copied;
  } cases[] = {
      {"nothing selected", "", ""},
      {"words", "a few words", "a few words"},
      {"a triple-clicked paragraph", "Paragraph.\n\n", "Paragraph."},
      {"paragraphs", "One.\n\nTwo.\n\n", "One.\n\nTwo."},
      {"CR LF and a lone CR", "One\r\nTwo\r\n\r", "One\r\nTwo"},
      {"only line breaks", "\n\n", ""},
      {"spaces stay", "word \n", "word "},
      {"a break at the start stays", "\nword", "\nword"},
  };
  for (const auto& c : cases) EXPECT_EQ(CopiedSelectionText(c.selection), c.copied) << c.what;
}

// Steps are counted in levels, not in percent: three up from 50% pass 75% and 100% and end at
// 150%. A factor between levels spends its first step on reaching the neighbour, so 1.2 goes up to
// 150% or down to 100%. Steps beyond either end are dropped.
TEST(Zoom, EngineZoomStepsThroughTheSixLevels) {
  const ZoomValue z50 = ZoomValue::Currency(5000), z75 = ZoomValue::Currency(7500),
                  z100 = ZoomValue::Integer(1), z150 = ZoomValue::Currency(15000),
                  z200 = ZoomValue::Integer(2), z300 = ZoomValue::Integer(3);
  const struct {
    ZoomValue from;
    int steps;
    ZoomValue to;
  } cases[] = {
      {z100, 1, z150},  {z150, 1, z200},  {z200, 1, z300}, {z300, 1, z300},  // stops at the top
      {z100, -1, z75},  {z75, -1, z50},   {z50, -1, z50},                    // and at the bottom
      {z50, 3, z150},   {z300, -10, z50}, {z150, 0, z150},
      // The same factor in another type is that level.
      {ZoomValue::Currency(10000), 1, z150}, {ZoomValue::Currency(20000), -1, z150},
      // Between two levels: the next one in the direction.
      {ZoomValue::Currency(12000), 1, z150}, {ZoomValue::Currency(12000), -1, z100},
      {ZoomValue::Currency(1000), 1, z50},   {ZoomValue::Integer(9), -1, z300},
  };
  for (const auto& c : cases) {
    const ZoomValue got = StepZoom(c.from, c.steps);
    EXPECT_EQ(got, c.to) << c.from.CssText() << " by " << c.steps << " gave " << got.CssText();
  }
}

// The point is the rectangle's lower left corner with fractions cut: 120.7 gives 120, and 40.2 +
// 18.5 = 58.7 gives 58. A bottom of 580 + 20 = 600 is pulled back to 599, the last row of the
// view. A rectangle wholly outside the view gives the centre.
TEST(PageMenu, KeyboardMenuOpensBelowTheRectangleOrAtTheCentre) {
  // Converting an infinity or a NaN to int is undefined in C++, so such rectangles must fall back
  // to the centre before any conversion.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::optional<PageRect> rect;
    int x, y;
  } cases[] = {
      {"nothing", std::nullopt, 400, 300},
      {"a word", PageRect{120.7, 40.2, 50, 18.5}, 120, 58},
      {"at the bottom edge", PageRect{10, 580, 30, 20}, 10, 599},
      {"scrolled above", PageRect{10, -300, 30, 20}, 400, 300},
      {"scrolled below", PageRect{10, 700, 30, 20}, 400, 300},
      {"left of the view", PageRect{-50, 10, 30, 20}, 400, 300},
      {"right of the view", PageRect{800, 10, 30, 20}, 400, 300},
      {"infinite", PageRect{inf, 10, 1, 1}, 400, 300},
      {"not a number", PageRect{10, nan, 1, 1}, 400, 300},
  };
  for (const auto& c : cases) {
    const ViewPoint p = KeyboardMenuPoint(c.rect, 800, 600);
    EXPECT_EQ(p.x, c.x) << c.name;
    EXPECT_EQ(p.y, c.y) << c.name;
  }
  // A view without size has no last row or column; the result must be 0 and not the -1 that size
  // minus one would give.
  const ViewPoint empty = KeyboardMenuPoint(PageRect{0, 0, 1, 1}, 0, 0);
  EXPECT_EQ(empty.x, 0);
  EXPECT_EQ(empty.y, 0);
}

}  // namespace
}  // namespace vlx
