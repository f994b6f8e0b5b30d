/*
 * Stores the main window's geometry as one line of JSON and reads it back. Loading goes through
 * path, text, record and range check in turn, and a failure at any step yields nothing. Both
 * directions share the path and the record, so the saved form is the one the loader expects.
 */
#include "app/appdata/window_state.hpp"

#include <cstdint>
#include <type_traits>

#include "app/appdata/file_store.hpp"
#include "app/platform/log.hpp"
#include "json/record.hpp"

namespace ombrel::app {

namespace {

// Wider than the int of the geometry, so the range check sees a large value before it is narrowed.
struct StoredWindow {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool maximized = false;
};

constexpr auto describe(std::type_identity<StoredWindow>) {
  using W = StoredWindow;
  // The four numbers are required; only the flag may be absent, giving false.
  return json::record("StoredWindow", json::field("x", &W::x), json::field("y", &W::y),
                      json::field("width", &W::width), json::field("height", &W::height),
                      json::field("maximized", &W::maximized).with_default(false));
}

std::optional<std::filesystem::path> state_path(const App& app) {
  auto dir = app.data_dir();
  if (!dir) return std::nullopt;
  return *dir / "window-state.json";
}

}  // namespace

std::optional<platform::WindowGeometry> load_window_state(const App& app) {
  auto path = state_path(app);
  if (!path) return std::nullopt;
  auto text = read_whole_file(*path);
  if (!text) return std::nullopt;
  auto stored = json::from_text<StoredWindow>(*text);
  if (!stored) return std::nullopt;
  // No screen is a million pixels away: such a value is damage.
  constexpr std::int64_t kFar = 1'000'000;
  // The bound is inclusive: 1000000 passes, 1000001 drops the whole state. It also keeps the casts
  // to int below lossless.
  for (std::int64_t v : {stored->x, stored->y, stored->width, stored->height})
    if (v < -kFar || v > kFar) return std::nullopt;
  return platform::WindowGeometry{static_cast<int>(stored->x), static_cast<int>(stored->y),
                                  static_cast<int>(stored->width), static_cast<int>(stored->height),
                                  stored->maximized};
}

void save_window_state(const App& app, const platform::WindowGeometry& g) {
  auto path = state_path(app);
  if (!path) return;
  const StoredWindow stored{g.x, g.y, g.width, g.height, g.maximized};
  auto written = write_file_atomically(*path, json::to_text(stored) + "\n");
  if (!written)
    platform::write_log_line(platform::kAppLogPrefix,
                             {"place de la fenêtre non enregistrée : ", platform::outside(written.error())});
}

}  // namespace ombrel::app
