/*
 * Picks the usable work area that shares the most surface with the saved window, then shrinks the
 * window to it before moving it inside. The maximised flag passes through unchanged.
 */
#include "app/platform/window_geometry.hpp"

#include <algorithm>
#include <cstdint>

namespace ombrel::app::platform {

namespace {

std::int64_t overlap(const WindowGeometry& w, const ScreenArea& a) {
  const std::int64_t left = std::max<std::int64_t>(w.x, a.x);
  // Widened before adding, so a large saved position plus its size cannot overflow int.
  const std::int64_t right = std::min<std::int64_t>(std::int64_t(w.x) + w.width, std::int64_t(a.x) + a.width);
  const std::int64_t top = std::max<std::int64_t>(w.y, a.y);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(w.y) + w.height, std::int64_t(a.y) + a.height);
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

}  // namespace

std::optional<WindowGeometry> fit_on_screen(const WindowGeometry& saved, std::span<const ScreenArea> areas) {
  if (saved.width < kMinWindowWidth || saved.height < kMinWindowHeight) return std::nullopt;
  const ScreenArea* best = nullptr;
  // Below zero, so the first usable area wins even with no overlap; later ties do not replace it.
  std::int64_t best_overlap = -1;
  for (const ScreenArea& area : areas) {
    if (area.width <= 0 || area.height <= 0) continue;
    const std::int64_t shared = overlap(saved, area);
    if (shared > best_overlap) {
      best = &area;
      best_overlap = shared;
    }
  }
  if (!best) return std::nullopt;
  WindowGeometry fitted = saved;
  fitted.width = std::min(saved.width, best->width);
  fitted.height = std::min(saved.height, best->height);
  // The width is already cut to the area, so the upper bound is never below the lower one.
  fitted.x = std::clamp(saved.x, best->x, best->x + best->width - fitted.width);
  fitted.y = std::clamp(saved.y, best->y, best->y + best->height - fitted.height);
  return fitted;
}

}  // namespace ombrel::app::platform
