// Theme commands: the user's style sheets in the folder "themes" of the
// application data directory, each setting the page's colour variables for
// the light and the dark mode. No workspace and no session lock: files only.
//
// "default" is built in (no file, always listed first); "template.css" is
// the commented model that `open_themes_folder` writes once and never lists.
// A theme name is a plain file name: separators, roots and ".." are refused
// before anything is read.
//
// Thread safety: main thread; the folder is the only shared thing.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/dispatch/dispatcher.hpp"
#include "app/state/app_handle.hpp"
#include "json/record.hpp"

namespace ombrel::app {

struct ThemeEntry {
  std::string name;
  bool builtin = false;
  friend bool operator==(const ThemeEntry&, const ThemeEntry&) = default;
};
constexpr auto describe(std::type_identity<ThemeEntry>) {
  return json::record("ThemeEntry", json::field("name", &ThemeEntry::name),
                      json::field("builtin", &ThemeEntry::builtin));
}

inline constexpr std::string_view kDefaultThemeName = "default";
inline constexpr std::string_view kDefaultThemeCss =
    "/* Thème par défaut — suit automatiquement le mode système (clair/sombre) */\n";
// The model of a theme: every colour variable with the built-in values.
std::string_view theme_template_css();

// "<data dir>/themes", made with its missing parents.
std::expected<std::filesystem::path, std::string> themes_dir(const App& app);

// One entry per built-in name, in order.
std::vector<ThemeEntry> clone_theme_entries(const std::vector<std::string>& builtin_names);
// The custom theme names of a folder, in listing order: lower-case "css"
// files whose stem is valid text, neither built in nor "template".
std::vector<std::string> collect_theme_names(const std::filesystem::path& folder,
                                             const std::vector<std::string>& builtin_names);

std::expected<std::vector<ThemeEntry>, std::string> list_themes_from_folder(const App& app);
std::expected<std::string, std::string> read_theme_css_from_folder(const App& app, const std::string& name);
std::expected<void, std::string> open_themes_folder_in_explorer(const App& app);

std::vector<CommandEntry> theme_commands();

}  // namespace ombrel::app
