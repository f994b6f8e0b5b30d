// Theme commands against a real themes folder.
#include "app/commands/themes.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/testing/app_fixture.hpp"

namespace ombrel::app {
namespace {

// GoogleTest builds a new fixture for each test. The themes folder does not exist until `write` or
// a command creates it, which some tests rely on.
class ThemeCommands : public ::testing::Test {
 protected:
  testing::AppFixture fx;
  std::filesystem::path themes() const { return fx.data_dir() / "themes"; }
  // Binary mode keeps the bytes exact, as the invalid UTF-8 cases need; an existing file is
  // replaced.
  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(themes());
    std::ofstream(themes() / name, std::ios::binary) << text;
  }
};

TEST(ThemeTemplate, HasItsLayout) {
  const std::string_view css = theme_template_css();
  // Counted in bytes, so each accented letter and each line-drawing character counts for more than
  // one.
  EXPECT_EQ(css.size(), 3757u);
  EXPECT_EQ(std::ranges::count(css, '\n'), 102);
  EXPECT_TRUE(css.starts_with("/*\n * Ombrel — Template de thème\n * ─"));
  EXPECT_TRUE(css.ends_with("  --shadow-popover: 0 4px 16px rgb(0 0 0 / 0.5);\n}\n"));
  EXPECT_NE(css.find("\n:root {\n  --surface-sheet: #ffffff;\n"), std::string_view::npos);
  EXPECT_NE(css.find("\n[data-theme=\"dark\"] {\n  --surface-sheet: #0d0d0d;\n"), std::string_view::npos);
  // Section lines are 82 characters.
  for (std::string_view title : {"/* ── Mode clair ", "/* ── Mode sombre "}) {
    const auto at = css.find(title);
    ASSERT_NE(at, std::string_view::npos);
    const auto line = css.substr(at, css.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(" */"));
    // Characters are counted here, not bytes: "─" alone takes three bytes in UTF-8.
    EXPECT_EQ(g_utf8_strlen(line.data(), static_cast<gssize>(line.size())), 82);
  }
  EXPECT_EQ(kDefaultThemeCss.size(), 82u);
}

// Only the themes that can be chosen are offered: a folder named like a
// theme and a file that is not UTF-8 would be refused once chosen.
TEST_F(ThemeCommands, ListsTheFolderAfterTheBuiltInTheme) {
  // This first call also creates the folder, and an empty one lists only the built-in theme.
  EXPECT_EQ(fx.call("list_themes", "{}").body, R"([{"name":"default","builtin":true}])");
  for (auto name :
       {"default.css", "template.css", "Nuit.css", "notes.txt", "Aube.CSS", "aube.css", "Zen.css"})
    write(name, ":root{}");
  std::filesystem::create_directories(themes() / "dossier.css");
  write("bad.css", "\xff\xfe");
  write("a\\b.css", ":root{}");  // a name the reading refuses
  // Of all the files written, only "Nuit", "aube" and "Zen" remain. "Aube.CSS" and "aube.css" must
  // be two files, so the test expects a file system that tells case apart.
  EXPECT_EQ(collect_theme_names(themes(), {"default"}).size(), 3u);
  const auto listed = fx.call("list_themes", "{}").body;
  EXPECT_EQ(listed, R"([{"name":"default","builtin":true},{"name":"Nuit","builtin":false},{"name":"Zen","builtin":false},)"
                    R"({"name":"aube","builtin":false}])");
  // Each custom theme offered must also be readable, which ties the listing to the reading.
  for (auto name : {"Nuit", "Zen", "aube"})
    EXPECT_EQ(fx.call("read_theme_css", R"({"name":")" + std::string(name) + R"("})").status, 200) << name;
}

TEST_F(ThemeCommands, ReadsOnlyPlainNames) {
  EXPECT_EQ(fx.call("read_theme_css", R"({"name":"default"})").body,
            json::to_text(std::string(kDefaultThemeCss)));
  // Must stay ahead of the first `write`, which creates the folder itself.
  EXPECT_FALSE(std::filesystem::exists(themes()));  // the built-in theme touches no disk
  write("Nuit.css", ":root { --accent: #000; }\n");
  write("x.css", "secret");
  // Placed exactly where "../outside" would lead from the themes folder once ".css" is added, so a
  // missing name check would return its text.
  std::ofstream(fx.data_dir() / "outside.css") << "outside";
  EXPECT_EQ(fx.call("read_theme_css", R"({"name":"Nuit"})").body,
            json::to_text(std::string(":root { --accent: #000; }\n")));
  // The names are pasted into JSON: "sub\\\\x" in the source is `sub\\x` in the request and
  // `sub\x` once decoded.
  for (auto name : {"../outside", "..", "a/b", "/etc/passwd", "sub\\\\x", "C:x", ""}) {
    SCOPED_TRACE(name);
    auto answer = fx.call("read_theme_css", R"({"name":")" + std::string(name) + R"("})");
    EXPECT_EQ(answer.status, 400);
    // Looks for the file's text as a JSON string would end it. The refusal may quote the name
    // "../outside", but there a space and a closing « » » follow, so it does not match.
    EXPECT_EQ(answer.body.find("outside\""), std::string::npos);
  }
  // A well-formed name without a file gets the same status as a refused one.
  EXPECT_EQ(fx.call("read_theme_css", R"({"name":"absent"})").status, 400);
  write("bad.css", "\xff\xfe");
  EXPECT_EQ(fx.call("read_theme_css", R"({"name":"bad"})").status, 400);
}

TEST_F(ThemeCommands, OpeningTheFolderWritesTheTemplateOnce) {
  EXPECT_EQ(fx.call("open_themes_folder", "{}").body, "null");
  ASSERT_EQ(fx.opener.opened, std::vector<std::string>{themes().string()});
  std::ifstream in(themes() / "template.css", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, theme_template_css());
  // Stands for a user's edit, which the second opening must leave alone.
  write("template.css", "changé");
  fx.call("open_themes_folder", "{}");
  std::ifstream again(themes() / "template.css", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), "changé");
  // The model is in the folder by now and still is not offered as a theme.
  EXPECT_EQ(fx.call("list_themes", "{}").body, R"([{"name":"default","builtin":true}])");
}

TEST_F(ThemeCommands, PointerVisibilityResetsTheWindowsCursor) {
  EXPECT_EQ(fx.call("restore_pointer_visibility", "{}").body, "0");
  // The comparison covers the whole record of calls, so a second call on the window would fail the
  // test too.
  EXPECT_EQ(fx.window.calls, std::vector<std::string>{"reset_cursor"});
}

// A folder named like a theme, or bytes that are not UTF-8, are refused in
// words the page can show, never read as an empty theme.
TEST_F(ThemeCommands, AFolderOrBytesThatAreNotTextAreRefusedInFrench) {
  std::filesystem::create_directories(themes() / "dossier.css");
  write("bad.css", "\xff\xfe");
  // The full sentences are compared, so a change of wording in `read_theme_file` must be repeated
  // here.
  for (auto [name, text] : {std::pair{"dossier", "Le thème « dossier » n'est pas un fichier."},
                            std::pair{"bad", "Le thème « bad » n'est pas un texte UTF-8 valide."}}) {
    auto answer = fx.call("read_theme_css", R"({"name":")" + std::string(name) + R"("})");
    EXPECT_EQ(answer.status, 400) << name;
    EXPECT_EQ(answer.body, json::to_text(std::string(text))) << name;
  }
}

}  // namespace
}  // namespace ombrel::app
