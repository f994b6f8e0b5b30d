/*
 * Checks the manifest's values and runs the permission, opener and policy functions on fixed
 * examples, with one more case for the window icon's pixels. Most expected values are written out,
 * so a deliberate change to a table needs a matching change here. Settings that differ between
 * builds are compared with their macro or checked by shape. The window and policy cases also read
 * the page file table, so the generated page data must be linked in.
 */
#include "web/native/manifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "web/native/page_files.hpp"
#include "web/native/window_icon.hpp"

namespace ombrel::web {
namespace {

TEST(Manifest, IdentityAndUpdaterSettings) {
  const Manifest& m = manifest();
  EXPECT_EQ(m.identity.product_name, "ombrel");
  EXPECT_EQ(m.identity.version, "0.6.0");
  // Two dots mean three parts, as in "a.b.c"; the parts themselves depend on the build.
  EXPECT_EQ(std::count(m.identity.identifier.begin(), m.identity.identifier.end(), '.'), 2);
  EXPECT_EQ(m.identity.icon_files.size(), 5u);
  EXPECT_TRUE(m.updater.endpoint.starts_with("https://"));
  EXPECT_TRUE(m.updater.endpoint.ends_with("/updates/latest.json"));
  // Only the length is checked: 152 is 38 groups of four base64 characters, so a key cut short
  // fails here, but a different key of equal length passes.
  EXPECT_EQ(m.updater.pubkey.size(), 152u);
  EXPECT_EQ(m.updater.install_mode, "passive");
  // The macro must have the same value for this test as for the manifest's own source.
  EXPECT_EQ(m.product_site, OMBREL_PRODUCT_SITE);
}

TEST(Manifest, MainWindowEntry) {
  const WindowEntry* main = window_entry("main");
  // An ASSERT, because the lines below dereference the pointer.
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(window_entry("other"), nullptr);
  EXPECT_EQ(main->title, "Ombrel");
  EXPECT_EQ(main->width, 1360);
  EXPECT_EQ(main->height, 840);
  EXPECT_FALSE(main->create_at_start);
  EXPECT_FALSE(main->drag_drop_handled_by_shell);
  EXPECT_TRUE(main->zoom_hotkeys);
  EXPECT_EQ(main->background_throttling, "disabled");
  // The page draws the title bar; the window stays resizable without a frame.
  EXPECT_FALSE(main->decorations);
  EXPECT_TRUE(main->resizable);
  EXPECT_FALSE(main->incognito);
  EXPECT_FALSE(main->center);
  // The window's url is a stored page file, not the fallback.
  EXPECT_EQ(lookup_page_file(main->url)->path, "/index.html");
}

TEST(Manifest, PermissionTable) {
  const auto granted = manifest().granted_service_commands;
  EXPECT_EQ(granted.size(), 127u);
  // A set drops duplicates, so an equal count proves that no command is listed twice.
  EXPECT_EQ(std::set<std::string_view>(granted.begin(), granted.end()).size(), 127u);
  // Granted commands stand beside close neighbours that are refused, such as minimize and
  // maximize. The granted ones also show that the bisecting lookup finds entries in different
  // parts of the table.
  const std::pair<std::string_view, bool> cases[] = {
      {"get_preferences", true},
      {"any_application_command_at_all", true},
      {"plugin:process|restart", true},
      {"plugin:process|exit", false},
      {"plugin:clipboard-manager|read_text", true},
      {"plugin:clipboard-manager|write_image", true},
      {"plugin:clipboard-manager|write_html", true},
      {"plugin:clipboard-manager|clear", false},
      {"plugin:window|minimize", true},
      {"plugin:window|maximize", false},
      {"plugin:window|set_title", false},
      {"plugin:updater|download_and_install", true},
      {"plugin:opener|open_path", false},
      {"plugin:fs|read_file", false},
      {"plugin:", false},
  };
  for (const auto& [command, allowed] : cases) EXPECT_EQ(page_may_call(command), allowed) << command;
}

TEST(Manifest, OpenerSchemes) {
  // The refused cases cover unlisted schemes, a scheme that merely begins with "http", and an
  // address shorter than any prefix.
  const std::pair<std::string_view, bool> cases[] = {
      {"mailto:a@b.fr", true}, {"tel:+33100", true},  {"http://x.fr", true}, {"HTTPS://x.fr/a", true},
      {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"httpx://a", false}, {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(opener_may_open(url), allowed) << url;
}

TEST(Manifest, ContentSecurityPolicyHeader) {
  const std::string site = OMBREL_PRODUCT_SITE;
  const std::string header = content_security_policy("/index.html");
  // Despite its name this is the complete header. The hash comes from the page table because it
  // changes with the boot script; the document must have exactly one, or the texts differ.
  const std::string expected_start =
      "base-uri 'self' " + site +
      "; connect-src 'self' ipc: http://ipc.localhost ws: wss: ombrel-asset: http://ombrel-asset.localhost"
      "; default-src 'self'; font-src 'self' data: " + site +
      "; form-action 'none'; frame-src https: http: ombrel-asset: http://ombrel-asset.localhost"
      "; img-src 'self' data: blob: https: ombrel-asset: http://ombrel-asset.localhost"
      "; media-src 'self' data: blob: https: ombrel-asset: http://ombrel-asset.localhost"
      "; object-src 'none'; script-src 'self' " + site + " " + std::string(inline_script_hashes("/index.html")[0]) +
      "; style-src 'self' 'unsafe-inline' " + site + "; worker-src 'self' blob:";
  EXPECT_EQ(header, expected_start);

  const std::string_view nonce[] = {"'nonce-abc'"};
  const std::string with_nonce = content_security_policy("/index.html", nonce);
  // The search stops at the next semicolon, so a nonce that landed in another directive would not
  // satisfy the check.
  const auto script = with_nonce.substr(with_nonce.find("script-src"));
  EXPECT_NE(script.substr(0, script.find(';')).find("'nonce-abc'"), std::string::npos);
  // style-src never takes a nonce or hash: 'unsafe-inline' must keep working there.
  const auto style = with_nonce.substr(with_nonce.find("style-src"));
  // The whole directive is compared, so any added source fails, not just a nonce. Browsers ignore
  // 'unsafe-inline' once a list holds a nonce or hash.
  EXPECT_EQ(style.substr(0, style.find(';')), "style-src 'self' 'unsafe-inline' " + site);

  // A document without inline scripts gets the plain policy.
  EXPECT_EQ(content_security_policy("/other.html").find("sha256-"), std::string::npos);
}

TEST(Manifest, WindowIconIsSixteenSquareRgba) {
  const auto pixels = window_icon_rgba();
  // 16 x 16 pixels of 4 bytes each give 1,024.
  EXPECT_EQ(pixels.size(), static_cast<std::size_t>(kWindowIconSize * kWindowIconSize * 4));
  // Transparent corner, opaque centre.
  EXPECT_EQ(pixels[3], 0);
  // Row 8, column 8 is pixel 8 * 16 + 8 = 136; its alpha is the last of its four bytes, at 136 * 4
  // + 3 = 547.
  EXPECT_EQ(pixels[(8 * kWindowIconSize + 8) * 4 + 3], 255);
}

}  // namespace
}  // namespace ombrel::web
