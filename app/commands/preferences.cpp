#include "app/commands/preferences.hpp"

namespace ombrel::app {

Preferences get_preferences(App& app) { return load_preferences(app); }

std::expected<void, std::string> save_preferences(App& app, Preferences prefs) {
  return save_preferences_file(app, std::move(prefs));
}

bool should_show_onboarding(App& app) { return !load_preferences(app).onboarding_completed; }

void set_spellcheck_enabled(const std::shared_ptr<SpellcheckSwitch>& spellcheck, bool enabled) {
  spellcheck->enabled = enabled;
}

std::vector<CommandEntry> preference_commands() {
  constexpr auto Sync = Execution::Sync;
  return {
      command("get_preferences", Sync, get_preferences, arg::AppHandle{}),
      command("save_preferences", Sync, save_preferences, arg::AppHandle{}, arg::Json<Preferences>{"prefs"}),
      command("should_show_onboarding", Sync, should_show_onboarding, arg::AppHandle{}),
      command("set_spellcheck_enabled", Sync,
              [](bool enabled, const std::shared_ptr<SpellcheckSwitch>& spellcheck) {
                set_spellcheck_enabled(spellcheck, enabled);
              },
              arg::Json<bool>{"enabled"}, arg::State<SpellcheckSwitch>{"spellcheck"}),
  };
}

}  // namespace ombrel::app
