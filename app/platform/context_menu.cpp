/*
 * Decides where the spellcheck entries go in a context menu and reports the chosen one to the
 * page. Planning only reads the default menu's item names and kinds and returns positions; the
 * caller changes the menu.
 */
#include "app/platform/context_menu.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace ombrel::app::platform {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // The cast keeps bytes above 0x7F from reaching tolower as negative values, which is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Names in both sets must be written in lower case, because in_set lowers only the name it looks
// up.
constexpr std::array<std::string_view, 8> kEditingItems = {
    "undo", "redo", "cut", "copy", "paste", "pasteasplaintext", "selectall", "delete"};
constexpr std::array<std::string_view, 8> kOtherKnownItems = {
    "emoji", "share", "webcapture", "inspect", "inspectelement", "searchwebforselection", "translate", "readaloud"};

template <std::size_t N>
bool in_set(const std::array<std::string_view, N>& set, std::string_view name) {
  auto lower = ascii_lower(name);
  return std::find(set.begin(), set.end(), lower) != set.end();
}

std::optional<std::size_t> add_word_position(std::span<const MenuEntry> entries) {
  // After the last spelling item, when the default menu has one.
  for (std::size_t i = entries.size(); i-- > 0;) {
    // Scanning from the end finds the last match first. The result is an insertion index, so it
    // may equal the menu's size: a match at 4 in a menu of five gives 5.
    if (entries[i].is_command && ascii_lower(entries[i].name).find("spell") != std::string::npos) return i + 1;
  }
  // Otherwise after the nearest plain command before the editing items.
  auto first_editing = std::find_if(entries.begin(), entries.end(),
                                    [](const MenuEntry& e) { return in_set(kEditingItems, e.name); });
  // With no editing item there is nothing to anchor to, and with one in first place nothing stands
  // before it.
  if (first_editing == entries.end() || first_editing == entries.begin()) return std::nullopt;
  // For A, B, separator, emoji, cut the walk starts at 3, passes over emoji (known) and the
  // separator (not a command), stops at B and returns 2.
  for (auto i = static_cast<std::size_t>(first_editing - entries.begin()); i-- > 0;) {
    if (entries[i].is_command && !in_set(kOtherKnownItems, entries[i].name)) return i + 1;
  }
  return std::nullopt;
}

}  // namespace

SpellcheckMenuPlan plan_spellcheck_menu(bool target_is_editable, std::span<const MenuEntry> entries) {
  if (!target_is_editable) return {};
  // The switch is offered in any editable place, even when no position is found for the dictionary
  // entry.
  return SpellcheckMenuPlan{true, add_word_position(entries)};
}

std::string_view spellcheck_switch_label(bool spellcheck_enabled) {
  return spellcheck_enabled ? "Désactiver la vérification orthographique" : "Activer la vérification orthographique";
}

void emit_spellcheck_menu_action(platform::EventSink& events, std::string_view entry_id) {
  // The payload is a JSON text; entry ids are plain ASCII words.
  std::string payload;
  // Room for the id and its two quotes.
  payload.reserve(entry_id.size() + 2);
  payload.append(1, '"').append(entry_id).append(1, '"');
  events.emit(kSpellcheckEvent, payload);
}

}  // namespace ombrel::app::platform
