#pragma once
// Where a window goes on the screen: the place it asks for (the design's
// place, or centred) where it fits inside the screen's free area, moved
// inside it otherwise, so that no window of the reader ends off the screen
// or under a panel of the desktop, whatever the screen's size and scale.
namespace vlx {

struct PlaceRect {
  int left = 0, top = 0, width = 0, height = 0;
};

struct PlacePoint {
  int x = 0, y = 0;
  bool operator==(const PlacePoint& o) const { return x == o.x && y == o.y; }
};

// The top-left corner for a window of size (width, height) that asks for
// wanted within area: wanted where the window fits, else moved along each
// side the least that puts it inside; a window larger than the area along
// a side starts where the area starts, so its title and close button stay
// on the screen.
PlacePoint PlaceInside(PlacePoint wanted, int width, int height, const PlaceRect& area);

}  // namespace vlx
