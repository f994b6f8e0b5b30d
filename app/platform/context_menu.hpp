// The spellcheck entries of the web view's context menu.
//
// On a right click in an editable place the menu gets a switch that turns
// spell checking on or off and, where the default menu has a fitting place,
// "Ajouter au dictionnaire". The native side does neither itself: it tells the
// page which entry was chosen through the event "spellcheck-menu-action"
// (payload "toggle" or "add-word"), and the page acts.
//
// Whether spell checking is on is the app's SpellcheckSwitch
// (app/state/spellcheck_switch.hpp); the shell passes it in.
//
// Thread safety: `plan_spellcheck_menu` is pure.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/platform/services.hpp"

namespace ombrel::app::platform {

// One item of the default menu, in menu order.
struct MenuEntry {
  std::string name;   // the item's internal name ("cut", "spellingGuess", ...)
  std::string label;  // not used for any decision
  bool is_command = false;
};

struct SpellcheckMenuPlan {
  bool add_switch = false;
  std::optional<std::size_t> add_word_at;  // index of "Ajouter au dictionnaire"
};

SpellcheckMenuPlan plan_spellcheck_menu(bool target_is_editable, std::span<const MenuEntry> entries);

inline constexpr std::string_view kSpellcheckEvent = "spellcheck-menu-action";
inline constexpr std::string_view kToggleEntry = "toggle";
inline constexpr std::string_view kAddWordEntry = "add-word";
inline constexpr std::string_view kAddWordLabel = "Ajouter au dictionnaire";

std::string_view spellcheck_switch_label(bool spellcheck_enabled);

// Tells the page which custom entry was chosen.
void emit_spellcheck_menu_action(platform::EventSink& events, std::string_view entry_id);

}  // namespace ombrel::app::platform
