// The notification-area icon "main-tray" and its menu.
//
// On Linux the icon is a StatusNotifierItem (ayatana-appindicator). Such an
// icon reports no plain left click: a click opens its menu, whose first item
// "Ouvrir Ombrel" is the Linux form of the left click that shows the window;
// a middle click (the indicator's secondary activation, where the host
// offers it) activates that item directly. `on_icon` is therefore never
// called by this host.
//
// The icon is shown only where the session has a StatusNotifierWatcher (the
// desktop's tray); without a session bus or a watcher it exists for nobody,
// and `shown` says so, so that closing the window does not hide it for good.
//
// Thread safety: main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::app::platform {

struct TrayMenuItem {
  std::string id;
  std::string text;
};

enum class TrayMouse { LeftPress, LeftRelease, RightClick, DoubleClick, Enter, Move, Leave, Other };

struct TrayConfig {
  std::string id;
  std::vector<TrayMenuItem> items;
  std::string tooltip;
  bool menu_on_left_click = false;
  std::string icon_path;  // an image file; empty: no image
};

// Writes a square RGBA image (rows top to bottom) as a PNG file, for hosts
// that take their image by path. False when it cannot be converted or
// written; nothing is then left at `path`.
bool write_icon_png(std::span<const unsigned char> rgba, int size, const std::filesystem::path& path);

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Builds the icon; the host keeps it for the life of the process. An error
  // text on failure.
  virtual std::optional<std::string> build(const TrayConfig& config,
                                           std::function<void(std::string_view item_id)> on_menu,
                                           std::function<void(TrayMouse)> on_icon) = 0;
  // Whether a host shows the icon now, so that the user can bring a hidden
  // window back from it. Asked at each close.
  virtual bool shown() const = 0;
};

class AppIndicatorTray final : public TrayHost {
 public:
  AppIndicatorTray();
  ~AppIndicatorTray() override;
  std::optional<std::string> build(const TrayConfig& config, std::function<void(std::string_view)> on_menu,
                                   std::function<void(TrayMouse)> on_icon) override;
  bool shown() const override;
  // The menu item a middle click activates (the `open` item), for the tests;
  // null before `build` or without such an item.
  void* secondary_activate_target() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrel::app::platform
