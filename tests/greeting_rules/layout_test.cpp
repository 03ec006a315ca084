/*
 * Checks the rules that turn a greeting's kind word into a stream name, a message and a window
 * layout. KindOf maps the text to a GreetingKind, which the other rules take as input; the layout
 * cases go through KindOf as well, so a word in the wrong letter case ends in the unchanged
 * design. Expected places are fixed numbers, compared control by control.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "book/cp1251.h"
#include "greeting/GreetingRules.h"

namespace vlx::greeting {
namespace {

TEST(GreetingKind, OnlyTheExactWordsNameAKind) {
  const struct {
    const char* text;
    GreetingKind kind;
  } kCases[] = {
      {"Video", GreetingKind::Video}, {"Audio", GreetingKind::Audio}, {"video", GreetingKind::None},
      {"VIDEO", GreetingKind::None},  {"audio", GreetingKind::None},  {"AUDIO", GreetingKind::None},
      {"aUdIo", GreetingKind::None},  {"Video ", GreetingKind::None}, {"", GreetingKind::None},
      {"Flash", GreetingKind::None},
  };
  // The quotes make the trailing space and the empty text visible in a failure.
  for (const auto& c : kCases) EXPECT_EQ(KindOf(c.text), c.kind) << '"' << c.text << '"';
}

// The messages are cp1251, so they are converted before they meet the UTF-8 literals here. No kind
// gives empty texts, not an error.
TEST(GreetingKind, StreamsAndMessagesOfEachKind) {
  EXPECT_EQ(GreetingFileName(GreetingKind::Video), "Videopr.swf");
  EXPECT_EQ(GreetingFileName(GreetingKind::Audio), "Audiopr.mp3");
  EXPECT_EQ(GreetingFileName(GreetingKind::None), "");
  EXPECT_EQ(Cp1251ToUtf8(MissingGreetingText(GreetingKind::Video)), "Не найдено видео-приветствие");
  EXPECT_EQ(Cp1251ToUtf8(MissingGreetingText(GreetingKind::Audio)), "Не найдено аудио-приветствие");
  EXPECT_EQ(MissingGreetingText(GreetingKind::None), "");
}

struct Place {
  const char* name;
  // left and top count from the parent: in the Video row the close button at 791 starts 35 pixels
  // before the right edge of its 826-wide panel.
  int left, top, width, height;
  bool visible;
};

struct LayoutCase {
  const char* kind;
  // Panel1 plus the 2-pixel frame on both sides: 826 + 4 = 830 and 726 + 4 = 730 for Video.
  int width, height;  // the window, frame included
  std::vector<Place> places;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << '"' << c.kind << '"'; }

// Worked out by hand from the show sequence: the window's size, Panel1
// inside the 2-pixel frame, and every control inside its panel.
const LayoutCase kLayouts[] = {
    {"Video", 830, 730,
     {{"Panel1", 2, 2, 826, 726, true},
      {"Panel2", 0, 0, 826, 35, true},
      {"closebut", 791, 1, 33, 33, true},
      {"Flash1", 15, 45, 800, 600, true},
      {"trbar", 10, 660, 800, 27, true},
      {"playbut", 10, 690, 25, 25, true},
      {"pausebut", 41, 690, 25, 25, true},
      {"stopbut", 72, 690, 25, 25, true},
      {"micrim", 24, 40, 113, 113, false}}},
    {"Audio", 435, 280,
     {{"Panel1", 2, 2, 431, 276, true},
      {"Panel2", 0, 0, 431, 35, true},
      {"closebut", 396, 1, 33, 33, true},
      {"Flash1", 367, 0, 138, 80, false},
      {"trbar", 47, 163, 330, 27, true},
      {"playbut", 47, 193, 25, 25, true},
      {"pausebut", 78, 193, 25, 25, true},
      {"stopbut", 109, 193, 25, 25, true},
      {"micrim", 24, 40, 113, 113, true}}},
    // Any other kind (letter case counts) keeps the 423 x 245 design.
    {"audio", 427, 249,
     {{"Panel1", 2, 2, 423, 245, true},
      {"Panel2", 0, 0, 423, 35, true},
      {"closebut", 384, 1, 33, 33, true},
      {"Flash1", 367, 0, 138, 80, false},
      {"trbar", 47, 164, 330, 27, false},
      {"playbut", 56, 204, 25, 25, false},
      {"pausebut", 98, 204, 25, 25, false},
      {"stopbut", 138, 204, 25, 25, false},
      {"micrim", 24, 40, 113, 113, false}}},
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, EveryControlSitsWhereTheShowSequencePutsIt) {
  const LayoutCase& c = GetParam();
  const GreetingLayout l = LayoutFor(KindOf(c.kind));
  EXPECT_EQ(l.width, c.width);
  EXPECT_EQ(l.height, c.height);
  // With equal counts, and every listed name found below, the layout can hold no unlisted control,
  // as the names within a row differ.
  ASSERT_EQ(l.controls.size(), c.places.size());
  for (const Place& p : c.places) {
    const ControlPlace* got = l.Find(p.name);
    ASSERT_NE(got, nullptr) << p.name;
    // The parentheses around Rect keep the macro from splitting its braces at the commas.
    EXPECT_EQ(got->rect, (Rect{p.left, p.top, p.width, p.height})) << p.name << " at " << got->rect.left << ","
                                                                   << got->rect.top << " " << got->rect.width
                                                                   << "x" << got->rect.height;
    EXPECT_EQ(got->visible, p.visible) << p.name;
  }
}

// The kind word doubles as the end of the test's name, so each row needs its own non-empty word;
// Audio and audio differ by case alone.
INSTANTIATE_TEST_SUITE_P(Kinds, Layouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.kind); });

TEST(Layouts, TheDesignIsTheLayoutOfNoKind) {
  const GreetingLayout design = DesignLayout();
  const GreetingLayout none = LayoutFor(GreetingKind::None);
  EXPECT_EQ(design.width - 2 * kBorderWidth, 423);
  EXPECT_EQ(design.height - 2 * kBorderWidth, 245);
  ASSERT_EQ(design.controls.size(), none.controls.size());
  // Compared by index, so the order of the controls has to agree too, not just the set of names.
  for (size_t i = 0; i < design.controls.size(); ++i) {
    EXPECT_EQ(design.controls[i].name, none.controls[i].name);
    EXPECT_EQ(design.controls[i].rect, none.controls[i].rect);
    EXPECT_EQ(design.controls[i].visible, none.controls[i].visible);
  }
  EXPECT_EQ(design.Find("nothing"), nullptr);
}

}  // namespace
}  // namespace vlx::greeting
