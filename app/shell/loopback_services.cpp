/*
 * Stands in for the desktop by pointing the application at the members of a `LoopbackServices` the
 * caller owns. The application keeps raw pointers, so `services` must outlive their use. The three
 * loopback variables are read while attaching; changing one later has no effect until the next
 * attach.
 */
#include "app/shell/loopback_services.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/platform/page_access.hpp"
#include "app/shell/window_tray.hpp"

namespace ombrel::app {

std::optional<std::filesystem::path> LoopbackFileDialogs::save(const platform::SaveDialogRequest& request) {
  if (!save_dir) return std::nullopt;
  const auto name = std::filesystem::path(request.suggested_name).filename();
  // `filename()` is empty for `notes/` but leaves `..` as it is, which would name the folder's
  // parent; such names answer as Cancel.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return *save_dir / name;
}

bool LoopbackOpener::open(std::string_view address) {
  std::fprintf(stderr, "[loopback] ouverture demandée : %s\n", platform::quoted_for_log(address).c_str());
  return true;
}

bool LoopbackOpener::reveal(std::string_view path) {
  std::fprintf(stderr, "[loopback] fichier montré : %s\n", platform::quoted_for_log(path).c_str());
  return true;
}

void attach_loopback_services(App& app, LoopbackServices& services, const std::filesystem::path& data_dir,
                              const std::string& executable) {
  services.window.on_resized = [&app](bool maximized) { emit_window_resized(app, maximized); };
  app.main_window = &services.window;
  app.opener = &services.opener;

  const char* answer = std::getenv(kLoopbackMessageAnswerVariable);
  // Only the exact text `cancel` turns the answer to Cancel; unset, empty or `Cancel` still answer
  // OK.
  services.message_dialogs.answer = !(answer && std::string_view(answer) == "cancel");
  app.message_dialogs = &services.message_dialogs;

  const char* save_dir = std::getenv(kLoopbackSaveDirVariable);
  // A relative folder is fixed against the working directory of this moment.
  if (save_dir && *save_dir) services.file_dialogs.save_dir = std::filesystem::absolute(save_dir);
  const char* open_file = std::getenv(kLoopbackOpenFileVariable);
  if (open_file && *open_file) services.file_dialogs.open_file = std::filesystem::absolute(open_file);
  app.dialogs = &services.file_dialogs;

  services.autostart.emplace(platform::xdg_autostart_dir(data_dir / "config"),
                             std::string(platform::app_identifier()), executable);
  // Taken after `emplace`, since the optional holds no object to point at before it.
  app.autostart = &*services.autostart;
}

}  // namespace ombrel::app
