#include "app/platform/desktop_services.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include "app/appdata/file_store.hpp"
#include "app/platform/page_access.hpp"
#include "app/platform/single_instance.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel::app::platform {
namespace {

TEST(XdgAutostart, EnableWritesAnEntryWithoutArgumentsAndDisableRemovesIt) {
  ombrel::testing::TempDir dir;
  XdgAutostart autostart(dir.path() / "autostart", "fr.ombrel.desktop", "/opt/o mbrel/bin/\"ombrel\"");
  EXPECT_FALSE(autostart.is_enabled());
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(autostart.is_enabled());
  auto entry = *read_whole_file(dir.path() / "autostart" / "fr.ombrel.desktop.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/o mbrel/bin/\\\"ombrel\\\"\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);
  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_TRUE(autostart.disable());
}

TEST(GioOpener, RefusesAndLogsEverySchemeButMailTelAndWeb) {
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"smb://serveur/partage", R"x("smb://serveur/partage")x"},
      {"file:///etc/passwd", R"x("file:///etc/passwd")x"},
      {"FILE:///etc/passwd", R"x("FILE:///etc/passwd")x"},
      {"javascript:alert(1)", R"x("javascript:alert(1)")x"},
      {"ombrel-maison://ouvrir?x=1", R"x("ombrel-maison://ouvrir?x=1")x"},
      {"data:text/html,<script>alert(1)</script>", R"x("data:text/html,<script>alert(1)</script>")x"},
      {"httpx://a.fr", R"x("httpx://a.fr")x"},
      {"", R"x("")x"},
      {"x:\n[ombrel] \"faux\"", R"x("x:\x0a[ombrel] \x22faux\x22")x"},
  };
  GioOpener opener;
  for (const auto& [address, logged] : refused) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(opener.open(address)) << address;
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[ombrel] adresse refusée par l'ouvreur : " + std::string(logged) + "\n") << address;
  }
  for (std::string_view allowed : {"mailto:a@b.fr", "tel:+33100", "http://x.fr", "HTTPS://x.fr/a"})
    EXPECT_TRUE(opener_may_open(allowed)) << allowed;
}

TEST(SingleInstance, ASecondLaunchTellsTheFirstAndEnds) {
  ombrel::testing::TempDir dir;
  int shown = 0;
  SingleInstance first(dir.path());
  ASSERT_EQ(first.acquire([&] { ++shown; }), SingleInstance::Role::Primary);
  SingleInstance second(dir.path());
  EXPECT_EQ(second.acquire([] {}), SingleInstance::Role::Secondary);
  // The first instance hears of it on its main loop.
  for (int i = 0; i < 200 && shown == 0; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(10 * 1000);
  }
  EXPECT_EQ(shown, 1);
  ombrel::testing::TempDir other;
  SingleInstance elsewhere(other.path());
  EXPECT_EQ(elsewhere.acquire([] {}), SingleInstance::Role::Primary);
}

}  // namespace
}  // namespace ombrel::app::platform
