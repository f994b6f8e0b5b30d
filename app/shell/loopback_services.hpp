// The desktop services of a run without a window (ombrel-loopback), so that
// a browser drives the page's window buttons, confirmations and start with
// the session against the real command rows:
//   - the window "main" is a FakeWindow whose changes reach the page as the
//     real window's do ("window-resized" through the host's event stream);
//     a close for good is only recorded: the host keeps serving;
//   - message dialogs answer OK, so that a browser test can confirm; with
//     OMBREL_LOOPBACK_MESSAGE_ANSWER=cancel they answer Cancel instead;
//   - the opener only records what it is given (addresses and files to
//     show), and says so on standard error;
//   - save dialogs answer Cancel; with OMBREL_LOOPBACK_SAVE_DIR set they
//     choose that folder and the suggested file name (its last component
//     only, so a page's name never leaves the folder);
//   - start with the session writes a real XDG entry, in
//     $XDG_CONFIG_HOME/autostart when the variable is set, else in
//     <data dir>/config/autostart: a test run never adds the test program to
//     the session of the user who runs it.
//
// Thread safety: attach on the main thread before serving; the services are
// then used by the command rows on the main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/platform/desktop_services.hpp"
#include "app/platform/fakes.hpp"
#include "app/state/app_handle.hpp"

namespace ombrel::app {

inline constexpr const char* kLoopbackMessageAnswerVariable = "OMBREL_LOOPBACK_MESSAGE_ANSWER";
inline constexpr const char* kLoopbackSaveDirVariable = "OMBREL_LOOPBACK_SAVE_DIR";
inline constexpr const char* kLoopbackOpenFileVariable = "OMBREL_LOOPBACK_OPEN_FILE";

// File dialogs answered without a person: saves go to `save_dir` (none:
// Cancel), opens choose `open_file` (none: Cancel).
class LoopbackFileDialogs final : public platform::FileDialogs {
 public:
  std::optional<std::filesystem::path> save_dir;
  std::optional<std::filesystem::path> open_file;
  std::optional<std::filesystem::path> save(const platform::SaveDialogRequest& request) override;
  std::optional<std::filesystem::path> open(const platform::OpenDialogRequest&) override { return open_file; }
};

// An opener that opens nothing and tells each request on standard error.
class LoopbackOpener final : public platform::Opener {
 public:
  bool open(std::string_view address) override;
  bool reveal(std::string_view path) override;
};

struct LoopbackServices {
  platform::FakeWindow window;
  LoopbackOpener opener;
  platform::FakeMessageDialogs message_dialogs;
  LoopbackFileDialogs file_dialogs;
  std::optional<platform::XdgAutostart> autostart;
};

// Points the application at `services`; `data_dir` is the application data
// directory (the autostart folder's fallback), `executable` the entry's program.
void attach_loopback_services(App& app, LoopbackServices& services, const std::filesystem::path& data_dir,
                              const std::string& executable);

}  // namespace ombrel::app
