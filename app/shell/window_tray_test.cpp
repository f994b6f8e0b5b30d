/*
 * Checks the closing rule of the main window, the tray's actions and the application's setup, with
 * fakes in place of the desktop. The fixture's window lists the calls it receives in order, and
 * its loop keeps the exit code, so each test acts and then reads these records. Preferences are
 * real files in the fixture's data directory, rewritten between two closes to show that they are
 * not cached. The setup tests run setup_app with a fake tray and window builder, or with neither,
 * and then look at what it stored, wrote and reported.
 */
#include "app/shell/window_tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>

#include "app/appdata/app_paths.hpp"
#include "app/appdata/file_store.hpp"
#include "app/commands/release_notes.hpp"
#include "app/platform/page_access.hpp"
#include "app/shell/setup.hpp"
#include "app/testing/app_fixture.hpp"
#include "core/appdb/app_db.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;

// The directory must exist first, as the stream would otherwise fail without a word. Each call
// replaces the whole file, and the temporary stream closes at once, so the next read sees the new
// text.
void put_preferences(const AppFixture& fixture, std::string_view text) {
  std::filesystem::create_directories(fixture.data_dir());
  std::ofstream(fixture.data_dir() / "preferences.json") << text;
}

// The first close finds no file and the second a broken one; both fall back to hiding the window.
TEST(MainWindow, CloseHidesToTheTrayByDefaultAndWhenTheFileIsUnreadable) {
  AppFixture fixture;
  EXPECT_TRUE(on_main_window_event(fixture.app, "main", WindowEvent::CloseRequested));
  put_preferences(fixture, "{broken");
  EXPECT_TRUE(on_main_window_event(fixture.app, "main", WindowEvent::CloseRequested));
  EXPECT_EQ(fixture.window.calls, (std::vector<std::string>{"hide", "hide"}));
}

TEST(MainWindow, CloseEndsWhenCloseToTrayIsOffReadAfreshEachTime) {
  AppFixture fixture;
  put_preferences(fixture, R"({"profile":{"name":"","email":""},"notifications":{"close_to_tray":false}})");
  // False leaves the closing to the caller, so the window receives no call at all.
  EXPECT_FALSE(on_main_window_event(fixture.app, "main", WindowEvent::CloseRequested));
  EXPECT_TRUE(fixture.window.calls.empty());
  // A file without the notifications section counts as close_to_tray being on.
  put_preferences(fixture, R"({"profile":{"name":"","email":""}})");
  EXPECT_TRUE(on_main_window_event(fixture.app, "main", WindowEvent::CloseRequested));
}

TEST(MainWindow, CloseQuitsWhenNoTrayIsShownToBringTheWindowBack) {
  AppFixture fixture;
  fixture.tray.visible = false;
  EXPECT_FALSE(on_main_window_event(fixture.app, "main", WindowEvent::CloseRequested));
  // Unlike the event handler, this closes the window itself when the event is not cancelled, hence
  // the single "close" for two attempts.
  close_main_window(fixture.app);
  EXPECT_EQ(fixture.window.calls, (std::vector<std::string>{"close"}));
  // Asked at each close: a tray that appears later is used.
  fixture.tray.visible = true;
  EXPECT_TRUE(on_main_window_event(fixture.app, "main", WindowEvent::CloseRequested));
  // An absent tray is treated like one that is not shown.
  fixture.app.tray = nullptr;
  EXPECT_FALSE(on_main_window_event(fixture.app, "main", WindowEvent::CloseRequested));
  EXPECT_EQ(fixture.window.calls, (std::vector<std::string>{"close", "hide"}));
}

TEST(MainWindow, OtherEventsAndWindowsAreIgnored) {
  AppFixture fixture;
  // The event kind and the window label are each enough to ignore the event: the first call fails
  // on the kind, the second on the label.
  EXPECT_FALSE(on_main_window_event(fixture.app, "main", WindowEvent::Other));
  EXPECT_FALSE(on_main_window_event(fixture.app, "other", WindowEvent::CloseRequested));
  EXPECT_TRUE(fixture.window.calls.empty());
}

TEST(Tray, MenuAndIconActions) {
  AppFixture fixture;
  on_tray_menu_event(fixture.app, "open");
  EXPECT_EQ(fixture.window.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  // An unknown item neither quits nor touches the window.
  on_tray_menu_event(fixture.app, "other");
  EXPECT_FALSE(fixture.loop.quit_code);
  // The press that precedes a release must not act, or one click would bring the window back
  // twice. The count stays at the three calls made by "open", and the release below adds three
  // more.
  for (auto action : {platform::TrayMouse::LeftPress, platform::TrayMouse::RightClick,
                      platform::TrayMouse::DoubleClick, platform::TrayMouse::Enter, platform::TrayMouse::Move,
                      platform::TrayMouse::Leave, platform::TrayMouse::Other})
    on_tray_icon_event(fixture.app, action);
  EXPECT_EQ(fixture.window.calls.size(), 3u);
  on_tray_icon_event(fixture.app, platform::TrayMouse::LeftRelease);
  EXPECT_EQ(fixture.window.calls.size(), 6u);
  on_tray_menu_event(fixture.app, "quit");
  EXPECT_EQ(fixture.loop.quit_code, 0);
}

TEST(Tray, ShowWithoutAWindowDoesNothing) {
  AppFixture fixture;
  // Only the application's pointer is cleared; the fake window still exists and would record a
  // stray call.
  fixture.app.main_window = nullptr;
  show_main_window(fixture.app);
  EXPECT_TRUE(fixture.window.calls.empty());
}

TEST(Setup, FirstStartBuildsWindowAndTrayAndWritesDefaults) {
  AppFixture fixture;
  // Cleared so that the pointer found after setup can only be the one the builder returned.
  fixture.app.main_window = nullptr;
  platform::FakeTray tray;
  SetupPlatform platform;
  platform.tray = &tray;
  platform.build_main_window = [&]() -> std::expected<platform::MainWindow*, std::string> { return &fixture.window; };
  ASSERT_TRUE(setup_app(fixture.app, platform));
  EXPECT_EQ(fixture.app.main_window, &fixture.window);
  ASSERT_TRUE(tray.built);
  EXPECT_EQ(tray.built->id, "main-tray");
  EXPECT_EQ(tray.built->tooltip, "Ombrel");
  EXPECT_FALSE(tray.built->menu_on_left_click);
  ASSERT_EQ(tray.built->items.size(), 2u);
  EXPECT_EQ(tray.built->items[0].id, "open");
  EXPECT_EQ(tray.built->items[0].text, "Ouvrir Ombrel");
  EXPECT_EQ(tray.built->items[1].text, "Quitter");
  // The tray image is a copy of the window icon.
  ASSERT_EQ(tray.built->icon_path, (fixture.data_dir() / "tray-icon.png").string());
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(tray.built->icon_path.c_str(), &error);
  ASSERT_TRUE(image) << (error ? error->message : "");
  auto window = platform::main_window_config();
  ASSERT_TRUE(window);
  EXPECT_EQ(gdk_pixbuf_get_width(image), window->icon_size);
  EXPECT_EQ(gdk_pixbuf_get_height(image), window->icon_size);
  // A row must be exactly four bytes per pixel, without padding: 32 pixels would give 128 bytes.
  // The comparison below reads both images as one continuous run and needs this.
  ASSERT_EQ(gdk_pixbuf_get_rowstride(image), window->icon_size * 4);
  EXPECT_TRUE(std::equal(window->icon_rgba.begin(), window->icon_rgba.end(), gdk_pixbuf_get_pixels(image)));
  g_object_unref(image);
  // The data directory held no earlier database, so setup records a first start and the onboarding
  // is due.
  EXPECT_FALSE(fixture.app.states.find<ExistingInstall>()->value);
  EXPECT_EQ(fixture.app.states.find<AppPaths>()->app_data_dir, fixture.data_dir());
  EXPECT_EQ(fixture.call("should_show_onboarding", "{}").body, "true");
  // Calls the handler that setup gave to the tray, which shows that the menu is connected and not
  // just displayed.
  tray.on_menu("quit");
  EXPECT_EQ(fixture.loop.quit_code, 0);
}

TEST(Setup, AnExistingInstallAddsTheOnboardingFlagAsTrue) {
  AppFixture fixture;
  // The app.db of an earlier run (an empty file would be a cut first start).
  ASSERT_TRUE(open_app_db(fixture.data_dir()));
  put_preferences(fixture, R"({"profile":{"name":"","email":""}})");
  // An empty platform has neither tray nor window builder, and setup succeeds without them.
  ASSERT_TRUE(setup_app(fixture.app, SetupPlatform{}));
  EXPECT_TRUE(fixture.app.states.find<ExistingInstall>()->value);
  EXPECT_EQ(fixture.call("should_show_onboarding", "{}").body, "false");
}

TEST(Setup, FailuresStopTheStartWithTheirText) {
  AppFixture fixture;
  fixture.app.data_dir = []() -> std::expected<std::filesystem::path, std::string> {
    return std::unexpected(std::string("pas de HOME"));
  };
  EXPECT_EQ(setup_app(fixture.app, SetupPlatform{}).error(), "app_data_dir introuvable : pas de HOME");
  // A fresh fixture, because the first can no longer name its data directory. The tray's error
  // comes back as it is, while the directory's error gains a prefix.
  AppFixture other;
  platform::FakeTray tray;
  tray.failure = "pas de zone de notification";
  SetupPlatform platform;
  platform.tray = &tray;
  EXPECT_EQ(setup_app(other.app, platform).error(), "pas de zone de notification");
}

}  // namespace
}  // namespace ombrel::app
