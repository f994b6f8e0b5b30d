// The desktop services that need no window: start with the session (an XDG
// autostart entry), the system opener and system notifications.
//
// Thread safety: each object may be used from one thread at a time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/platform/services.hpp"

namespace ombrel::app::platform {

// The folder of autostart entries: $XDG_CONFIG_HOME/autostart when the
// variable is set and not empty, else <config_home>/autostart.
std::filesystem::path xdg_autostart_dir(const std::filesystem::path& config_home);

// An outside text as a log line shows it: quoted, control and non-ASCII
// bytes as \xNN, so it cannot forge or break lines.
std::string quoted_for_log(std::string_view text);
// Where XDG puts the configuration when XDG_CONFIG_HOME is unset: $HOME/.config.
std::filesystem::path default_config_home();
// The running program's file (/proc/self/exe), else `fallback`.
std::string running_executable(std::string_view fallback);

// Start with the session: an XDG autostart entry, "<identifier>.desktop" in
// the folder given (xdg_autostart_dir), launching the program without
// arguments.
class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::filesystem::path autostart_dir, std::string identifier, std::string executable);
  bool enable() override;
  bool disable() override;
  bool is_enabled() override;
  std::filesystem::path entry_path() const;

 private:
  std::filesystem::path dir_;
  std::string identifier_;
  std::string executable_;
};

// The system opener (default browser or associated program) through GIO.
// Every address outside the window leaves through here: only the schemes
// the manifest allows are handed on (a folder is given as an absolute path);
// any other is refused and logged.
class GioOpener final : public Opener {
 public:
  bool open(std::string_view address) override;
  // The file manager's ShowItems over D-Bus when one answers, else the
  // containing folder through `open`.
  bool reveal(std::string_view path) override;
};

// System notifications through libnotify.
class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name);
  ~LibnotifyNotifier() override;
  bool notify(std::string_view title, std::string_view body) override;
  bool server_answers() override;

 private:
  bool initialised_ = false;
};

}  // namespace ombrel::app::platform
