/*
 * Runs the planner against a small journal built per edge case and checks what it decides: refuse
 * with a reason code, find nothing to restore, or list changes and say whether to ask first. The
 * fixture writes present rows and journal lines side by side, because a plan depends on both: the
 * line gives the past value, the rows give what it would replace. Tests load a fresh context for
 * an object, pick a line by index and compare a text summary of the plan. Further tests check the
 * listing, the labels, and that following definitions one at a time, in a batch or through the
 * context's index gives equal answers. The last two need no workspace.
 */
#include "core/history/restoration_plan.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/history/restoration.hpp"
#include "core/journal/event_recording.hpp"
#include "core/testing/restoration_workspace.hpp"

namespace ombrel {
namespace {

using testing::Line;

// Name lines hold their values as JSON text, quotes included, so a bare Alpha in a line counts as
// unreadable.
std::string json_str(const std::string& text) { return json_string_text(text); }

// One object per edge case, each with the few lines and live rows it needs.
class RestorationPlanning : public testing::RestorationWorkspace {
 protected:
  // The base set-up must run first, since everything below writes to its workspace. The fields of
  // a line are, in order: object, kind, definition, element, value before, value after, time, and
  // optionally the causing line and the author. Restoring a line means going back to its value
  // before.
  void SetUp() override {
    RestorationWorkspace::SetUp();
    // Needed before the definition "elsewhere" is inserted further down, as that row names this
    // type.
    add_type("other", "Autre");

    // Names: the creation, a chain A>B>C, a name already back, an unreadable one.
    add_object("n1", "Gamma");
    // A creation has no value before, so there is no name to go back to and the plan is refused
    // with "context".
    ids_["name_created"] = line({"n1", "name", {}, {}, {}, json_str("Alpha"), 5});
    // The present name is Gamma, not the Beta this line wrote, so going back to Alpha would also
    // discard a later rename and needs confirmation. The next line wrote Gamma itself, so undoing
    // it does not.
    ids_["name_ab"] = line({"n1", "name", {}, {}, json_str("Alpha"), json_str("Beta"), 20});
    ids_["name_bc"] = line({"n1", "name", {}, {}, json_str("Beta"), json_str("Gamma"), 30});
    add_object("n2", "Alpha");
    // The value before equals the present name: no difference remains, which is a plan with
    // nothing to restore rather than a refusal.
    ids_["name_back"] = line({"n2", "name", {}, {}, json_str("Alpha"), json_str("Beta"), 20});
    ids_["name_unreadable"] = line({"n2", "name", {}, {}, "Alpha", json_str("Beta"), 21});

    // A value moved by a rekey: restored under the definition it lives in now.
    add_definition("d1", "Ancien");
    add_definition("d2", "Nouveau");
    add_object("p1", "P1");
    set_value("p1", "d2", "2");
    // The line speaks of d1, but the later rekey says the value went from d1 to d2. The expected
    // change is therefore on d2, from 2 to 1, without confirmation because d2 still holds the 2
    // this line wrote.
    ids_["rekeyed"] = line({"p1", "property", "d1", {}, "1", "2", 10});
    line({"p1", "rekey", "d2", {}, R"({"property_definition_id":"d1"})", {}, 20});
    // A value a later rekey into its definition replaced: it cannot come back.
    add_object("p5", "P5");
    set_value("p5", "d2", "1");
    // Here the line is about d2 itself, and the later rekey brought d1's value into d2. Following
    // d2 ends there, so the 4 is refused even though d2 still exists.
    ids_["replaced_by_rekey"] = line({"p5", "property", "d2", {}, "4", "5", 10});
    line({"p5", "rekey", "d2", {}, R"({"property_definition_id":"d1"})", {}, 20});
    // A rekey into its definition whose source cannot be read replaced it
    // too, though what that rekey left was moved on later.
    add_definition("d3", "Dernier");
    add_object("p6", "P6");
    set_value("p6", "d3", "9");
    // The first rekey has no readable source but still ends d2's earlier value. Following must
    // stop there: carrying on to the next rekey would lead to d3 and offer to overwrite the 9 with
    // an unrelated 1.
    ids_["replaced_by_unreadable_rekey"] = line({"p6", "property", "d2", {}, "1", "2", 10});
    line({"p6", "rekey", "d2", {}, "{}", {}, 20});
    line({"p6", "rekey", "d3", {}, R"({"property_definition_id":"d2"})", {}, 30});

    // Whole erasures: of a definition that still exists, of one that is gone.
    add_definition("kept", "Gardée");
    add_object("p2", "P2");
    // Both erasures end the value the same way; the reason differs by whether the definition still
    // exists. "kept" gives "replaced", while "gone", which is never defined here, gives
    // "definition_deleted".
    ids_["erased_kept"] = line({"p2", "property", "kept", {}, "1", "2", 10});
    line({"p2", "erasure", "kept", {}, "2", {}, 20});
    ids_["erased_gone"] = line({"p2", "property", "gone", {}, "1", "2", 10});
    line({"p2", "erasure", "gone", {}, "2", {}, 20});

    // A change of Type: the values it moved, and a value it converted later.
    add_definition("dx", "Convertie");
    add_object("p3", "P3");
    set_value("p3", "dx", "3");
    ids_["converted_later"] = line({"p3", "property", "dx", {}, "1", "2", 5});
    // The returned id is passed as the cause of the conversion line below. That link is what sets
    // the conversion apart from an ordinary edit: it is refused with "context", and the older line
    // on dx with "replaced".
    const std::string type_change =
        line({"p3", "type_change", {}, {}, ref("other", "Autre"), ref("page", "Page"), 10});
    ids_["type_change"] = type_change;
    ids_["caused_by_type_change"] = line({"p3", "property", "dx", {}, "2", "3", 10, type_change});

    // Definitions that no longer fit: of another Type, turned into a relation.
    exec(
        "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
        "VALUES ('elsewhere', 'other', 'Ailleurs', 'text', 'single', 0)");
    add_relation_definition("became_relation", "Devenue lien", "multiple");
    add_object("p4", "P4");
    // The definition exists but belongs to the type "other", which p4 does not have, so existence
    // alone is not enough to restore.
    ids_["other_type"] = line({"p4", "property", "elsewhere", {}, "1", "2", 10});
    ids_["kind_changed"] = line({"p4", "property", "became_relation", {}, "1", "2", 10});

    // Tags: one deleted since, one that is on the object again.
    add_tag("tg2", "Présent");
    add_object("t1", "T1");
    attach("t1", "tg2");
    // No tag row is created for tg1, so putting it back is refused. tg2 exists and is already
    // attached, which leaves nothing to do.
    ids_["tag_deleted"] = line({"t1", "tag", {}, "tg1", ref("tg1", "Ancien tag"), {}, 10});
    ids_["tag_back"] = line({"t1", "tag", {}, "tg2", ref("tg2", "Présent"), {}, 11});

    // Relations to objects deleted since: linking again is refused, taking
    // away is allowed and labelled from the journal.
    add_relation_definition("many", "Liens", "multiple");
    add_object("r1", "R1");
    exec("PRAGMA foreign_keys = OFF");
    relate("r1", "many", "gone2", 0);
    exec("PRAGMA foreign_keys = ON");
    // A reference in the value before means the line removed a link, so restoring adds it back and
    // needs a living target. The next line has its reference in the value after, so restoring
    // takes the link away.
    ids_["target_gone"] = line({"r1", "relation", "many", "gone", ref("gone", "Disparu"), {}, 10});
    ids_["unlink_gone"] = line({"r1", "relation", "many", "gone2", {}, ref("gone2", "Disparu deux"), 11});

    // A swap X>Y on a single relation, then Z linked too.
    add_relation_definition("single", "Unique", "single");
    add_object("r2", "R2");
    add_object("x", "Ix");
    add_object("y", "Igrec");
    add_object("z", "Zed");
    relate("r2", "single", "y", 0);
    relate("r2", "single", "z", 1);
    // Same relation, same time and same author make this line and the next two halves of one swap,
    // so either one plans the same changes: x back, y out. z goes too, since a single relation
    // keeps one target, and as z was linked later the plan asks first.
    ids_["swap_removed_x"] = line({"r2", "relation", "single", "x", ref("x", "Ix"), {}, 10});
    ids_["swap_added_y"] = line({"r2", "relation", "single", "y", {}, ref("y", "Igrec"), 10});
    line({"r2", "relation", "single", "z", {}, ref("z", "Zed"), 20});

    // Another member's unlinking at the same time is not the other half of
    // this line's linking: undoing the linking leaves it alone.
    add_object("r3", "R3");
    relate("r3", "single", "y", 0);
    // The last field sets another author. Without it this line would pair with the next one, and
    // undoing the link to y would also bring x back.
    line({"r3", "relation", "single", "x", ref("x", "Ix"), {}, 10, {}, std::string("bob")});
    ids_["linked_beside_another"] = line({"r3", "relation", "single", "y", {}, ref("y", "Igrec"), 10});

    // Lines that do not say what they changed: nothing to put back.
    add_object("c1", "C1");
    ids_["relation_without_target"] = line({"c1", "relation", "many", {}, ref("x", "Ix"), {}, 10});
    ids_["relation_without_definition"] = line({"c1", "relation", {}, "x", ref("x", "Ix"), {}, 11});
    ids_["value_without_definition"] = line({"c1", "property", {}, {}, "1", "2", 12});

    // JSON comparisons of stored values.
    add_definition("num", "Nombre");
    add_definition("obj", "Objet");
    add_object("v1", "V1");
    // 1.0 and 1 count as different, so restoring 1 is a change. It needs confirmation because the
    // present 1.0 is not the 2 the line wrote. The object below differs from its past value only
    // in member order, which is no difference.
    set_value("v1", "num", "1.0");
    set_value("v1", "obj", R"({"b":2,"a":1})");
    ids_["int_vs_float"] = line({"v1", "property", "num", {}, "1", "2", 10});
    ids_["members_reordered"] = line({"v1", "property", "obj", {}, R"({"a":1,"b":2})", "3", 10});

    // A restoration whose caused lines are all refused.
    add_object("u1", "U1");
    // Undoing a restoration gathers what its caused lines can put back. Here one has no earlier
    // name and the other a deleted tag, so nothing is gathered and the result is nothing to
    // restore, not a refusal.
    const std::string refused_all =
        line({"u1", "restoration", {}, {}, {}, R"({"scope":"point","at_ms":1})", 10});
    ids_["undo_all_refused"] = refused_all;
    line({"u1", "name", {}, {}, {}, json_str("U1"), 10, refused_all});
    line({"u1", "tag", {}, "tg1", ref("tg1", "Ancien tag"), {}, 10, refused_all});

    // A restoration whose caused lines touch everything, recorded out of order.
    add_definition("pa", "A");
    add_definition("pb", "B");
    add_tag("tgo", "Ordre");
    add_object("o1", "Après");
    add_object("ot", "Cible");
    set_value("o1", "pa", "2");
    set_value("o1", "pb", "2");
    // The lines below are recorded as tag, relation, pb, pa, name. The expected summary runs name,
    // pa, pb, relation, tag, which is the order of the target's keys, so recording order must not
    // show through.
    const std::string ordered = line({"o1", "restoration", {}, {}, {}, R"({"scope":"point","at_ms":1})", 10});
    ids_["undo_ordered"] = ordered;
    line({"o1", "tag", {}, "tgo", ref("tgo", "Ordre"), {}, 10, ordered});
    line({"o1", "relation", "many", "ot", ref("ot", "Cible"), {}, 10, ordered});
    line({"o1", "property", "pb", {}, "1", "2", 10, ordered});
    line({"o1", "property", "pa", {}, "1", "2", 10, ordered});
    line({"o1", "name", {}, {}, json_str("Avant"), json_str("Après"), 10, ordered});
    // A point restore one of whose changes was changed again since: undoing it asks first.
    add_object("o2", "Plus tard");
    // The restoration wrote Après but the name is now Plus tard, so undoing it would also lose the
    // later rename.
    const std::string changed_since =
        line({"o2", "restoration", {}, {}, {}, R"({"scope":"point","at_ms":1})", 10});
    ids_["undo_changed_since"] = changed_since;
    line({"o2", "name", {}, {}, json_str("Avant"), json_str("Après"), 10, changed_since});
    line({"o2", "name", {}, {}, json_str("Après"), json_str("Plus tard"), 20});
  }

  // Maps a case label to the id of its journal line, so that the tables below can name lines whose
  // ids are made at run time.
  std::map<std::string, std::string> ids_;
};

// The confirmation flag is compared only for plans with changes, so its value means nothing in the
// other rows.
struct PlanCase {
  const char* object;
  const char* line;
  RestorationPlan::Kind kind;
  const char* expected;  // the reason of a refusal, else the summary of the changes
  bool needs_confirmation = false;
};

TEST_F(RestorationPlanning, EachLineGetsItsPlan) {
  using K = RestorationPlan::Kind;
  // In a summary, a name or property reads present>restored, while + and - say whether a relation
  // target or tag is put back or taken away.
  const PlanCase cases[] = {
      {"n1", "name_created", K::Refused, "context"},
      {"n1", "name_ab", K::Changes, "name Gamma>Alpha", true},
      {"n1", "name_bc", K::Changes, "name Gamma>Beta", false},
      {"n2", "name_back", K::NothingToRestore, ""},
      {"n2", "name_unreadable", K::Refused, "context"},
      {"p1", "rekeyed", K::Changes, "property d2 2>1", false},
      {"p5", "replaced_by_rekey", K::Refused, "replaced"},
      {"p6", "replaced_by_unreadable_rekey", K::Refused, "replaced"},
      {"p2", "erased_kept", K::Refused, "replaced"},
      {"p2", "erased_gone", K::Refused, "definition_deleted"},
      {"p3", "converted_later", K::Refused, "replaced"},
      {"p3", "type_change", K::Refused, "context"},
      {"p3", "caused_by_type_change", K::Refused, "context"},
      {"p4", "other_type", K::Refused, "other_type"},
      {"p4", "kind_changed", K::Refused, "kind_changed"},
      {"t1", "tag_deleted", K::Refused, "tag_deleted"},
      {"t1", "tag_back", K::NothingToRestore, ""},
      {"r1", "target_gone", K::Refused, "target_gone"},
      {"r1", "unlink_gone", K::Changes, "relation many gone2 -", false},
      {"r2", "swap_removed_x", K::Changes, "relation single x +; relation single y -; relation single z -",
       true},
      {"r2", "swap_added_y", K::Changes, "relation single x +; relation single y -; relation single z -",
       true},
      {"r3", "linked_beside_another", K::Changes, "relation single y -", false},
      {"c1", "relation_without_target", K::Refused, "context"},
      {"c1", "relation_without_definition", K::Refused, "context"},
      {"c1", "value_without_definition", K::Refused, "context"},
      {"v1", "int_vs_float", K::Changes, "property num 1.0>1", true},
      {"v1", "members_reordered", K::NothingToRestore, ""},
      {"u1", "undo_all_refused", K::NothingToRestore, ""},
      {"o1", "undo_ordered", K::Changes,
       "name Après>Avant; property pa 2>1; property pb 2>1; relation many ot +; tag tgo +", false},
      {"o2", "undo_changed_since", K::Changes, "name Plus tard>Avant", true},
  };
  // A failed ASSERT leaves the whole test, so the rows after it do not run; the trace names the
  // row that failed.
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.line);
    auto context = history_load_restoration_context(conn(), c.object);
    ASSERT_TRUE(context) << context.error().display();
    // at() throws on a label the set-up did not record, so a typo in the table cannot pass
    // unnoticed.
    const std::string& id = ids_.at(c.line);
    std::size_t index = 0;
    while (index < context->events.size() && context->events[index].id != id) ++index;
    // The planner takes valid indices only, so an id that was not found must stop here.
    ASSERT_LT(index, context->events.size());
    auto plan = history_plan_restoration(conn(), *context, index);
    ASSERT_TRUE(plan) << plan.error().display();
    EXPECT_EQ(plan->kind, c.kind);
    if (c.kind == K::Refused) {
      EXPECT_EQ(plan->reason, c.expected);
    }
    if (c.kind == K::Changes) {
      EXPECT_EQ(testing::summary(plan->changes), c.expected);
      EXPECT_EQ(plan->needs_confirmation, c.needs_confirmation);
    }
  }
}

// Three lines of r2 are restorable. The two halves of the swap carry equal changes and so equal
// fingerprints. The line that linked z has no other half, so it plans only z's removal and its
// fingerprint differs.
TEST_F(RestorationPlanning, TheListingKeepsJournalOrderAndEqualChangesShareTheirFingerprint) {
  auto listed = history_list_restorable_events(conn(), "r2");
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].event_id, ids_["swap_removed_x"]);  // same millisecond: by ordinal
  EXPECT_EQ((*listed)[1].event_id, ids_["swap_added_y"]);
  EXPECT_EQ((*listed)[0].fingerprint, (*listed)[1].fingerprint);
  EXPECT_EQ(testing::summary((*listed)[2].changes), "relation single z -");
  EXPECT_NE((*listed)[2].fingerprint, (*listed)[0].fingerprint);
}

TEST_F(RestorationPlanning, ChangesCarryTheLabelsOfWhatTheyTouch) {
  auto context = history_load_restoration_context(conn(), "r1");
  ASSERT_TRUE(context);
  // Index 1 is the second line of r1 by time, the one that linked gone2.
  auto plan = history_plan_restoration(conn(), *context, 1);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->changes.size(), 1u);
  // Fields not named here stay absent, so the comparison also checks that a relation change
  // carries no current or restored value.
  const RestorationChange expected{.kind = "relation",
                                   .definition_id = "many",
                                   .property_name = "Liens",
                                   .value_kind = "relation",
                                   .element_id = "gone2",
                                   .element_name = "Disparu deux",
                                   .present = false};
  EXPECT_EQ(plan->changes[0], expected);  // the target is gone: its label comes from the journal
}

TEST_F(RestorationPlanning, TheFollowedDefinitionOfEveryLineIsTheWalkOverItsLaterLines) {
  for (const char* object : {"p1", "p2", "p3", "p5", "p6", "v1", "o1", "r2"}) {
    auto context = history_load_restoration_context(conn(), object);
    ASSERT_TRUE(context);
    const auto& events = context->events;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (!events[i].property_definition_id) continue;
      // Starts after the line itself, since a line's own rekey must not count as a later one. For
      // the last line this is an empty span, and the definition follows to itself.
      auto later = std::span<const ObjectEvent>(events).subspan(i + 1);
      EXPECT_EQ(context->index.followed[i],
                follow_value_definition(*context, later, *events[i].property_definition_id))
          << object << " line " << i;
    }
  }
}

TEST_F(RestorationPlanning, FollowingManyDefinitionsInOneWalkGivesWhatEachWalkGives) {
  for (const char* object : {"p1", "p2", "p3", "p6", "v1", "o1"}) {
    auto context = history_load_restoration_context(conn(), object);
    ASSERT_TRUE(context);
    std::set<std::string> definitions;
    for (const ObjectEvent& e : context->events)
      if (e.property_definition_id) definitions.insert(*e.property_definition_id);
    // Goes up to and including the size, so the empty tail is tried too. For p1, d1 leads to d2
    // from the start, but to itself once the rekey is behind.
    for (std::size_t from = 0; from <= context->events.size(); ++from) {
      auto later = std::span<const ObjectEvent>(context->events).subspan(from);
      // Every definition asked for must have an entry, even when its value ended: at() below
      // throws on a missing key, while an ended value is an entry holding nothing.
      const auto all = follow_value_definitions(*context, later, definitions);
      for (const std::string& d : definitions)
        EXPECT_EQ(all.at(d), follow_value_definition(*context, later, d))
            << object << " " << d << " from " << from;
    }
  }
}

TEST(RestorationFollowing, RekeysChainAndEndAsTheWalkDoes) {
  // Walked forwards line by line and folded backwards, the same answers.
  auto rekey = [](std::string to, std::string from) {
    ObjectEvent e;
    e.event_kind = "rekey";
    e.property_definition_id = std::move(to);
    // With "a" as source this gives {"property_definition_id":"a"}, the shape in which a rekey
    // line records where the value came from.
    e.previous_value = R"({"property_definition_id":")" + from + "\"}";
    return e;
  };
  RestorationContext context;
  context.events = {rekey("b", "a"), rekey("c", "b"), rekey("b", "x")};
  // The first rekey takes a to b and the second takes b to c. The third fills b again, but by then
  // the value is in c and is not affected.
  EXPECT_EQ(follow_value_definition(context, context.events, "a"), std::optional<std::string>("c"));
  // Only the rekey from x into b is left, and it replaces what b held.
  EXPECT_EQ(follow_value_definition(context, std::span(context.events).subspan(2), "b"), std::nullopt);
  EXPECT_EQ(follow_value_definition(context, context.events, "x"), std::optional<std::string>("b"));
  // b and c are both ended by the first rekey into them, and y is touched by none and stays y. b
  // is the delicate one: the first rekey ends it before the second could carry it to c.
  const auto all = follow_value_definitions(context, context.events, {"a", "b", "c", "x", "y"});
  EXPECT_EQ(all, (std::map<std::string, std::optional<std::string>>{
                     {"a", "c"}, {"b", std::nullopt}, {"c", std::nullopt}, {"x", "b"}, {"y", "y"}}));
  // A rekey that names the definition it came from moves nothing and ends nothing.
  context.events = {rekey("d", "d")};
  EXPECT_EQ(follow_value_definition(context, context.events, "d"), std::optional<std::string>("d"));
  // The batch must treat a rekey onto itself as the single walk does, not as a value replaced by a
  // newcomer.
  EXPECT_EQ(follow_value_definitions(context, context.events, {"d"}),
            (std::map<std::string, std::optional<std::string>>{{"d", "d"}}));
}

TEST(RestorationRefusals, EachCodeHasItsSentenceAndAnUnknownOneTheContextOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"context", "Cette ligne documente un changement : elle ne se rétablit pas."},
      {"tag_deleted", "Ce tag a été supprimé depuis."},
      {"target_gone", "L'objet lié n'existe plus."},
      {"definition_deleted", "La propriété de cette ligne a été supprimée depuis."},
      {"replaced", "Cette valeur a été remplacée ou convertie depuis."},
      {"other_type", "Cette propriété n'appartient plus au Type de l'objet."},
      {"kind_changed", "La nature de cette propriété a changé depuis."},
      {"whatever", "Cette ligne documente un changement : elle ne se rétablit pas."},
  };
  for (const auto& [code, sentence] : cases) {
    CoreError e = history_restoration_refusal_message(code);
    // get gives a null pointer when the error is of another kind, so this must stop the test
    // before the sentence is read through it.
    ASSERT_NE(e.get<CoreError::Rule>(), nullptr);
    EXPECT_EQ(e.get<CoreError::Rule>()->sentence, sentence) << code;
  }
}

}  // namespace
}  // namespace ombrel
