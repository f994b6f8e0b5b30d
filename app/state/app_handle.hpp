// App: the application handle that the shell hands to its handlers and to
// the commands that ask for `app`: the managed states, the main loop, the
// asynchronous runtime, the desktop services and the shell's answer for the
// application data directory.
//
// Thread safety: the handle itself is built once at start and then only read;
// what it points to has its own contract (see each header).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "app/platform/main_loop.hpp"
#include "app/platform/services.hpp"
#include "app/platform/tray.hpp"
#include "app/state/managed_states.hpp"
#include "runtime/task_runtime.hpp"

namespace ombrel::app {

// Tests and headless runs put the application data directory elsewhere
// with this environment variable; the program itself reads no option.
inline constexpr const char* kDataDirVariable = "OMBREL_DATA_DIR";

// The shell's per-user data directory for this application:
// $OMBREL_DATA_DIR, else $XDG_DATA_HOME/<identifier>, else
// $HOME/.local/share/<identifier> (the identifier is the manifest's).
std::expected<std::filesystem::path, std::string> shell_data_dir();

struct App {
  ManagedStates states;
  platform::MainLoop* loop = nullptr;
  TaskRuntime* runtime = nullptr;

  platform::MainWindow* main_window = nullptr;  // null until the setup hook built it
  platform::EventSink* events = nullptr;
  platform::FileDialogs* dialogs = nullptr;
  platform::MessageDialogs* message_dialogs = nullptr;
  platform::Clipboard* clipboard = nullptr;
  platform::Notifier* notifier = nullptr;
  platform::Autostart* autostart = nullptr;
  platform::Opener* opener = nullptr;
  platform::TrayHost* tray = nullptr;  // null until the setup hook built the icon

  // What the shell answers when asked for the application data directory.
  std::function<std::expected<std::filesystem::path, std::string>()> data_dir = shell_data_dir;
  // Ends the event loop with an exit code.
  std::function<void(int)> exit;

  // Attaches the main loop (which `exit` ends) and the asynchronous runtime.
  void attach(platform::MainLoop& main_loop, TaskRuntime& tasks) {
    loop = &main_loop;
    runtime = &tasks;
    exit = [&main_loop](int code) { main_loop.quit(code); };
  }
};

}  // namespace ombrel::app
