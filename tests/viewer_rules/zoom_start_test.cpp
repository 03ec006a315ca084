/*
 * Pins the zoom menu's values and the choice of a book's start page. A zoom value carries a kind
 * beside its number, and both the factor and the CSS text are derived from the two together. The
 * start page tests share a fixture with an in-memory registry, write to it, run the step, and read
 * it back to see what was stored.
 */
#include <gtest/gtest.h>

#include "book/Registry.h"
#include "viewer/StartPage.h"
#include "viewer/Zoom.h"

namespace vlx {
namespace {

// Currency counts in ten-thousandths, so 7500 is 0.75, while Integer holds the factor itself.
TEST(Zoom, MenuValuesKeepTheirType) {
  struct Expected {
    const char* caption;
    ZoomValue::Kind kind;
    std::int64_t value;
    double factor;
    const char* css;
  };
  const Expected expected[] = {
      {"50%", ZoomValue::Kind::Currency, 5000, 0.5, "0.5"},
      {"75%", ZoomValue::Kind::Currency, 7500, 0.75, "0.75"},
      {"100%", ZoomValue::Kind::Integer, 1, 1.0, "1"},
      {"150%", ZoomValue::Kind::Currency, 15000, 1.5, "1.5"},
      {"200%", ZoomValue::Kind::Integer, 2, 2.0, "2"},
      {"300%", ZoomValue::Kind::Integer, 3, 3.0, "3"},
  };
  // Must stop the test on a mismatch, since the loop below indexes expected by the menu's size.
  ASSERT_EQ(kZoomMenu.size(), std::size(expected));
  for (std::size_t i = 0; i < kZoomMenu.size(); ++i) {
    const auto& item = kZoomMenu[i];
    SCOPED_TRACE(expected[i].caption);
    EXPECT_EQ(item.caption, expected[i].caption);
    EXPECT_EQ(item.value.kind, expected[i].kind);
    EXPECT_EQ(item.value.value, expected[i].value);
    EXPECT_DOUBLE_EQ(item.value.Factor(), expected[i].factor);
    EXPECT_EQ(item.value.CssText(), expected[i].css);
  }
}

TEST(Zoom, StartsAtTheIntegerOne) {
  EXPECT_EQ(kInitialZoom, ZoomValue::Integer(1));
  EXPECT_DOUBLE_EQ(kInitialZoom.Factor(), 1.0);
  // Same factor, other automation type: not the same value.
  EXPECT_NE(ZoomValue::Currency(10000), ZoomValue::Integer(1));
  // The text drops trailing zeros, so 10000 gives "1" and not "1.0000".
  EXPECT_EQ(ZoomValue::Currency(10000).CssText(), "1");
  EXPECT_EQ(ZoomValue::Currency(12345).CssText(), "1.2345");
  // The whole part is 0 here, so the minus sign has to come from the value itself.
  EXPECT_EQ(ZoomValue::Currency(-5000).CssText(), "-0.5");
  EXPECT_EQ(ZoomValue::Currency(1).CssText(), "0.0001");
}

class StartPageTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so nothing stored by one is seen by the next.
  MemoryRegistry store;
};

TEST_F(StartPageTest, FirstStartWritesP1) {
  EXPECT_EQ(StartPageStep(store, "book1"), "P1");
  EXPECT_EQ(store.ReadString("book1", "Start"), "P1");
}

// An empty string counts as no start page, just like a missing value.
TEST_F(StartPageTest, EmptyValueIsWrittenAgain) {
  store.WriteString("book1", "Start", "");
  EXPECT_EQ(StartPageStep(store, "book1"), "P1");
  EXPECT_EQ(store.ReadString("book1", "Start"), "P1");
}

TEST_F(StartPageTest, StoredValueIsUsedAsItIs) {
  store.WriteString("book1", "Start", "P7");
  store.WriteString("book2", "Start", "P3");
  EXPECT_EQ(StartPageStep(store, "book1"), "P7");
  EXPECT_EQ(StartPageStep(store, "book2"), "P3");
  // The lower-case name must come back unchanged, neither corrected nor replaced by P1.
  store.WriteString("book3", "Start", "p7");
  EXPECT_EQ(StartPageStep(store, "book3"), "p7");
  EXPECT_EQ(store.ReadString("book1", "Start"), "P7");
}

// The lookup needs both the book's own section and the Start key; writing the default must leave
// the neighbouring values intact.
TEST_F(StartPageTest, OtherBooksAndKeysAreNotTheStartPage) {
  store.WriteString("other", "Start", "P9");
  store.WriteString("book1", "Memofile", "/x");
  EXPECT_EQ(StartPageStep(store, "book1"), "P1");
  EXPECT_EQ(store.ReadString("other", "Start"), "P9");
  EXPECT_EQ(store.ReadString("book1", "Memofile"), "/x");
}

}  // namespace
}  // namespace vlx
