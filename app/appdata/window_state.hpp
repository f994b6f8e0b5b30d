// The main window's place, kept in `window-state.json` in the application
// data directory between runs (its own file: the page writes
// preferences.json whole and knows nothing of it).
//
// A missing or damaged file gives nothing, silently: the window then opens
// at its default size and place. Writes are atomic; a failed write is said
// on stderr and changes nothing else.
//
// Thread safety: main thread only.
#pragma once

#include <optional>

#include "app/platform/window_geometry.hpp"
#include "app/state/app_handle.hpp"

namespace ombrel::app {

std::optional<platform::WindowGeometry> load_window_state(const App& app);
void save_window_state(const App& app, const platform::WindowGeometry& geometry);

}  // namespace ombrel::app
