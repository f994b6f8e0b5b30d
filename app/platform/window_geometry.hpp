// The main window's place on screen, kept across starts: the size and
// position it had when not maximised, and whether it was maximised.
//
// A saved place may no longer fit the screens (a monitor unplugged, a lower
// resolution): `fit_on_screen` puts it back inside the work area it overlaps
// most (the first one when it overlaps none), shrunk to that area if needed,
// so that the window always opens wholly visible.
#pragma once

#include <optional>
#include <span>

namespace ombrel::app::platform {

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool operator==(const WindowGeometry&) const = default;
};

struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Below this a saved size is taken as damaged and the window keeps its
// default size and place.
inline constexpr int kMinWindowWidth = 320;
inline constexpr int kMinWindowHeight = 240;

// The saved place made visible on one of the areas; nothing when the saved
// size is unusable or there is no area to show it on.
std::optional<WindowGeometry> fit_on_screen(const WindowGeometry& saved, std::span<const ScreenArea> areas);

}  // namespace ombrel::app::platform
