// What the user sees of the window "main" and the tray icon "main-tray":
// bringing the window back, closing it to the tray or for good, and the
// tray's menu and icon actions.
//
// A close request reads the preferences afresh: with `close_to_tray` (the
// default, also when the file is unreadable) the close is cancelled and the
// window hidden; otherwise the window closes and the program ends.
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

enum class WindowEvent { CloseRequested, Other };

// Shows, restores and focuses the window "main"; nothing when there is none.
void show_main_window(App& app);

// True when the event must be cancelled (the window is hidden instead).
bool on_main_window_event(App& app, std::string_view window_label, WindowEvent event);

void on_tray_menu_event(App& app, std::string_view item_id);
void on_tray_icon_event(App& app, platform::TrayMouse action);

// The tray's configuration: "Ouvrir Ombrel" (`open`) then "Quitter" (`quit`).
platform::TrayConfig main_tray_config();
// The same with its image: the window icon, written in the data directory.
platform::TrayConfig main_tray_config(const std::filesystem::path& data_dir);

}  // namespace ombrel::app
