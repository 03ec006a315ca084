/*
 * Fits a window into an area by clamping each axis on its own.
 */
#include "desktop/WindowPlace.h"

#include <algorithm>

namespace vlx {

namespace {
int Inside(int wanted, int length, int start, int room) {
  // The outer max wins for an oversized window: wanted 50, length 120, start 0, room 100 gives
  // min(50, -20), then 0.
  return std::max(start, std::min(wanted, start + room - length));
}
}  // namespace

PlacePoint PlaceInside(PlacePoint wanted, int width, int height, const PlaceRect& area) {
  return {Inside(wanted.x, width, area.left, area.width), Inside(wanted.y, height, area.top, area.height)};
}

}  // namespace vlx
