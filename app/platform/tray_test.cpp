/*
 * Runs the Linux tray against a real GTK session, and skips where gtk_init_check finds no display.
 * One test builds the icon with two menu items, activates the widget meant for a middle click and
 * looks at which callback recorded it. The other points the session bus address at a missing
 * socket and expects the icon to count as not shown.
 */
#include "app/platform/tray.hpp"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::app::platform {
namespace {

// Ayatana gives no plain left click: the menu's "open" item stands for it,
// and a middle click (the secondary activation) activates that item.
TEST(AppIndicatorTray, AMiddleClickActivatesTheOpenItem) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "pas d'écran X";
  AppIndicatorTray tray;
  std::vector<std::string> menu;
  std::vector<TrayMouse> icon;
  TrayConfig config;
  config.id = "ombrel-tray-test";
  config.items = {{"open", "Ouvrir Ombrel"}, {"quit", "Quitter"}};
  config.tooltip = "Ombrel";
  ASSERT_FALSE(tray.build(config, [&](std::string_view id) { menu.emplace_back(id); },
                          [&](TrayMouse action) { icon.push_back(action); }));
  auto* target = static_cast<GtkWidget*>(tray.secondary_activate_target());
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(GTK_IS_MENU_ITEM(target));
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(target)), "Ouvrir Ombrel");
  // Emits the item's own activate signal, so one "open" must reach the menu callback and nothing
  // the icon callback.
  gtk_menu_item_activate(GTK_MENU_ITEM(target));
  EXPECT_EQ(menu, std::vector<std::string>{"open"});
  EXPECT_TRUE(icon.empty());
}

TEST(AppIndicatorTray, WithoutATrayOnTheSessionItIsNotShown) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "pas d'écran X";
  AppIndicatorTray unbuilt;
  EXPECT_FALSE(unbuilt.shown());
  // No session bus at all: nobody can show the icon.
  const char* kept = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied, because g_setenv may invalidate the string that g_getenv returned.
  const std::string saved = kept ? kept : "";
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ombrel-no-bus", TRUE);
  AppIndicatorTray tray;
  TrayConfig config;
  config.id = "ombrel-tray-test-hidden";
  config.items = {{"open", "Ouvrir Ombrel"}};
  // The build still has to succeed without a bus: that state is reported by `shown`, not as an
  // error text.
  ASSERT_FALSE(tray.build(config, [](std::string_view) {}, [](TrayMouse) {}));
  EXPECT_FALSE(tray.shown());
  if (kept) g_setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), TRUE);
  else g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace ombrel::app::platform
