/*
 * Turns key and wheel events into a zoom step, and a step into a level from a fixed table. No zoom
 * state is kept here: the caller passes the current level each time.
 */
#include "app/platform/zoom.hpp"

#include <gdk/gdkkeysyms.h>

#include <array>

namespace ombrel::app::platform {

namespace {

// Must stay in ascending order: both searches stop at the first match.
constexpr std::array kLevels = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                1.25, 1.5,  1.75, 2.0, 2.5,  3.0, 4.0, 5.0};
// Levels read back from WebKit may differ in their last bits.
constexpr double kSlack = 1e-6;

}  // namespace

std::optional<ZoomStep> zoom_step_for_key(unsigned keyval, bool ctrl, bool shift, bool alt, bool super) {
  (void)shift;  // "+" is often Shift with "="
  if (!ctrl || alt || super) return std::nullopt;
  switch (keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add: return ZoomStep::In;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract: return ZoomStep::Out;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    // The keypad 0 sends this when Num Lock is off.
    case GDK_KEY_KP_Insert:
    case GDK_KEY_agrave:  // the 0 key of French layouts, unshifted
      return ZoomStep::Reset;
    default: return std::nullopt;
  }
}

std::optional<ZoomStep> zoom_step_for_wheel(double delta_y, bool ctrl, bool alt, bool super) {
  // A zero delta, as in a purely horizontal scroll, is no step.
  if (!ctrl || alt || super || delta_y == 0) return std::nullopt;
  return delta_y < 0 ? ZoomStep::In : ZoomStep::Out;
}

double zoom_level_after(double current, ZoomStep step) {
  switch (step) {
    case ZoomStep::Reset: return 1.0;
    case ZoomStep::In:
      for (double level : kLevels)
        if (level > current + kSlack) return level;
      return kLevels.back();
    case ZoomStep::Out:
      // Walks down from the top; for 1.1000000001 the slack skips 1.1 itself and gives 1.0.
      for (auto it = kLevels.rbegin(); it != kLevels.rend(); ++it)
        if (*it < current - kSlack) return *it;
      return kLevels.front();
  }
  return current;
}

}  // namespace ombrel::app::platform
