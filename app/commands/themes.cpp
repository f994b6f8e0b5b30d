/*
 * Serves style sheets to the page: lists those in a themes folder, returns the text of one chosen
 * by name, and puts a model sheet there when the folder is opened. Listing and reading share one
 * name check and one file reader, so they agree on what is acceptable. The commands that need the
 * disk get the folder from `themes_dir`, which creates it, while the built-in theme is answered
 * from a constant. Failures travel back as text in `std::expected`. No state is kept between
 * calls, so a changed file shows at the next one.
 */
#include "app/commands/themes.hpp"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/appdata/app_paths.hpp"
#include "app/appdata/file_store.hpp"
#include "core/base/error.hpp"

namespace ombrel::app {

namespace {

// The raw string ends only at `)css"`, so quotes and `rgb(...)` need no escape. Both selectors
// have the same CSS specificity: when the attribute sits on the root element, the dark block wins
// because it comes second. The tests pin the byte size and the line count, so an edit here that
// changes either must update them.
constexpr std::string_view kTemplateCss = R"css(/*
 * Ombrel — Template de thème
 * ──────────────────────────────────────────────────────────────────────────────
 * Pour créer votre propre thème :
 *   1. Dupliquez ce fichier et renommez-le (ex: mon-theme.css)
 *   2. Modifiez les valeurs ci-dessous
 *   3. Enregistrez — le thème apparaît automatiquement dans Ombrel
 *
 * Toutes les valeurs correspondent au thème par défaut de Ombrel. Le bloc
 * `:root` est le mode clair, `[data-theme="dark"]` le mode sombre : Ombrel
 * choisit l'un ou l'autre d'après le mode du système.
 *
 * surface-*  fonds (sheet = fiche, chrome = barre de titre, sidebar, panneau)
 * border-*   bordures et séparateurs
 * text-*     textes, du plus contrasté (title) au plus discret (hint)
 * accent, info, success, warning, danger : couleurs d'action et d'état
 * ──────────────────────────────────────────────────────────────────────────────
 */

/* ── Mode clair ────────────────────────────────────────────────────────────── */
:root {
  --surface-sheet: #ffffff;
  --surface-chrome: #f6f6f6;
  --surface-track: #e6e6e6;
  --surface-selected: #ffffff;
  --surface-raised: #dedede;
  --surface-active: #d8d8d8;
  --surface-hover: #ededed;
  --surface-kbd: #f2f2f2;
  --surface-popover: #ffffff;
  --border-default: #dcdcdc;
  --border-subtle: #ededed;
  --border-input: #d8d8d8;
  --border-divider: #e6e6e6;
  --text-title: #282828;
  --text-heading: #2e2e2e;
  --text-body: #2e2e2e;
  --text-active: #393939;
  --text-selected: #5c5c5c;
  --text-strong: #494949;
  --text-badge: #565656;
  --text-default: #626262;
  --icon-default: #717171;
  --text-muted: #707070;
  --text-placeholder: #707070;
  --text-hint: #707070;
  --text-editor-placeholder: #707070;
  --text-kbd: #6e6e6e;
  --accent: #0a59a8;
  --text-on-accent: #ffffff;
  --info: #0a59a8;
  --info-surface: #c8dcf2;
  --success: #0e6d0e;
  --success-surface: #dbeedb;
  --warning: #7d5617;
  --warning-surface: #f0e2cc;
  --danger: #941e1e;
  --danger-surface: #dec0c0;
  --shadow-popover: 0 4px 16px rgb(0 0 0 / 0.12);
}

/* ── Mode sombre ───────────────────────────────────────────────────────────── */
[data-theme="dark"] {
  --surface-sheet: #0d0d0d;
  --surface-chrome: #171717;
  --surface-track: #242424;
  --surface-selected: #363636;
  --surface-raised: #2a2a2a;
  --surface-active: #2e2e2e;
  --surface-hover: #1f1f1f;
  --surface-kbd: #1a1a1a;
  --surface-popover: #1c1c1c;
  --border-default: #2b2b2b;
  --border-subtle: #1e1e1e;
  --border-input: #2e2e2e;
  --border-divider: #242424;
  --text-title: #e0e0e0;
  --text-heading: #d8d8d8;
  --text-body: #d8d8d8;
  --text-active: #c8c8c8;
  --text-selected: #c0c0c0;
  --text-strong: #b0b0b0;
  --text-badge: #a0a0a0;
  --text-default: #909090;
  --icon-default: #808080;
  --text-muted: #686868;
  --text-placeholder: #555555;
  --text-hint: #484848;
  --text-editor-placeholder: #3a3a3a;
  --text-kbd: #4d4d4d;
  --accent: #5ba8f5;
  --text-on-accent: #0d0d0d;
  --info: #5ba8f5;
  --info-surface: #20354b;
  --success: #17b517;
  --success-surface: #172a17;
  --warning: #dea74d;
  --warning-surface: #493b24;
  --danger: #eb9b9b;
  --danger-surface: #4c3838;
  --shadow-popover: 0 4px 16px rgb(0 0 0 / 0.5);
}
)css";

// The explicit length makes GLib check every byte: a zero byte inside the text fails, and an empty
// text passes.
bool valid_text(const std::string& text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// A name that stays one file inside the folder.
bool plain_file_name(std::string_view name) {
  // The name is checked before ".css" is added; an empty one would otherwise become the file
  // ".css".
  if (name.empty() || name == "." || name == "..") return false;
  // The backslash is refused on every platform, even where it is an ordinary character in file
  // names, so "a\b" is neither listed nor read.
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  // The system's file calls stop at a zero byte and would open a shorter name than the one
  // checked.
  if (name.find('\0') != std::string_view::npos) return false;
  // A drive prefix ("C:") names a root elsewhere.
  if (name.size() >= 2 && name[1] == ':') return false;
  return true;
}

// A theme's text as the page takes it: a file of UTF-8. The listing offers
// only the files this reads, so that no theme offered is refused once chosen.
std::expected<std::string, std::string> read_theme_file(const std::filesystem::path& path, const std::string& name) {
  // A missing file passes this test on purpose: the open below fails on it and gives the system's
  // own message. Links are followed, so a link to a regular file is accepted.
  std::error_code kind;
  if (std::filesystem::exists(path, kind) && !std::filesystem::is_regular_file(path, kind))
    return std::unexpected("Le thème « " + name + " » n'est pas un fichier.");
  std::ifstream in(path, std::ios::binary);
  // `errno` must be read right after the open, before another call can overwrite it.
  if (!in) return std::unexpected(os_error_text(errno));
  std::ostringstream text;
  // An empty file inserts no characters, which sets the fail bit on `text` but not on `in`; the
  // result is then an empty theme, not an error.
  text << in.rdbuf();
  if (in.bad()) return std::unexpected(os_error_text(errno));
  std::string css = std::move(text).str();
  if (!valid_text(css)) return std::unexpected("Le thème « " + name + " » n'est pas un texte UTF-8 valide.");
  return css;
}

}  // namespace

// The view points at a constant with static storage, so it stays valid for the whole run.
std::string_view theme_template_css() { return kTemplateCss; }

// An existing folder is no error for `create_directories`, so this can run on each call, and a
// folder deleted meanwhile is made again.
std::expected<std::filesystem::path, std::string> themes_dir(const App& app) {
  auto paths = AppPaths::resolve(app);
  if (!paths) return std::unexpected(paths.error());
  auto dir = paths->app_data_dir / "themes";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected(os_error_text(error));
  return dir;
}

std::vector<ThemeEntry> clone_theme_entries(const std::vector<std::string>& builtin_names) {
  std::vector<ThemeEntry> out;
  out.reserve(builtin_names.size());
  for (const auto& name : builtin_names) out.push_back({name, true});
  return out;
}

// Never reports an error: a folder that cannot be opened gives an empty list, and a failure midway
// keeps the names found so far.
std::vector<std::string> collect_theme_names(const std::filesystem::path& folder,
                                             const std::vector<std::string>& builtin_names) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return names;
  // Stepping with `increment(error)` avoids the exception that `++` in a range-for could throw.
  for (std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const auto& path = it->path();
    // The comparison is case-sensitive because reading appends ".css" in lower case: "Aube.CSS"
    // would be listed, then not found under that name where case counts.
    if (path.extension() != ".css") continue;
    std::string stem = path.stem().string();
    if (!plain_file_name(stem) || !valid_text(stem)) continue;
    // A "default.css" in the folder could never be reached, since reading answers that name from
    // the constant, and it would show twice in the list.
    if (std::ranges::find(builtin_names, stem) != builtin_names.end() || stem == "template") continue;
    // The whole file is read and its text dropped, so the cost of a listing grows with the size of
    // the themes.
    if (!read_theme_file(path, stem)) continue;
    names.push_back(std::move(stem));
  }
  return names;
}

std::expected<std::vector<ThemeEntry>, std::string> list_themes_from_folder(const App& app) {
  auto dir = themes_dir(app);
  if (!dir) return std::unexpected(dir.error());
  const std::vector<std::string> builtin{std::string(kDefaultThemeName)};
  auto entries = clone_theme_entries(builtin);
  auto names = collect_theme_names(*dir, builtin);
  // Directory order is unspecified, hence the sort. It compares bytes, so capitals come first:
  // "Nuit", "Zen", "aube". The built-in entry is already in `entries` and keeps its first place.
  std::ranges::sort(names);
  for (auto& name : names) entries.push_back({std::move(name), false});
  return entries;
}

std::expected<std::string, std::string> read_theme_css_from_folder(const App& app, const std::string& name) {
  // Answered before `themes_dir`, so choosing the built-in theme does not create the folder.
  if (name == kDefaultThemeName) return std::string(kDefaultThemeCss);
  // Must come before the path is built: with `/`, an absolute right-hand side replaces the folder
  // instead of being added to it.
  if (!plain_file_name(name)) return std::unexpected("Nom de thème invalide : « " + name + " »");
  auto dir = themes_dir(app);
  if (!dir) return std::unexpected(dir.error());
  // The suffix is appended, not set with `replace_extension`, which would turn "a.b" into "a.css"
  // instead of "a.b.css".
  return read_theme_file(*dir / (name + ".css"), name);
}

std::expected<void, std::string> open_themes_folder_in_explorer(const App& app) {
  auto dir = themes_dir(app);
  if (!dir) return std::unexpected(dir.error());
  const auto model = *dir / "template.css";
  std::error_code error;
  // Written only when the file is surely absent. If the test itself fails, nothing is written, so
  // a model the user has edited is not replaced.
  if (!std::filesystem::exists(model, error) && !error) {
    (void)write_file_atomically(model, kTemplateCss);  // a failed write still shows the folder
  }
  if (!app.opener || !app.opener->open(dir->string()))
    return std::unexpected("impossible d'ouvrir le dossier " + dir->string());
  return {};
}

std::vector<CommandEntry> theme_commands() {
  // The `arg` items stand in the order of the lambda's parameters, and the text in `arg::Json` is
  // the key the page sends.
  return {
      command("list_themes", Execution::Sync, [](App& app) { return list_themes_from_folder(app); },
              arg::AppHandle{}),
      command("read_theme_css", Execution::Sync,
              [](App& app, const std::string& name) { return read_theme_css_from_folder(app, name); },
              arg::AppHandle{}, arg::Json<std::string>{"name"}),
      command("open_themes_folder", Execution::Sync, [](App& app) { return open_themes_folder_in_explorer(app); },
              arg::AppHandle{}),
      // The pointer comes back when the page lost it over the window (a
      // drag that ended outside, a hidden cursor left behind).
      command("restore_pointer_visibility", Execution::Sync,
              [](App& app) -> std::expected<std::int64_t, std::string> {
                // Without a main window there is nothing to reset, and the command still answers
                // 0.
                if (app.main_window) app.main_window->reset_cursor();
                return 0;
              },
              arg::AppHandle{}),
  };
}

}  // namespace ombrel::app
