/*
 * Fits the default window size to a work area. The minimum is shrunk first and the size is then
 * held at or above it, so the size is never smaller than the minimum.
 */
#include "app/window_size.h"

#include <algorithm>
#include <cmath>

namespace iw {

WindowSize mainWindowSize(std::optional<WorkArea> area) {
  WindowSize size{1180, 760, 820, 520};
  // Written as negated comparisons so that a NaN also leads to the defaults.
  if (!area || !(area->width > 0) || !(area->height > 0)) return size;
  const double availW = std::max(area->width, 1.0);
  const double availH = std::max(area->height - 28, 1.0);
  const double minW = std::floor(std::min(availW, 820.0));
  const double minH = std::floor(std::min(availH, 520.0));
  size.minWidth = static_cast<int>(minW);
  size.minHeight = static_cast<int>(minH);
  // A width of 1000 gives 1000 - 32 = 968. A width of 700 gives 668, below the minimum of 700, so
  // 700 is used.
  size.width = static_cast<int>(std::floor(std::max(std::min(availW - 32, 1180.0), minW)));
  size.height = static_cast<int>(std::floor(std::max(std::min(availH - 32, 760.0), minH)));
  return size;
}

}  // namespace iw
