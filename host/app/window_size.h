#pragma once
#include <optional>

namespace iw {

struct WindowSize {
  int width, height, minWidth, minHeight;
};

struct WorkArea {
  double width, height;  // logical points
};

// The main window's inner size and minimum: the defaults, shrunk to fit the
// primary display's work area when it is known.
WindowSize mainWindowSize(std::optional<WorkArea> workArea);

}  // namespace iw
