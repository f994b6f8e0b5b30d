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

// Start with the session: an XDG autostart entry, "<identifier>.desktop" in
// $XDG_CONFIG_HOME/autostart, launching the program without arguments.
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
