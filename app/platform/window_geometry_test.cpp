/*
 * Runs saved places through the fitting function against fixed work areas and compares the whole
 * result, flag included. The areas differ in origin and size, so a wrong choice of area shows in
 * the expected numbers.
 */
#include "app/platform/window_geometry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace ombrel::app::platform {
namespace {

TEST(FitOnScreen, KeepsAVisiblePlaceAndMovesOrShrinksTheOthersIntoAWorkArea) {
  // Two monitors side by side; the left one has a panel of 32 px at its top.
  const std::array<ScreenArea, 2> areas{ScreenArea{0, 32, 1920, 1048}, ScreenArea{1920, 0, 1280, 1024}};
  const struct {
    std::string what;
    WindowGeometry saved;
    std::optional<WindowGeometry> placed;
  } cases[] = {
      {"inside", {100, 80, 1360, 840, false}, WindowGeometry{100, 80, 1360, 840, false}},
      {"maximised flag kept", {100, 80, 1360, 840, true}, WindowGeometry{100, 80, 1360, 840, true}},
      {"under the panel", {100, 0, 1360, 840, false}, WindowGeometry{100, 32, 1360, 840, false}},
      {"mostly on the right monitor", {2500, 100, 1000, 700, false}, WindowGeometry{2200, 100, 1000, 700, false}},
      {"monitor gone", {5000, 3000, 800, 600, false}, WindowGeometry{1120, 480, 800, 600, false}},
      {"far to the left", {-4000, 200, 800, 600, false}, WindowGeometry{0, 200, 800, 600, false}},
      {"larger than the area", {0, 0, 4000, 3000, false}, WindowGeometry{0, 32, 1920, 1048, false}},
      {"too small", {10, 10, 50, 40, false}, std::nullopt},
      {"negative size", {10, 10, -800, 600, false}, std::nullopt},
  };
  // A window at 2500, 1000 wide, must end by 1920 + 1280 = 3200, so it moves to 2200. The one at
  // 5000, 3000 overlaps nothing and takes the first area: 1920 - 800 = 1120 and 32 + 1048 - 600 =
  // 480.
  for (const auto& c : cases) EXPECT_EQ(fit_on_screen(c.saved, areas), c.placed) << c.what;
}

TEST(FitOnScreen, NoAreaNoPlace) {
  EXPECT_EQ(fit_on_screen({0, 0, 800, 600, false}, {}), std::nullopt);
  // An area without surface is skipped, which gives the same answer as an empty list.
  const std::array<ScreenArea, 1> empty{ScreenArea{0, 0, 0, 0}};
  EXPECT_EQ(fit_on_screen({0, 0, 800, 600, false}, empty), std::nullopt);
}

}  // namespace
}  // namespace ombrel::app::platform
