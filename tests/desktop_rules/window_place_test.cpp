#include <gtest/gtest.h>

#include "desktop/WindowPlace.h"

namespace vlx {
namespace {

TEST(WindowPlace, KeepsThePlaceWhereTheWindowFitsAndMovesItInsideOtherwise) {
  // The name window (328 x 179 at 505, 456), the notes window (557 x 380)
  // and the greeting centred, on screens as Qt measures them at their
  // scale: 1366 x 768 at 1.25 is 1093 x 614 (less a 27-pixel panel at the
  // top, say), 3840 x 2160 at 2 is 1920 x 1080.
  const struct {
    const char* what;
    PlacePoint wanted;
    int width, height;
    PlaceRect area;
    PlacePoint placed;
  } cases[] = {
      {"design place, room enough", {505, 456}, 328, 179, {0, 0, 1280, 1024}, {505, 456}},
      {"design place, large scaled screen", {505, 456}, 328, 179, {0, 0, 1920, 1080}, {505, 456}},
      {"1366 x 768 at 1.25: bottom edge reached", {505, 456}, 328, 179, {0, 0, 1093, 614}, {505, 435}},
      {"under a top panel, bottom edge reached", {505, 456}, 328, 179, {0, 27, 1093, 587}, {505, 435}},
      {"exactly to the edges", {765, 435}, 328, 179, {0, 0, 1093, 614}, {765, 435}},
      {"off the right and bottom", {900, 600}, 328, 179, {0, 0, 1093, 614}, {765, 435}},
      {"above and left of a panel's area", {-40, 10}, 328, 179, {60, 27, 1033, 587}, {60, 27}},
      {"a second screen to the right", {505, 456}, 328, 179, {1280, 0, 1093, 614}, {1280, 435}},
      {"taller than the screen: top on the screen", {100, 100}, 557, 700, {0, 27, 800, 573}, {100, 27}},
      {"wider than the screen: left on the screen", {-100, 50}, 900, 300, {0, 0, 800, 600}, {0, 50}},
      {"centred on 800 x 600: as it is", {121, 110}, 557, 380, {0, 0, 800, 600}, {121, 110}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PlacePoint p = PlaceInside(c.wanted, c.width, c.height, c.area);
    EXPECT_EQ(p.x, c.placed.x);
    EXPECT_EQ(p.y, c.placed.y);
  }
}

}  // namespace
}  // namespace vlx
