// What the user sees of the window "main" and the tray icon "main-tray":
// bringing the window back, closing it to the tray or for good, the event
// that tells the page the window changed size, and the tray's menu and icon
// actions.
//
// A close request reads the preferences afresh: with `close_to_tray` (the
// default, also when the file is unreadable) and a tray icon that a host
// shows, the close is cancelled and the window hidden; otherwise the window
// closes and the program ends. The page's own close button follows the same
// rule.
//
// Thread safety: main thread only.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/platform/tray.hpp"
#include "app/state/app_handle.hpp"

namespace ombrel::app {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kTrayId = "main-tray";
// To the page after each change of the window's size or maximised state,
// with {"maximized": bool}.
inline constexpr std::string_view kWindowResizedEvent = "window-resized";

enum class WindowEvent { CloseRequested, Other };

// Shows, restores and focuses the window "main"; nothing when there is none.
void show_main_window(App& app);

// True when the event must be cancelled (the window is hidden instead).
bool on_main_window_event(App& app, std::string_view window_label, WindowEvent event);

// The page's close button: hidden to the tray, or closed for good (see above).
void close_main_window(App& app);

void emit_window_resized(App& app, bool maximized);

void on_tray_menu_event(App& app, std::string_view item_id);
void on_tray_icon_event(App& app, platform::TrayMouse action);

// The tray's configuration: "Ouvrir Ombrel" (`open`) then "Quitter" (`quit`).
platform::TrayConfig main_tray_config();
// The same with its image: the window icon, written in the data directory.
platform::TrayConfig main_tray_config(const std::filesystem::path& data_dir);

}  // namespace ombrel::app
