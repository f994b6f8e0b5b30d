/*
 * Puts an icon and its menu in the desktop's tray through libayatana-appindicator, and asks the
 * session bus whether a tray host is there to draw it. `build` creates everything the other
 * methods look at; before it they answer false or null. A click on a menu item goes from GTK's
 * "activate" signal to `on_item`, which hands the item's id to the caller's `on_menu`. The PNG
 * writer needs no tray and can be called on its own.
 */
#include "app/platform/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace ombrel::app::platform {

struct AppIndicatorTray::Impl {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::function<void(std::string_view)> on_menu;
  std::function<void(TrayMouse)> on_icon;
  std::vector<std::unique_ptr<std::string>> ids;  // kept alive for the signal handlers
  GtkWidget* open_item = nullptr;                  // owned by the menu

  // GTK hands a handler a single data pointer, hence the pair of Impl and id.
  static void on_item(GtkMenuItem*, gpointer data) {
    auto* pair = static_cast<std::pair<Impl*, std::string*>*>(data);
    if (pair->first->on_menu) pair->first->on_menu(*pair->second);
  }
};

bool write_icon_png(std::span<const unsigned char> rgba, int size, const std::filesystem::path& path) {
  // The pixbuf is given no buffer length, so the size must match exactly: 32 pixels a side needs
  // 32 * 32 * 4 = 4096 bytes. Widening before the product avoids int overflow.
  if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4) return false;
  // With no destroy function the pixbuf only borrows `rgba`, which must stay valid until the unref
  // below.
  GdkPixbuf* image = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4,
                                              nullptr, nullptr);
  if (!image) return false;
  // Written aside and renamed: the host never reads a half-written file.
  std::filesystem::path partial = path;
  // Appended to the full name ("a.png" gives "a.png.tmp"), so the file stays in the same folder
  // and the rename can replace the target in one step.
  partial += ".tmp";
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(image, partial.c_str(), "png", &error, nullptr);
  if (error) g_error_free(error);
  g_object_unref(image);
  std::error_code ec;
  if (saved) std::filesystem::rename(partial, path, ec);
  if (!saved || ec) {
    std::filesystem::remove(partial, ec);
    return false;
  }
  return true;
}

AppIndicatorTray::AppIndicatorTray() = default;

AppIndicatorTray::~AppIndicatorTray() {
  if (impl_ && impl_->indicator) g_object_unref(impl_->indicator);
}

std::optional<std::string> AppIndicatorTray::build(const TrayConfig& config,
                                                   std::function<void(std::string_view)> on_menu,
                                                   std::function<void(TrayMouse)> on_icon) {
  impl_ = std::make_unique<Impl>();
  impl_->on_menu = std::move(on_menu);
  impl_->on_icon = std::move(on_icon);
  impl_->menu = gtk_menu_new();
  for (const auto& item : config.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    // Boxed one by one because the handlers keep a pointer to the string: growth of the vector
    // moves the boxes' owners, not the strings themselves.
    impl_->ids.push_back(std::make_unique<std::string>(item.id));
    auto* pair = new std::pair<Impl*, std::string*>(impl_.get(), impl_->ids.back().get());
    // The signal's closure owns the pair and frees it through the destroy notify once the handler
    // is gone.
    g_signal_connect_data(widget, "activate", G_CALLBACK(&Impl::on_item), pair,
                          [](gpointer p, GClosure*) { delete static_cast<std::pair<Impl*, std::string*>*>(p); },
                          GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(impl_->menu), widget);
    if (item.id == "open") impl_->open_item = widget;
  }
  // GTK 3 creates widgets hidden; without this the menu's items would not appear.
  gtk_widget_show_all(impl_->menu);
  const char* icon = config.icon_path.empty() ? "application-x-executable" : config.icon_path.c_str();
  impl_->indicator = app_indicator_new(config.id.c_str(), icon, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!impl_->indicator) return "icône de la zone de notification non créée";
  app_indicator_set_title(impl_->indicator, config.tooltip.c_str());
  app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->menu));
  if (impl_->open_item) app_indicator_set_secondary_activate_target(impl_->indicator, impl_->open_item);
  return std::nullopt;
}

// An indicator that was built is not necessarily visible: the watcher's name must also have an
// owner on the bus. The call blocks, for up to 1000 ms, and any bus failure counts as not shown.
bool AppIndicatorTray::shown() const {
  if (!impl_ || !impl_->indicator) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
      nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    if (error) g_error_free(error);
    return false;
  }
  // Must be a gboolean, not a bool: the "b" format writes a whole gboolean through the pointer.
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

void* AppIndicatorTray::secondary_activate_target() const {
  return impl_ && impl_->indicator ? app_indicator_get_secondary_activate_target(impl_->indicator) : nullptr;
}

}  // namespace ombrel::app::platform
