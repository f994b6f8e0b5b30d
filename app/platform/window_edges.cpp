#include "app/platform/window_edges.hpp"

namespace ombrel::app::platform {

std::optional<ResizeEdge> resize_edge_at(double x, double y, int width, int height) {
  // A window too small for two bands and a middle has no borders to resize
  // from: every press goes to the page.
  if (width < 3 * kResizeBand || height < 3 * kResizeBand) return std::nullopt;
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const bool west = x < kResizeBand, east = x >= width - kResizeBand;
  const bool north = y < kResizeBand, south = y >= height - kResizeBand;
  if (!west && !east && !north && !south) return std::nullopt;
  // Near a corner, along either side, the press takes the corner.
  const bool west_end = x < kResizeCorner, east_end = x >= width - kResizeCorner;
  const bool north_end = y < kResizeCorner, south_end = y >= height - kResizeCorner;
  if ((north && west_end) || (west && north_end)) return ResizeEdge::NorthWest;
  if ((north && east_end) || (east && north_end)) return ResizeEdge::NorthEast;
  if ((south && west_end) || (west && south_end)) return ResizeEdge::SouthWest;
  if ((south && east_end) || (east && south_end)) return ResizeEdge::SouthEast;
  if (north) return ResizeEdge::North;
  if (south) return ResizeEdge::South;
  return west ? ResizeEdge::West : ResizeEdge::East;
}

const char* resize_cursor_name(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::NorthWest: return "nw-resize";
    case ResizeEdge::North: return "n-resize";
    case ResizeEdge::NorthEast: return "ne-resize";
    case ResizeEdge::West: return "w-resize";
    case ResizeEdge::East: return "e-resize";
    case ResizeEdge::SouthWest: return "sw-resize";
    case ResizeEdge::South: return "s-resize";
    case ResizeEdge::SouthEast: return "se-resize";
  }
  return "default";
}

}  // namespace ombrel::app::platform
