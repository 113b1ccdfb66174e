/*
 * Checks the computed sizes for unknown, empty, ample, tight, fractional and tiny work areas.
 */
#include "app/window_size.h"

#include <gtest/gtest.h>

namespace iw {
namespace {

TEST(MainWindowSize, ShrinksToTheWorkAreaAndKeepsTheMinimumInside) {
  struct Case {
    std::optional<WorkArea> area;
    WindowSize expected;
  };
  // In the 700 by 500 row the available height is 500 - 28 = 472, under 520, so it becomes both
  // minimum and height. In the last row every field ends at the lower bound of 1.
  const Case cases[] = {
      {std::nullopt, {1180, 760, 820, 520}},
      {WorkArea{0, 900}, {1180, 760, 820, 520}},
      {WorkArea{1920, 1080}, {1180, 760, 820, 520}},
      {WorkArea{1000, 700}, {968, 640, 820, 520}},
      {WorkArea{700, 500}, {700, 472, 700, 472}},
      {WorkArea{1000.7, 700.9}, {968, 640, 820, 520}},
      {WorkArea{0.5, 10}, {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    auto got = mainWindowSize(c.area);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
    EXPECT_EQ(got.minWidth, c.expected.minWidth);
    EXPECT_EQ(got.minHeight, c.expected.minHeight);
  }
}

}  // namespace
}  // namespace iw
