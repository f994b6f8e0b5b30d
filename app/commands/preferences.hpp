// The preferences and onboarding commands of the page.
//
//   get_preferences         the preferences (defaults when the file is
//                           missing or damaged); never fails
//   save_preferences        `prefs`: the whole record, which replaces the file
//   should_show_onboarding  the negation of `onboarding_completed`
//   set_spellcheck_enabled  `enabled`: the spellcheck menu's switch
//
// Thread safety: synchronous commands, run on the main thread.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/dispatch/dispatcher.hpp"
#include "app/appdata/preferences.hpp"
#include "app/state/app_handle.hpp"
#include "app/state/spellcheck_switch.hpp"

namespace ombrel::app {

Preferences get_preferences(App& app);
std::expected<void, std::string> save_preferences(App& app, Preferences prefs);
bool should_show_onboarding(App& app);
void set_spellcheck_enabled(const std::shared_ptr<SpellcheckSwitch>& spellcheck, bool enabled);

std::vector<CommandEntry> preference_commands();

}  // namespace ombrel::app
