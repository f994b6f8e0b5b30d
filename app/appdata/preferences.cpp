#include "app/appdata/preferences.hpp"

#include <cstdio>

#include "app/appdata/file_store.hpp"
#include "app/platform/log.hpp"

namespace ombrel::app {

json::Result<Preferences> read_preferences_text(std::string_view text) { return json::from_text<Preferences>(text); }

std::string preferences_file_text(const Preferences& preferences) {
  // The compact form keeps the declaration order; re-reading it as a generic
  // value keeps that order for the indented writer.
  auto value = json::parse(json::to_text(preferences));
  return json::to_text(*value, json::WriteOptions{.pretty = true});
}

std::expected<std::filesystem::path, std::string> preferences_path(const App& app) {
  auto dir = app.data_dir();
  if (!dir) return std::unexpected(dir.error());
  if (auto made = ensure_directory(*dir); !made) return std::unexpected(made.error());
  return *dir / "preferences.json";
}

Preferences load_preferences(const App& app) {
  auto path = preferences_path(app);
  if (!path) return {};
  auto text = read_whole_file(*path);
  if (!text) return {};
  // The text reader refuses bytes that are not UTF-8 like any other fault.
  auto read = read_preferences_text(*text);
  return read ? std::move(*read) : Preferences{};
}

std::expected<void, std::string> save_preferences_file(const App& app, Preferences preferences) {
  // Once the file says the onboarding is done, the page cannot undo it.
  if (!preferences.onboarding_completed) preferences.onboarding_completed = load_preferences(app).onboarding_completed;
  auto path = preferences_path(app);
  if (!path) return std::unexpected(path.error());
  return write_file_atomically(*path, preferences_file_text(preferences));
}

void migrate_onboarding_flag(const App& app, bool existing_install) {
  auto path = preferences_path(app);
  if (!path) return;
  json::Value document;
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) {
    Preferences defaults;
    defaults.onboarding_completed = existing_install;
    document = *json::parse(json::to_text(defaults));
  } else {
    auto text = read_whole_file(*path);
    if (!text) return;
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_object() || parsed->find("onboarding_completed")) return;
    document = std::move(*parsed);
    document.push_member("onboarding_completed", json::Value(existing_install));
  }
  // Every key already in the file stays, unknown ones included; keys sorted.
  auto written = write_file_atomically(*path, json::to_text(document, json::WriteOptions{.pretty = true, .sort_keys = true}));
  if (!written) platform::write_log_line("[onboarding] ", {"drapeau non écrit : ", platform::outside(written.error())});
}

}  // namespace ombrel::app
