#include "app/appdata/preferences.hpp"

#include <cerrno>
#include <cstdio>

#include "app/appdata/file_store.hpp"
#include "app/platform/log.hpp"
#include "core/base/error.hpp"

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

namespace {

// A file that does not read holds what the user had (a dictionary, settings
// edited by hand or left by another version): it goes whole under the first
// free name of "preferences.illisible.json", "preferences.illisible.1.json",
// ... before a save takes its place, and the log says where.
std::expected<void, std::string> set_unreadable_file_aside(const std::filesystem::path& path) {
  const auto refusal = [&](std::string_view why) {
    return std::unexpected("Les préférences illisibles de " + path.string() + " n'ont pas pu être mises de côté : " +
                           std::string(why));
  };
  constexpr int kNames = 1000;
  for (int n = 0; n < kNames; ++n) {
    const auto aside =
        path.parent_path() / ("preferences.illisible" + (n > 0 ? "." + std::to_string(n) : "") + ".json");
    const int error = rename_without_replacing(path, aside);
    if (error == EEXIST) continue;
    if (error != 0) return refusal(IoError::from_errno(error).text());
    platform::write_log_line(platform::kAppLogPrefix,
                             {"préférences illisibles gardées dans ", platform::outside(aside.string())});
    return {};
  }
  return refusal("aucun nom libre à côté");
}

}  // namespace

std::expected<void, std::string> save_preferences_file(const App& app, Preferences preferences) {
  auto path = preferences_path(app);
  if (!path) return std::unexpected(path.error());
  const auto held = read_whole_file(*path);
  const auto read = held ? read_preferences_text(*held) : json::Result<Preferences>(Preferences{});
  // Once the file says the onboarding is done, the page cannot undo it.
  if (!preferences.onboarding_completed && read) preferences.onboarding_completed = read->onboarding_completed;
  if (!read)
    if (auto aside = set_unreadable_file_aside(*path); !aside) return aside;
  return write_file_atomically(*path, preferences_file_text(preferences));
}

namespace {

// The text of an object that lacks the flag, with the flag added as its last
// member: every byte of the other members stays as the user wrote it (number
// texts, repeated keys, order, layout). An object whose closing brace stands
// on a line of its own gets the flag on an indented line of its own.
std::string with_flag_added(std::string_view text, bool empty_object, bool value) {
  const std::size_t close = text.find_last_of('}');
  std::size_t last = close;  // just after the last member, or after the opening brace
  while (last > 0 && std::string_view(" \t\n\r").find(text[last - 1]) != std::string_view::npos) --last;
  const bool own_line = text.substr(last, close - last).find('\n') != std::string_view::npos;
  std::string member = own_line ? "\n  \"onboarding_completed\": " : "\"onboarding_completed\":";
  member += value ? "true" : "false";
  std::string out(text.substr(0, last));
  if (!empty_object) out += ',';
  out += member;
  // An empty indented object has no line break left for its closing brace.
  if (empty_object && own_line) out += '\n';
  out += empty_object && own_line ? text.substr(close) : text.substr(last);
  return out;
}

}  // namespace

void migrate_onboarding_flag(const App& app, bool existing_install) {
  auto path = preferences_path(app);
  if (!path) return;
  std::string text;
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) {
    Preferences defaults;
    defaults.onboarding_completed = existing_install;
    // A new file: the defaults with their keys sorted.
    text = json::to_text(*json::parse(json::to_text(defaults)), json::WriteOptions{.pretty = true, .sort_keys = true});
  } else {
    auto old = read_whole_file(*path);
    if (!old) return;
    auto parsed = json::parse(*old);
    if (!parsed || !parsed->is_object() || parsed->find("onboarding_completed")) return;
    text = with_flag_added(*old, parsed->as_object().empty(), existing_install);
  }
  auto written = write_file_atomically(*path, text);
  if (!written) platform::write_log_line("[onboarding] ", {"drapeau non écrit : ", platform::outside(written.error())});
}

}  // namespace ombrel::app
