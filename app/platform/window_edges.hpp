// The resize borders of the window "main", which has no frame: a primary
// press this close to a side or a corner resizes the window instead of
// reaching the page.
//
// Why presses on the page rather than GTK's own borders: GTK 3 draws resize
// borders only with its client-side decorations, which bring their shadow,
// rounded corners and, on a server without compositing, a solid frame around
// the page's own title bar; a border width on the window would show a strip
// of the theme's colour. A band this thin over the page's edge costs the
// page nothing it draws there, and the window manager (or GDK's own
// emulation when there is none) does the resizing.
//
// Thread safety: pure functions.
#pragma once

#include <optional>

namespace ombrel::app::platform {

enum class ResizeEdge { NorthWest, North, NorthEast, West, East, SouthWest, South, SouthEast };

// Width of the band along each side, in pixels.
inline constexpr int kResizeBand = 5;
// Length along a side, from a corner, that resizes from the corner.
inline constexpr int kResizeCorner = 16;

// The edge that a point of a `width` x `height` window resizes from, or
// nothing away from the sides.
std::optional<ResizeEdge> resize_edge_at(double x, double y, int width, int height);

// The pointer's name for that edge ("nw-resize", ...).
const char* resize_cursor_name(ResizeEdge edge);

}  // namespace ombrel::app::platform
