/*
 * Checks the menu plan against a table of default menus, then the switch's label together with the
 * command that sets the flag, and last the events sent to the page. The plan needs no web view,
 * since menus are plain lists of entries; the flag test runs the real command through the
 * application fixture.
 */
#include "app/platform/context_menu.hpp"

#include <gtest/gtest.h>

#include "app/platform/fakes.hpp"
#include "app/state/spellcheck_switch.hpp"
#include "app/testing/app_fixture.hpp"

namespace ombrel::app::platform {
namespace {

// The label stays empty because the plan does not look at it.
MenuEntry cmd(std::string name) { return {std::move(name), "", true}; }
// Not a command, so the plan can never anchor the dictionary entry to it.
MenuEntry separator() { return {"separator", "", false}; }

// One row of the table: the menu given and the plan expected from it. The text in `what` is
// printed when an expectation fails.
struct PlanCase {
  const char* what;
  bool editable;
  std::vector<MenuEntry> entries;
  bool add_switch;
  std::optional<std::size_t> add_word_at;
};

// The parameter is a whole row, so a failing row does not keep the others from running.
class SpellcheckPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SpellcheckPlan, PlacesTheEntries) {
  const auto& c = GetParam();
  auto plan = plan_spellcheck_menu(c.editable, c.entries);
  EXPECT_EQ(plan.add_switch, c.add_switch) << c.what;
  EXPECT_EQ(plan.add_word_at, c.add_word_at) << c.what;
}

// Positions count from zero in the default menu and name the place after the anchor. In the row
// that expects 5, "SpellingGuess" at 2 also matches, but "ignoreSPELL" at 4 comes later and wins,
// even though both stand after the editing item. The row with a spelling item that is no command
// falls back to the plain command B at 1, hence 2.
INSTANTIATE_TEST_SUITE_P(
    Table, SpellcheckPlan,
    ::testing::Values(
        PlanCase{"not editable", false, {cmd("A"), cmd("cut")}, false, std::nullopt},
        PlanCase{"only known items before editing", true,
                 {cmd("emoji"), cmd("undo"), cmd("redo"), cmd("cut"), cmd("copy"), cmd("paste"), cmd("selectAll")},
                 true, std::nullopt},
        PlanCase{"after the nearest plain command", true,
                 {cmd("A"), cmd("B"), separator(), cmd("emoji"), cmd("cut"), cmd("copy"), cmd("paste")}, true, 2},
        PlanCase{"after the last spelling item, any case", true,
                 {cmd("A"), cmd("cut"), cmd("SpellingGuess"), cmd("x"), cmd("ignoreSPELL")}, true, 5},
        PlanCase{"a spelling item that is not a command does not count", true,
                 {{"spellingGuess", "", false}, cmd("B"), cmd("cut")}, true, 2},
        PlanCase{"first item is an editing item", true, {cmd("undo"), cmd("A")}, true, std::nullopt},
        PlanCase{"no editing item", true, {cmd("A"), cmd("B")}, true, std::nullopt},
        PlanCase{"editing names compared without case", true, {cmd("Z"), cmd("PASTEASPLAINTEXT")}, true, 1},
        PlanCase{"empty menu", true, {}, true, std::nullopt}));

TEST(SpellcheckMenu, TheSwitchLabelFollowsTheFlagAndTheCommandSetsIt) {
  testing::AppFixture fixture;
  auto flag = fixture.app.states.find<SpellcheckSwitch>();
  // Stops the test here when the state is not registered, since the next lines dereference it.
  ASSERT_TRUE(flag);
  // Spell checking starts switched on.
  EXPECT_TRUE(flag->enabled);
  EXPECT_EQ(spellcheck_switch_label(flag->enabled), "Désactiver la vérification orthographique");
  EXPECT_EQ(fixture.call("set_spellcheck_enabled", R"({"enabled":false})").body, "null");
  EXPECT_FALSE(flag->enabled);
  EXPECT_EQ(spellcheck_switch_label(flag->enabled), "Activer la vérification orthographique");
  // The text "false" is not taken for a boolean; the call fails with 400.
  EXPECT_EQ(fixture.call("set_spellcheck_enabled", R"({"enabled":"false"})").status, 400);
  // The error body is itself a JSON string, hence the quotes inside the raw literal.
  EXPECT_EQ(fixture.call("set_spellcheck_enabled", "{}").body,
            R"("invalid args `enabled` for command `set_spellcheck_enabled`: command set_spellcheck_enabled missing required key enabled")");
  // Neither refused call has touched the flag.
  EXPECT_FALSE(flag->enabled);
}

TEST(SpellcheckMenu, ChosenEntriesReachThePageAsEvents) {
  FakeEvents events;
  emit_spellcheck_menu_action(events, kToggleEntry);
  emit_spellcheck_menu_action(events, kAddWordEntry);
  // An assertion, not an expectation, because the lines below index into the list.
  ASSERT_EQ(events.emitted.size(), 2u);
  // The payload keeps its quotes: it is JSON text, not the bare id.
  EXPECT_EQ(events.emitted[0], (std::pair<std::string, std::string>{"spellcheck-menu-action", "\"toggle\""}));
  EXPECT_EQ(events.emitted[1].second, "\"add-word\"");
}

}  // namespace
}  // namespace ombrel::app::platform
