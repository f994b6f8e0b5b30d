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

}  // namespace ombrel::app
