// The web view's own zoom: Ctrl with plus, minus or 0, and Ctrl with the
// wheel, step through the usual browser zoom levels. WebKitGTK leaves these
// keys to the embedder; the window applies the levels chosen here.
//
// Thread safety: pure functions.
#pragma once

#include <optional>

namespace ombrel::app::platform {

enum class ZoomStep { In, Out, Reset };

// What a key pressed with these modifiers asks of the zoom, if anything.
// `keyval` is a GDK key value; only Ctrl (Shift allowed, not Alt nor Super)
// makes a zoom key.
std::optional<ZoomStep> zoom_step_for_key(unsigned keyval, bool ctrl, bool shift, bool alt, bool super);

// What a wheel turn asks: `delta_y` below zero is away from the user.
std::optional<ZoomStep> zoom_step_for_wheel(double delta_y, bool ctrl, bool alt, bool super);

// The zoom level after a step: the next preset level above or below the
// current one, 1.0 for a reset.
double zoom_level_after(double current, ZoomStep step);

}  // namespace ombrel::app::platform
