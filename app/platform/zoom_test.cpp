/*
 * Covers the two ways to ask for a zoom step, then the level each step leads to. Every call is
 * independent, so the cases can stand in any order.
 */
#include "app/platform/zoom.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace ombrel::app::platform {
namespace {

TEST(Zoom, KeysWithCtrlAloneStepTheZoom) {
  struct Case {
    unsigned keyval;
    bool ctrl, shift, alt, super;
    std::optional<ZoomStep> step;
  };
  // Shift does not prevent a step, while a missing Ctrl or an added Alt or Super does, even on a
  // key that otherwise zooms.
  const Case cases[] = {
      {GDK_KEY_plus, true, true, false, false, ZoomStep::In},
      {GDK_KEY_equal, true, false, false, false, ZoomStep::In},
      {GDK_KEY_KP_Add, true, false, false, false, ZoomStep::In},
      {GDK_KEY_minus, true, false, false, false, ZoomStep::Out},
      {GDK_KEY_KP_Subtract, true, false, false, false, ZoomStep::Out},
      {GDK_KEY_0, true, false, false, false, ZoomStep::Reset},
      {GDK_KEY_KP_0, true, false, false, false, ZoomStep::Reset},
      {GDK_KEY_agrave, true, false, false, false, ZoomStep::Reset},
      {GDK_KEY_plus, false, true, false, false, std::nullopt},
      {GDK_KEY_plus, true, false, true, false, std::nullopt},
      {GDK_KEY_minus, true, false, false, true, std::nullopt},
      {GDK_KEY_a, true, false, false, false, std::nullopt},
      {GDK_KEY_1, true, false, false, false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zoom_step_for_key(c.keyval, c.ctrl, c.shift, c.alt, c.super), c.step) << c.keyval;
}

TEST(Zoom, TheWheelWithCtrlZoomsInAwayFromTheUser) {
  EXPECT_EQ(zoom_step_for_wheel(-1, true, false, false), ZoomStep::In);
  // Only the sign of the delta counts: 0.3 is one whole step out, as 1 would be.
  EXPECT_EQ(zoom_step_for_wheel(0.3, true, false, false), ZoomStep::Out);
  EXPECT_EQ(zoom_step_for_wheel(-1, false, false, false), std::nullopt);
  EXPECT_EQ(zoom_step_for_wheel(0, true, false, false), std::nullopt);
  EXPECT_EQ(zoom_step_for_wheel(1, true, true, false), std::nullopt);
}

TEST(Zoom, StepsGoThroughThePresetLevelsAndStopAtTheEnds) {
  // From 1.05, between two presets, a step lands on the nearest one in its direction: 1.1 or 1.0.
  // A level at an end of the table stays there, and 7.0, above the table, comes down to its last
  // level, 5.0.
  const std::tuple<double, ZoomStep, double> cases[] = {
      {1.0, ZoomStep::In, 1.1},    {1.0, ZoomStep::Out, 0.9},   {1.1000000001, ZoomStep::In, 1.25},
      {1.05, ZoomStep::In, 1.1},   {1.05, ZoomStep::Out, 1.0},  {5.0, ZoomStep::In, 5.0},
      {0.25, ZoomStep::Out, 0.25}, {7.0, ZoomStep::Out, 5.0},   {3.0, ZoomStep::Reset, 1.0},
  };
  for (const auto& [current, step, after] : cases) EXPECT_DOUBLE_EQ(zoom_level_after(current, step), after) << current;
}

}  // namespace
}  // namespace ombrel::app::platform
