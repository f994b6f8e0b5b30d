/*
 * Checks the retyping code at three levels: the set of targets already used by a plan, the
 * conversion of one stored value, and whole moves of an object between Types in a database. The
 * database tests share a fixture whose SetUp makes two Types and one object; each test adds
 * definitions and values, plans or runs the move, then reads back where the values ended.
 * Definitions have to exist before values are stored under them, and the move comes last.
 */
#include "core/model/retyping.hpp"

#include <gtest/gtest.h>

#include <set>

namespace ombrel {
namespace {

// Every line gets the same definition id, so the expected sets can only come from the targets.
RetypingPlanLine line(std::optional<std::string> target) {
  return {.definition_id = "d", .target_definition_id = std::move(target)};
}

TEST(Retyping, CollectTakenTargetDefinitions) {
  using Set = std::set<std::string, std::less<>>;
  EXPECT_EQ(collect_taken_target_definitions({}, {}), Set{});
  // "a" is used in both lists and comes out once; the line without a target adds nothing.
  EXPECT_EQ(collect_taken_target_definitions({line("a"), line(std::nullopt)}, {line("a"), line("b")}),
            (Set{"a", "b"}));
  // Lines without a target leave the set empty; they do not add an empty id.
  EXPECT_EQ(collect_taken_target_definitions({line(std::nullopt)}, {line(std::nullopt)}), Set{});
}

}  // namespace
}  // namespace ombrel

#include "core/db/rows.hpp"
#include "core/model/property_values.hpp"
#include "core/query/properties.hpp"
#include "core/testing/object_model.hpp"

namespace ombrel {
namespace {

// Both `stored` and `expected` are JSON texts: R"("7")" is the string 7 with its quotes, while "7"
// is the number. An expected nullopt means the value does not fit the target's kind.
TEST(ConvertValueForRetype, Conversions) {
  struct Case {
    const char* stored;
    const char* kind;
    // Null options and an empty list are separate cases; with either one, no choice is accepted.
    std::optional<std::vector<std::string>> options;
    std::optional<std::string> expected;
  };
  const std::vector<std::string> ab{"A", "B"};
  // A number accepts a decimal comma and outer spaces ("12,5" gives 12.5) but no unit. A checkbox
  // takes 0 as false, other numbers such as 0.5 as true, and French words in either case. Dates
  // and times are matched on their shape: "2024-13-45" passes, "2024-1-5" fails for want of
  // two-digit parts. Text that is not JSON, such as abc, is kept as a plain string.
  const Case cases[] = {
      {R"("12,5")", "number", {}, "12.5"},
      {R"(" 7 ")", "number", {}, "7"},
      {R"("7 kg")", "number", {}, std::nullopt},
      {"3", "number", {}, "3"},
      {"true", "number", {}, std::nullopt},
      {"0", "checkbox", {}, "false"},
      {"0.5", "checkbox", {}, "true"},
      {R"(" OUI ")", "checkbox", {}, "true"},
      {R"("yes")", "checkbox", {}, std::nullopt},
      {R"("")", "checkbox", {}, "false"},
      {R"("Faux")", "checkbox", {}, "false"},
      {"true", "text", {}, R"("Oui")"},
      {"false", "text", {}, R"("Non")"},
      {"1.5", "text", {}, R"("1.5")"},
      {R"(["A","B"])", "text", {}, R"("A, B")"},
      {R"([null,{}])", "text", {}, std::nullopt},
      {R"(["A","B"])", "single_select", ab, std::nullopt},
      {R"(["A","B"])", "multi_select", ab, R"(["A","B"])"},
      {R"("A")", "multi_select", ab, R"(["A"])"},
      {R"("C")", "multi_select", ab, std::nullopt},
      {R"("A")", "single_select", ab, R"("A")"},
      {R"("A")", "single_select", std::vector<std::string>{}, std::nullopt},
      {R"("A")", "single_select", std::nullopt, std::nullopt},
      {R"("A")", "multi_select", std::nullopt, std::nullopt},
      {R"("2024-13-45")", "date", {}, R"("2024-13-45")"},
      {R"("2024-1-5")", "date", {}, std::nullopt},
      {R"("25:99")", "time", {}, R"("25:99")"},
      {R"("12:00:30")", "time", {}, R"("12:00:30")"},
      {R"("9:30")", "time", {}, std::nullopt},
      {"abc", "text", {}, R"("abc")"},
      {"null", "text", {}, std::nullopt},
      {"null", "checkbox", {}, std::nullopt},
      {R"({"a":1})", "text", {}, std::nullopt},
      {R"("x")", "relation", {}, std::nullopt},
      {R"("say \"hi\"")", "url", {}, R"("say \"hi\"")"},
  };
  for (const auto& c : cases) {
    PropertyDefinition target;
    target.value_kind = c.kind;
    target.select_options = c.options;
    // The message names the stored text and the kind, since a failure in the loop would not tell
    // which row it came from.
    EXPECT_EQ(convert_value_for_retype(c.stored, target), c.expected) << c.stored << " → " << c.kind;
  }
}

// Gives the database tests an object of Type `from_`, a second Type `to_` to move it to, and short
// helpers for definitions and values.
class Retype : public testing::ObjectModel {
 protected:
  // Adds a definition owned by a Type. `position` orders definitions within it, which matters when
  // two of them compete for one target.
  PropertyDefinition def(std::string id, const std::string& type, std::string name, std::string kind,
                         std::string container = "single", std::int64_t position = 0) {
    PropertyDefinition d;
    d.id = std::move(id);
    d.object_type_id = type;
    d.name = std::move(name);
    d.value_kind = std::move(kind);
    d.container_kind = std::move(container);
    d.position = position;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns one.
    EXPECT_TRUE(upsert_property_definition_row(conn(), d));
    return d;
  }
  // Adds a definition owned by one object: `owner_object_id` is set and `object_type_id` stays at
  // its default.
  PropertyDefinition local(std::string id, const std::string& owner, std::string name, std::string kind) {
    PropertyDefinition d;
    d.id = std::move(id);
    d.owner_object_id = owner;
    d.name = std::move(name);
    d.value_kind = std::move(kind);
    d.container_kind = "single";
    EXPECT_TRUE(upsert_property_definition_row(conn(), d));
    return d;
  }
  // `text` must already be JSON, quotes included for a string. The null stamp keeps this setup
  // write out of the object's events, which the test without a stamp relies on.
  void value(const std::string& object, std::string_view definition, std::string_view text) {
    // A failure here leaves this helper only; the calling test goes on.
    ASSERT_TRUE(set_property_value_row(conn(), object, definition, text, nullptr));
  }
  // A failed read and an absent value both give nullopt.
  std::optional<std::string> stored(const std::string& object, std::string_view definition) {
    auto v = read_property_value(conn(), object, definition);
    return v ? *v : std::nullopt;
  }
  void SetUp() override {
    ObjectModel::SetUp();
    from_ = user_type("Ancien");
    to_ = user_type("Nouveau");
    obj_ = object(from_, "Objet");
  }
  std::string from_, to_;
  Object obj_;
};

using Names = std::vector<std::string>;

// Each case: the old and new definitions, the stored value, the conversions;
// what the outcome lists and where the value ends.
TEST_F(Retype, EdgeCases) {
  struct Case {
    std::string old_name, old_kind, old_container, new_name, new_kind, new_container, stored;
    // When true, the old definition's id is passed in `conversions`, which is how a caller agrees
    // to a change of kind.
    bool convert;
    Names carried, converted, localized;
    // The value found under the new definition; nullopt when it stayed with the object under a
    // local copy.
    std::optional<std::string> under_target;
  };
  // Names match without regard to case or outer spaces, so "Statut" meets " statut ". A different
  // container blocks the move even for equal kinds. "12,5" becomes 12.5 only when conversion is
  // asked for; "douze" is asked for but does not convert, so it is localized and not lost. A
  // relation is localized despite the request.
  const Case cases[] = {
      {"Statut", "single_select", "single", " statut ", "single_select", "single", R"("a")", false, {"Statut"}, {}, {}, R"("a")"},
      {"Statut", "text", "single", "Statut", "text", "list", R"("a")", false, {}, {}, {"Statut"}, std::nullopt},
      {"Priorité", "text", "single", "priorité", "number", "single", R"("12,5")", false, {}, {}, {"Priorité"}, std::nullopt},
      {"Priorité", "text", "single", "priorité", "number", "single", R"("12,5")", true, {}, {"Priorité"}, {}, "12.5"},
      {"Priorité", "text", "single", "priorité", "number", "single", R"("douze")", true, {}, {}, {"Priorité"}, std::nullopt},
      {"Lien", "relation", "single", "Lien", "text", "single", R"("x")", true, {}, {}, {"Lien"}, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row has its own Types, definitions and object, so rows sharing the database cannot
    // affect one another.
    const std::string od = "old" + std::to_string(n), nd = "new" + std::to_string(n);
    auto from = user_type("De " + std::to_string(n));
    auto to = user_type("Vers " + std::to_string(n));
    ++n;
    def(od, from, c.old_name, c.old_kind, c.old_container);
    def(nd, to, c.new_name, c.new_kind, c.new_container);
    auto o = object(from, "o");
    value(o.id, od, c.stored);
    std::vector<std::string> conversions;
    if (c.convert) conversions.push_back(od);
    auto out = retype_object(conn(), o.id, to, conversions, &stamp_);
    ASSERT_TRUE(out) << out.error().display();
    EXPECT_EQ(out->carried, c.carried) << c.old_name;
    EXPECT_EQ(out->converted, c.converted) << c.old_name;
    EXPECT_EQ(out->localized, c.localized) << c.old_name;
    EXPECT_EQ(stored(o.id, nd), c.under_target) << c.old_name;
    // The Type changes in every row, including those where the value had to be localized.
    EXPECT_EQ(*object_type_id_of(conn(), o.id), to);
    // Every event of the retyping is caused by its type_change.
    auto causes = db::read_all_rows(conn(),
                                    "SELECT COUNT(*) FROM object_events e WHERE e.object_id = ?1 AND "
                                    "e.is_baseline = 0 AND e.event_kind <> 'type_change' AND (e.caused_by IS NULL OR "
                                    "e.caused_by <> (SELECT id FROM object_events WHERE object_id = ?1 AND "
                                    "event_kind = 'type_change'))",
                                    {o.id}, db::column_integer);
    ASSERT_TRUE(causes);
    // The count covers events with a missing or wrong cause, so zero is the pass. NULL is tested
    // apart in the query because in SQL a comparison with NULL is never true.
    EXPECT_EQ(causes->front(), 0) << c.old_name;
  }
}

TEST_F(Retype, EmptiedAbsorbedAndWithoutStamp) {
  // No value is stored under this one, which is what makes it emptied and not localized.
  def("vide", from_, "Vide", "text");
  def("budget", to_, "budget", "number");
  // A local definition matching the target by name and kind is absorbed: its value 3 moves to
  // "budget" and the local definition is deleted.
  local("loc", obj_.id, "Budget", "number");
  value(obj_.id, "loc", "3");
  // Without a stamp the move is done in full but records no event.
  auto out = retype_object(conn(), obj_.id, to_, {}, nullptr);
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(out->emptied, Names{"Vide"});
  EXPECT_EQ(out->absorbed, Names{"Budget"});
  EXPECT_EQ(out->deleted_definition_ids, Names{"loc"});
  EXPECT_EQ(stored(obj_.id, "budget"), "3");
  EXPECT_EQ(events_of(obj_.id), Names{});
}

// A retype to the object's own Type changes nothing: no value moves or is
// localized, even when two definitions' names collide ("Note", "note "),
// which would otherwise be carried onto each other and lose one value.
TEST_F(Retype, ToItsOwnTypeNothingChanges) {
  def("s", from_, "S", "text", "single", 0);
  def("n1", from_, "Note", "text", "single", 1);
  def("n2", from_, "note ", "text", "single", 2);
  value(obj_.id, "s", R"("v")");
  value(obj_.id, "n1", R"("premier")");
  value(obj_.id, "n2", R"("second")");
  const auto events_before = count("SELECT COUNT(*) FROM object_events WHERE object_id = ?1", {obj_.id});
  // Marker values that a touch of the row would overwrite, so the last check can detect even a
  // write that changes nothing else.
  ASSERT_TRUE(db::run(conn(), "UPDATE objects SET updated_at = 5, updated_by = 'avant' WHERE id = ?1", {obj_.id}));
  // The plan itself is already empty, even for "S", which would otherwise match itself by name.
  auto plan = plan_object_retype(conn(), obj_.id, from_);
  ASSERT_TRUE(plan) << plan.error().display();
  EXPECT_TRUE(plan->carried.empty() && plan->convertible.empty() && plan->localized.empty() &&
              plan->emptied.empty() && plan->absorbed.empty());
  auto out = retype_object(conn(), obj_.id, from_, {}, &stamp_);
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_TRUE(out->carried.empty() && out->localized.empty() && out->converted.empty());
  EXPECT_EQ(stored(obj_.id, "s"), R"("v")");
  EXPECT_EQ(stored(obj_.id, "n1"), R"("premier")");
  EXPECT_EQ(stored(obj_.id, "n2"), R"("second")");
  EXPECT_TRUE(list_local_property_definitions(conn(), obj_.id)->empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE object_id = ?1", {obj_.id}), events_before);
  // Not even its last-change stamp moves.
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = ?1 AND updated_at = 5 AND updated_by = 'avant'",
                  {obj_.id}),
            1);
}

// A target is never one of the object's own definitions, so the planned
// moves form no chain nor cycle.
TEST_F(Retype, NoPlannedTargetIsAlsoASource) {
  def("a", from_, "Note", "text", "single", 0);
  def("b", from_, "note ", "text", "single", 1);
  def("t", to_, "NOTE", "text");
  value(obj_.id, "a", R"("premier")");
  value(obj_.id, "b", R"("second")");
  auto plan = plan_object_retype(conn(), obj_.id, to_);
  ASSERT_TRUE(plan);
  std::set<std::string> sources, targets;
  // The lists whose values can move to a target; localized and emptied lines are left out.
  for (const auto* list : {&plan->carried, &plan->convertible, &plan->absorbed})
    for (const auto& e : *list) {
      sources.insert(e.definition_id);
      if (e.target_definition_id) targets.insert(*e.target_definition_id);
    }
  // If a target were also a source, the result would depend on the order of the moves, and a later
  // one could take away a value just brought in.
  for (const auto& t : targets) EXPECT_FALSE(sources.contains(t)) << t;
}

TEST_F(Retype, Refusals) {
  auto board = object("whiteboard", "b");
  struct Case {
    std::string object, target, expected;
  };
  // Each row has a single thing wrong, so the message shows which check refused it. Both
  // directions are covered: a whiteboard cannot leave its Type, and an ordinary object cannot
  // become a task.
  const Case cases[] = {
      {"absent", to_, "Objet introuvable : « absent »."},
      {board.id, to_, "Un whiteboard ou une tâche ne peut pas changer de Type."},
      {obj_.id, "task", "Un objet ne peut pas devenir un whiteboard ou une tâche."},
      {obj_.id, "nope", "Type cible introuvable : « nope »."},
  };
  for (const auto& c : cases) {
    auto r = retype_object(conn(), c.object, c.target, {}, &stamp_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.expected);
  }
}

// Two old definitions whose names share one key with a target: the second
// move would erase the value the first one carried. The first holding data
// is carried, the second keeps its value under a local copy.
TEST_F(Retype, TwoOldDefinitionsOnOneTargetLoseNothing) {
  // Position 0 puts "Note" ahead of "note ", so it is the one carried to "NOTE".
  def("a", from_, "Note", "text", "single", 0);
  def("b", from_, "note ", "text", "single", 1);
  def("t", to_, "NOTE", "text");
  value(obj_.id, "a", R"("premier")");
  value(obj_.id, "b", R"("second")");
  auto plan = plan_object_retype(conn(), obj_.id, to_);
  ASSERT_TRUE(plan);
  // The conflict is settled in the plan, before any value moves.
  EXPECT_EQ(plan->carried.size(), 1u);
  EXPECT_EQ(plan->localized.size(), 1u);
  auto out = retype_object(conn(), obj_.id, to_, {}, &stamp_);
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(out->carried, Names{"Note"});
  // Outcomes list names as they were written, trailing space included, not in the form used for
  // matching.
  EXPECT_EQ(out->localized, Names{"note "});
  EXPECT_EQ(stored(obj_.id, "t"), R"("premier")");
  // The local copy's id is not known beforehand, so it is found by listing the object's own
  // definitions.
  auto locals = list_local_property_definitions(conn(), obj_.id);
  ASSERT_TRUE(locals);
  ASSERT_EQ(locals->size(), 1u);
  EXPECT_EQ(stored(obj_.id, (*locals)[0].id), R"("second")");
}

}  // namespace
}  // namespace ombrel
