// Preferences: the user's settings for the whole application, kept in
// `preferences.json` in the application data directory, per machine and per
// user, never synchronised.
//
// A missing or damaged file never stops anything: `load_preferences` gives
// the defaults in its place, silently, and leaves the file alone; the save
// that replaces a damaged file first keeps it whole beside it. The file is
// read afresh at every use (nothing is cached) and written whole by
// `save_preferences_file`; `migrate_onboarding_flag` adds the onboarding flag
// once at start-up and leaves the text of every other member as it was. The records decode through the JSON layer's record codec
// (object or positional form; only `profile` is required).
//
// Thread safety: callers run on the main thread; reads and writes of the file
// never overlap there. Writes are atomic (app/appdata/file_store.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "app/state/app_handle.hpp"
#include "json/record.hpp"

namespace ombrel::app {

struct ProfilePreferences {
  std::string name;
  std::string username;
  std::string email;
  bool operator==(const ProfilePreferences&) const = default;
};

struct EditorPreferences {
  std::string heading_font_family = "serif";
  std::string body_font_family = "sans";
  std::uint32_t font_size = 16;
  std::uint32_t max_width = 720;
  bool operator==(const EditorPreferences&) const = default;
};

struct NotificationPreferences {
  bool assignment = true;
  bool mention = true;
  bool close_to_tray = true;
  bool operator==(const NotificationPreferences&) const = default;
};

struct Preferences {
  ProfilePreferences profile;
  EditorPreferences editor;
  std::string theme = "default";
  NotificationPreferences notifications;
  bool pin_stragglers_home = false;
  bool show_pm_ids = true;
  bool onboarding_completed = false;
  bool whiteboard_wheel_zoom = false;
  bool spellcheck_enabled = true;
  std::vector<std::string> custom_dictionary;
  bool mention_autocomplete_enabled = true;
  std::uint32_t mention_autocomplete_delay_ms = 200;
  bool restore_tabs_on_launch = true;
  bool operator==(const Preferences&) const = default;
};

constexpr auto describe(std::type_identity<ProfilePreferences>) {
  using P = ProfilePreferences;
  return json::record("ProfilePreferences", json::field("name", &P::name),
                      json::field("username", &P::username).with_default(), json::field("email", &P::email));
}

constexpr auto describe(std::type_identity<EditorPreferences>) {
  using E = EditorPreferences;
  return json::record("EditorPreferences", json::field("heading_font_family", &E::heading_font_family),
                      json::field("body_font_family", &E::body_font_family), json::field("font_size", &E::font_size),
                      json::field("max_width", &E::max_width));
}

constexpr auto describe(std::type_identity<NotificationPreferences>) {
  using N = NotificationPreferences;
  return json::record("NotificationPreferences", json::field("assignment", &N::assignment).with_default(true),
                      json::field("mention", &N::mention).with_default(true),
                      json::field("close_to_tray", &N::close_to_tray).with_default(true));
}

// A field's `with_default()` takes the member type's empty value, which for
// the nested records is their default above.
constexpr auto describe(std::type_identity<Preferences>) {
  using P = Preferences;
  return json::record(
      "Preferences", json::field("profile", &P::profile), json::field("editor", &P::editor).with_default(),
      json::field("theme", &P::theme).with_default("default"),
      json::field("notifications", &P::notifications).with_default(),
      json::field("pin_stragglers_home", &P::pin_stragglers_home).with_default(false),
      json::field("show_pm_ids", &P::show_pm_ids).with_default(true),
      json::field("onboarding_completed", &P::onboarding_completed).with_default(false),
      json::field("whiteboard_wheel_zoom", &P::whiteboard_wheel_zoom).with_default(false),
      json::field("spellcheck_enabled", &P::spellcheck_enabled).with_default(true),
      json::field("custom_dictionary", &P::custom_dictionary).with_default(),
      json::field("mention_autocomplete_enabled", &P::mention_autocomplete_enabled).with_default(true),
      json::field("mention_autocomplete_delay_ms", &P::mention_autocomplete_delay_ms).with_default(200u),
      json::field("restore_tabs_on_launch", &P::restore_tabs_on_launch).with_default(true));
}

// Reads the file's text as preferences (only whitespace may follow).
json::Result<Preferences> read_preferences_text(std::string_view text);
// The file's form: two-space indentation, keys in declaration order.
std::string preferences_file_text(const Preferences& preferences);

// The path of preferences.json, after creating the data directory.
std::expected<std::filesystem::path, std::string> preferences_path(const App& app);
Preferences load_preferences(const App& app);
std::expected<void, std::string> save_preferences_file(const App& app, Preferences preferences);
void migrate_onboarding_flag(const App& app, bool existing_install);

}  // namespace ombrel::app
