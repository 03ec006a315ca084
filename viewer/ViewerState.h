#pragma once
// The page viewer's program-wide values: the remembered zoom, the start page
// and the flag that tells the start page's navigation from later links. The
// main window's show sequence, the viewer and the page menu share them.
#include <string>

#include "viewer/Zoom.h"

namespace vlx {

struct ViewerState {
  ZoomValue PageZoom = kInitialZoom;
  std::string StartPage;
  bool FirstPageHandled = false;
  // The page last written into the view (for the bookmark).
  std::string CurrentPage;
};

// The one instance of the run.
inline ViewerState& PageViewer() {
  static ViewerState state;
  return state;
}

}  // namespace vlx
