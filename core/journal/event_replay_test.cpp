// Replay: the rules of one event as a table, the three ways to a state, the
// listings.
#include "core/journal/event_replay.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/journal/baselines.hpp"
#include "core/journal/events.hpp"
#include "core/query/events.hpp"
#include "core/testing/journal_workspace.hpp"

namespace ombrel {
namespace {

// Builds an event for object "o" from the fields the rules read. Time, ordinal, author and id are
// left for `at` or the test to fill in.
ObjectEvent event(std::string kind, std::optional<std::string> definition, std::optional<std::string> element,
                  std::optional<std::string> previous, std::optional<std::string> next) {
  ObjectEvent e;
  e.object_id = "o";
  e.event_kind = std::move(kind);
  e.property_definition_id = std::move(definition);
  e.element_id = std::move(element);
  e.previous_value = std::move(previous);
  e.next_value = std::move(next);
  return e;
}

// The starting point of each rule case. "both" holds a value and a target, so rekeys and erasures
// can be checked on the two maps at once; "one" has a single target, so removing it must also
// remove the key.
ObjectState sample_state() {
  ObjectState s;
  s.name = "Nom";
  s.property_values = {{"a", "1"}, {"both", "\"v\""}};
  s.relations = {{"r", {"x", "y"}}, {"both", {"z"}}, {"one", {"only"}}};
  s.tag_ids = {"t1"};
  return s;
}

// `expect` edits a second copy of the sample, so a case states only the difference, and an empty
// body means that the event must change nothing.
struct RuleCase {
  const char* what;
  ObjectEvent event;
  void (*expect)(ObjectState&);  // turns the sample into the expected state
};

const std::nullopt_t none = std::nullopt;

// Cases are independent, since each runs on a fresh sample. The last one spells its kind
// "Property" to show that kinds are compared with exact case.
const RuleCase kRules[] = {
    {"property set", event("property", "a", none, "1", "2"), [](ObjectState& s) { s.property_values["a"] = "2"; }},
    {"property new", event("property", "n", none, none, "[]"), [](ObjectState& s) { s.property_values["n"] = "[]"; }},
    {"property cleared", event("property", "a", none, "1", none), [](ObjectState& s) { s.property_values.erase("a"); }},
    {"property without definition", event("property", none, none, none, "1"), [](ObjectState&) {}},
    {"relation added", event("relation", "r", "w", none, "{}"), [](ObjectState& s) { s.relations["r"].insert("w"); }},
    {"relation to a new definition", event("relation", "q", "w", none, "{}"),
     [](ObjectState& s) { s.relations["q"] = {"w"}; }},
    {"relation removed", event("relation", "r", "x", "{}", none), [](ObjectState& s) { s.relations["r"].erase("x"); }},
    {"last relation removed", event("relation", "one", "only", "{}", none),
     [](ObjectState& s) { s.relations.erase("one"); }},
    {"relation not held removed", event("relation", "r", "nope", "{}", none), [](ObjectState&) {}},
    {"relation of an unknown definition removed", event("relation", "q", "x", "{}", none), [](ObjectState&) {}},
    {"relation without element", event("relation", "r", none, none, "{}"), [](ObjectState&) {}},
    {"tag attached", event("tag", none, "t2", none, "{}"), [](ObjectState& s) { s.tag_ids.insert("t2"); }},
    {"tag detached", event("tag", none, "t1", "{}", none), [](ObjectState& s) { s.tag_ids.erase("t1"); }},
    {"tag without element", event("tag", none, none, none, "{}"), [](ObjectState&) {}},
    {"renamed", event("name", none, none, "\"Nom\"", "\"Nouveau \\\"nom\\\"\""),
     [](ObjectState& s) { s.name = "Nouveau \"nom\""; }},
    {"name cleared", event("name", none, none, "\"Nom\"", none), [](ObjectState& s) { s.name.reset(); }},
    {"name not a string", event("name", none, none, none, "42"), [](ObjectState& s) { s.name.reset(); }},
    {"name not JSON", event("name", none, none, none, "\"open"), [](ObjectState& s) { s.name.reset(); }},
    {"name nested too deep", event("name", none, none, none, std::string(5000, '[')),
     [](ObjectState& s) { s.name.reset(); }},
    {"rekey of a value", event("rekey", "b", none, R"({"property_definition_id":"a"})", "{}"),
     [](ObjectState& s) {
       s.property_values.erase("a");
       // The value "1" arrives under "b" unchanged, and "a" no longer exists.
       s.property_values["b"] = "1";
     }},
    {"rekey onto held targets", event("rekey", "both", none, R"({"property_definition_id":"r"})", "{}"),
     [](ObjectState& s) {
       s.relations.erase("r");
       // The union of {"x", "y"} from "r" and the {"z"} that "both" already held. The value of
       // "both" stays, because "r" has no value to move.
       s.relations["both"] = {"x", "y", "z"};
     }},
    {"rekey replaces the value held by the new definition",
     event("rekey", "both", none, R"({"property_definition_id":"a"})", "{}"),
     [](ObjectState& s) {
       s.property_values.erase("a");
       // Here the value "1" takes the place of "\"v\"", while the target "z" stays: values are
       // replaced where targets are merged.
       s.property_values["both"] = "1";
     }},
    {"rekey of nothing held", event("rekey", "k", none, R"({"property_definition_id":"nope"})", "{}"),
     [](ObjectState&) {}},
    {"rekey onto itself", event("rekey", "a", none, R"({"property_definition_id":"a"})", "{}"), [](ObjectState&) {}},
    {"rekey not JSON", event("rekey", "b", none, "{property_definition_id", "{}"), [](ObjectState&) {}},
    {"rekey id not a string", event("rekey", "b", none, R"({"property_definition_id":7})", "{}"),
     [](ObjectState&) {}},
    {"rekey from an array", event("rekey", "b", none, R"(["a"])", "{}"), [](ObjectState&) {}},
    {"rekey without previous value", event("rekey", "b", none, none, "{}"), [](ObjectState&) {}},
    {"rekey without definition", event("rekey", none, none, R"({"property_definition_id":"a"})", "{}"),
     [](ObjectState&) {}},
    {"erasure of a definition", event("erasure", "both", none, "\"v\"", none),
     [](ObjectState& s) {
       s.property_values.erase("both");
       // An erasure with no element clears both maps, so the value and the target set go together.
       s.relations.erase("both");
     }},
    {"erasure of one target", event("erasure", "r", "x", "{}", none), [](ObjectState& s) { s.relations["r"].erase("x"); }},
    {"erasure of the last target", event("erasure", "one", "only", "{}", none),
     [](ObjectState& s) { s.relations.erase("one"); }},
    {"erasure of a tag", event("erasure", none, "t1", "{}", none), [](ObjectState& s) { s.tag_ids.erase("t1"); }},
    {"erasure of nothing", event("erasure", none, none, "{}", none), [](ObjectState&) {}},
    {"type change", event("type_change", none, none, "{}", "{}"), [](ObjectState&) {}},
    {"restoration", event("restoration", none, none, none, R"({"scope":"point","at_ms":1})"), [](ObjectState&) {}},
    {"unknown kind", event("Property", "a", none, none, "9"), [](ObjectState&) {}},
};

TEST(Replay, RulesOfOneEvent) {
  for (const RuleCase& c : kRules) {
    ObjectState state = sample_state();
    ObjectState expected = sample_state();
    c.expect(expected);
    apply_event(state, c.event);
    // Whole states are compared, so a rule that also touched another field would fail; `what`
    // names the case in the output.
    EXPECT_EQ(state, expected) << c.what;
  }
}

// The member is found beside others, and a null or missing id, or a bare JSON string, reads as
// nothing.
TEST(Replay, RekeyValueReading) {
  EXPECT_EQ(rekey_definition_of(R"({"property_definition_id":"d"})"), "d");
  EXPECT_EQ(rekey_definition_of(R"({"other":1,"property_definition_id":"d"})"), "d");
  EXPECT_FALSE(rekey_definition_of(R"({"property_definition_id":null})"));
  EXPECT_FALSE(rekey_definition_of(R"({})"));
  EXPECT_FALSE(rekey_definition_of("\"d\""));
  EXPECT_FALSE(rekey_definition_of(""));
}

// Each test starts with object "o", named "Départ", and its baseline taken at 10'000. Later events
// are written directly with chosen times and ordinals.
class ReplayOfJournal : public testing::JournalWorkspace {
 protected:
  void SetUp() override {
    JournalWorkspace::SetUp();
    add_object("o", "Départ");
    ASSERT_TRUE(ensure_object_baseline(conn(), "o", 10'000));
  }
  // Writes through the received path, so the ordinal is the test's own choice instead of the next
  // free one.
  void at(std::int64_t ms, ObjectEvent e, std::int64_t ordinal = 0) {
    e.changed_at_ms = ms;
    e.ordinal = ordinal;
    // The id is computed last because it is derived from the time and ordinal set just above.
    e.id = object_event_id(ordinary_event_identity(e));
    // A count of 1 proves that the row was stored. An event with the same identity would be
    // ignored and give 0.
    ASSERT_EQ(*insert_object_event(conn(), e, true), 1);
  }
  static ObjectEvent rename(const std::string& name) {
    return event("name", none, none, none, json_string_text(name));
  }
};

TEST_F(ReplayOfJournal, BaselineAppliesWhateverTheTime) {
  // The bound 5 is far below the baseline's 10'000, yet the name is there.
  auto state = object_state_at(conn(), "o", 5);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->name, "Départ");
  // An object without journal rows gives an empty state, not an error.
  auto empty = object_state_at(conn(), "never", std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, ObjectState{});
}

// Probes one millisecond before the event, on it, and one before the next event, to fix the upper
// bound as inclusive.
TEST_F(ReplayOfJournal, TimeBoundIncludesItsOwnMillisecond) {
  at(20'000, rename("Milieu"));
  at(30'000, rename("Fin"));
  EXPECT_EQ(object_state_at(conn(), "o", 19'999)->name, "Départ");
  EXPECT_EQ(object_state_at(conn(), "o", 20'000)->name, "Milieu");
  EXPECT_EQ(object_state_at(conn(), "o", 29'999)->name, "Milieu");
  EXPECT_EQ(object_state_at(conn(), "o", std::nullopt)->name, "Fin");
}

TEST_F(ReplayOfJournal, SameMillisecondByOrdinalThenId) {
  // Ordinal 1 is inserted before ordinal 0, so replay in insertion order would end on "Premier"
  // and fail.
  at(20'000, rename("Deuxième"), 1);
  at(20'000, rename("Premier"), 0);
  EXPECT_EQ(object_state_at(conn(), "o", std::nullopt)->name, "Deuxième");
  // Equal ordinals (peers writing the same millisecond): by id.
  ObjectEvent a = rename("A");
  ObjectEvent b = rename("B");
  // The authors must differ: the identity holds the author but not the new name, so with one
  // author both events would get the same id and the second insert would be ignored.
  a.changed_by = "p1";
  b.changed_by = "p2";
  at(40'000, a, 0);
  at(40'000, b, 0);
  const auto listed = *list_object_events(conn(), "o");
  // The four renames fill the listing, so places 2 and 3 are the pair written at 40'000.
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_LT(listed[2].id, listed[3].id);
  // Which of the two ids is greater is not assumed; replay must end on the name of whichever event
  // is listed last.
  EXPECT_EQ(json_string_text(*object_state_at(conn(), "o", std::nullopt)->name), listed[3].next_value);
}

TEST_F(ReplayOfJournal, AdvanceIncludesBothEnds) {
  at(20'000, rename("Vingt"));
  at(30'000, rename("Trente"));
  // At the largest time an exclusive bound of end + 1 would overflow, so this event can be reached
  // only with an inclusive end.
  at(std::numeric_limits<std::int64_t>::max(), rename("Toujours"));
  // Time 0 is before the renames, so the starting state comes from the baseline alone.
  const ObjectState start = *object_state_at(conn(), "o", 0);
  EXPECT_EQ(advance_object_state(conn(), "o", start, 20'000, 20'000)->name, "Vingt");
  EXPECT_EQ(advance_object_state(conn(), "o", start, 20'001, 30'000)->name, "Trente");
  // A reversed window is empty and gives the state back unchanged.
  EXPECT_EQ(advance_object_state(conn(), "o", start, 30'001, 29'000)->name, "Départ");
  EXPECT_EQ(advance_object_state(conn(), "o", start, 0, std::numeric_limits<std::int64_t>::max())->name, "Toujours");
  // Advancing works on a copy, so the four calls above have left `start` as it was.
  EXPECT_EQ(start.name, "Départ");
  // The baseline is not among the advanced events.
  ObjectState blank;
  // The window covers the baseline's time, but starting from a blank state shows that its name is
  // not applied.
  EXPECT_EQ(advance_object_state(conn(), "o", blank, 0, 10'000)->name, std::nullopt);
}

TEST_F(ReplayOfJournal, CurrentStateReadsTheLiveTables) {
  add_object("b", "Cible");
  add_definition("d", "Statut");
  add_definition("r", "Liens", "page", 1);
  set_value("o", "d", "\"ouvert\"");
  relate("o", "r", "b", 0);
  // `add_object` is not called for this target, yet it must appear in the set: targets come from
  // the relation rows, whether or not the object is there.
  relate("o", "r", "in-trash", 1);
  add_tag("t", "T");
  attach("o", "t");
  auto state = current_object_state(conn(), "o");
  ASSERT_TRUE(state);
  ObjectState expected;
  expected.name = "Départ";
  expected.property_values = {{"d", "\"ouvert\""}};
  expected.relations = {{"r", {"b", "in-trash"}}};
  expected.tag_ids = {"t"};
  EXPECT_EQ(*state, expected);
  // An id with no object row gives the empty state as a success.
  EXPECT_EQ(*current_object_state(conn(), "deleted"), ObjectState{});
}

}  // namespace
}  // namespace ombrel
