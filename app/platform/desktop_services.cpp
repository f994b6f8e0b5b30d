#include "app/platform/desktop_services.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <fstream>
#include <system_error>

namespace ombrel::app::platform {

XdgAutostart::XdgAutostart(std::filesystem::path autostart_dir, std::string identifier, std::string executable)
    : dir_(std::move(autostart_dir)), identifier_(std::move(identifier)), executable_(std::move(executable)) {}

std::filesystem::path XdgAutostart::entry_path() const { return dir_ / (identifier_ + ".desktop"); }

bool XdgAutostart::enable() {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return false;
  // Desktop entries quote the program's path; the launch has no arguments.
  std::string quoted = "\"";
  for (char c : executable_) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  auto tmp = entry_path();
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=Ombrel\nExec=" << quoted
        << "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
    if (!out.flush()) return false;
  }
  std::filesystem::rename(tmp, entry_path(), ec);
  return !ec;
}

bool XdgAutostart::disable() {
  std::error_code ec;
  std::filesystem::remove(entry_path(), ec);
  return !ec;
}

bool XdgAutostart::is_enabled() {
  std::error_code ec;
  return std::filesystem::is_regular_file(entry_path(), ec);
}

bool GioOpener::open(std::string_view address) {
  std::string uri(address);
  if (!uri.empty() && uri.front() == '/') {
    GFile* file = g_file_new_for_path(uri.c_str());
    char* file_uri = g_file_get_uri(file);
    uri = file_uri;
    g_free(file_uri);
    g_object_unref(file);
  }
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}

LibnotifyNotifier::LibnotifyNotifier(std::string app_name) { initialised_ = notify_init(app_name.c_str()); }

LibnotifyNotifier::~LibnotifyNotifier() {
  if (initialised_) notify_uninit();
}

bool LibnotifyNotifier::notify(std::string_view title, std::string_view body) {
  if (!initialised_) return false;
  NotifyNotification* note = notify_notification_new(std::string(title).c_str(), std::string(body).c_str(), nullptr);
  GError* error = nullptr;
  gboolean ok = notify_notification_show(note, &error);
  if (error) g_error_free(error);
  g_object_unref(note);
  return ok;
}

}  // namespace ombrel::app::platform
