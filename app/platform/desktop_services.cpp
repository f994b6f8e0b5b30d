/*
 * Connects the application to the Linux desktop: starting at login through an autostart entry,
 * opening addresses and showing files through GIO and D-Bus, and notifications through libnotify.
 * Failures come back as false, and GLib error objects are freed without being reported. The D-Bus
 * and notification calls are synchronous, so the calling thread waits for the other side.
 */
#include "app/platform/desktop_services.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "app/platform/notifications.hpp"
#include "app/platform/page_access.hpp"
#include "app/platform/updater.hpp"

namespace ombrel::app::platform {

std::filesystem::path xdg_autostart_dir(const std::filesystem::path& config_home) {
  // XDG_CONFIG_HOME wins over the directory passed in; set but empty counts as unset.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "autostart";
  return config_home / "autostart";
}

std::filesystem::path default_config_home() {
  const char* home = std::getenv("HOME");
  // Without a usable HOME this gives /.config.
  return std::filesystem::path(home && *home ? home : "/") / ".config";
}

std::string running_executable(std::string_view fallback) {
  // The fallback, such as argv[0], serves only when the running program's path cannot be found.
  auto self = running_program();
  return self ? self->string() : std::string(fallback);
}

XdgAutostart::XdgAutostart(std::filesystem::path autostart_dir, std::string identifier, std::string executable)
    : dir_(std::move(autostart_dir)), identifier_(std::move(identifier)), executable_(std::move(executable)) {}

std::filesystem::path XdgAutostart::entry_path() const { return dir_ / (identifier_ + ".desktop"); }

// Writes the entry beside its final place and renames it over the old one, so a reader finds
// either the previous entry or the complete new one. Calling it again rewrites the entry with the
// current program path.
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
  // Appended to the file name, giving "<identifier>.desktop.tmp", which no longer ends in .desktop
  // and so is not taken for an entry.
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=Ombrel\nExec=" << quoted
        << "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
    // Flushing brings a write error to light before the rename, so a failed write leaves the
    // existing entry in place. The end of the block closes the file.
    if (!out.flush()) return false;
  }
  std::filesystem::rename(tmp, entry_path(), ec);
  return !ec;
}

bool XdgAutostart::disable() {
  std::error_code ec;
  // Removing an entry that does not exist sets no error, so disabling twice succeeds both times.
  std::filesystem::remove(entry_path(), ec);
  return !ec;
}

bool XdgAutostart::is_enabled() {
  std::error_code ec;
  // Only the file's presence counts; its contents are not read. A failed lookup reads as not
  // enabled.
  return std::filesystem::is_regular_file(entry_path(), ec);
}

// Keeps a logged text on one line of visible ASCII: a line feed becomes \x0a and é, two bytes in
// UTF-8, becomes \xc3\xa9. Quotes and backslashes are escaped too, so the closing quote and the
// escapes stay unambiguous.
std::string quoted_for_log(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    // Through unsigned char the shift below yields an index from 0 to 15 even for bytes above
    // 0x7F.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7f || c == '"' || c == '\\') {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool GioOpener::open(std::string_view address) {
  std::string uri(address);
  // A leading slash marks a local path, which is turned into a file URI below; anything else must
  // pass opener_may_open first.
  const bool folder = !uri.empty() && uri.front() == '/';
  if (!folder && !opener_may_open(uri)) {
    std::fprintf(stderr, "[ombrel] adresse refusée par l'ouvreur : %s\n", quoted_for_log(uri).c_str());
    return false;
  }
  if (folder) {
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

// Asks the file manager to show the file selected in its folder, and opens the parent folder when
// that fails: for /home/a/b.txt, /home/a. The path must be absolute, because open recognises a
// folder by its leading slash.
bool GioOpener::reveal(std::string_view path) {
  const std::filesystem::path file(path);
  if (!file.is_absolute()) return false;
  GFile* handle = g_file_new_for_path(file.c_str());
  char* file_uri = g_file_get_uri(handle);
  g_object_unref(handle);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  bool shown = false;
  if (bus) {
    // The ^as format reads the array up to its null entry, so the terminator is required.
    const char* uris[] = {file_uri, nullptr};
    // Waits at most 5000 milliseconds. Any reply counts as shown; an error or a timeout returns
    // null and leads to the fallback.
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (answer) {
      g_variant_unref(answer);
      shown = true;
    }
    g_object_unref(bus);
  }
  // One error variable serves both calls, since the second is made only when the first succeeded.
  if (error) g_error_free(error);
  g_free(file_uri);
  return shown || open(file.parent_path().string());
}

LibnotifyNotifier::LibnotifyNotifier(std::string app_name) { initialised_ = notify_init(app_name.c_str()); }

LibnotifyNotifier::~LibnotifyNotifier() {
  // Undoes the library's process-wide initialisation only if it succeeded here.
  if (initialised_) notify_uninit();
}

namespace {

// Asks the notification server whether it treats bodies as markup. An empty list, as when the
// server does not answer, means plain text.
bool server_reads_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* cap = caps; cap; cap = cap->next)
    if (std::string_view(static_cast<const char*>(cap->data)) == "body-markup") markup = true;
  // The caller owns both the list and its strings.
  g_list_free_full(caps, g_free);
  return markup;
}

}  // namespace

bool LibnotifyNotifier::server_answers() {
  if (!initialised_) return false;
  char* name = nullptr;
  bool answered = notify_get_server_info(&name, nullptr, nullptr, nullptr);
  // The name is requested only to get an answer; g_free accepts the null left when none came.
  g_free(name);
  return answered;
}

bool LibnotifyNotifier::notify(std::string_view title, std::string_view body) {
  if (!initialised_) return false;
  // The summary is plain text by the protocol; only the body may be read as markup.
  std::string sent = notification_body_for(body, server_reads_markup());
  // The title is copied into a string because a view need not end in a null byte.
  NotifyNotification* note = notify_notification_new(std::string(title).c_str(), sent.c_str(), nullptr);
  GError* error = nullptr;
  gboolean ok = notify_notification_show(note, &error);
  if (error) g_error_free(error);
  g_object_unref(note);
  return ok;
}

}  // namespace ombrel::app::platform
