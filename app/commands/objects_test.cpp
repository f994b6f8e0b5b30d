// Object commands and their argument records through the dispatcher.
#include "app/commands/objects.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/testing/model_session.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;
using Rows = std::vector<std::string>;

// Renders an absent value as `-`, so a decoded record can be compared as one line of text. The `if
// constexpr` branches are needed because std::to_string has no overload for strings, and a bool
// would come out as 1 or 0 instead of a word.
template <class T>
std::string optional_text(const std::optional<T>& v) {
  if (!v) return "-";
  if constexpr (std::is_same_v<T, std::string>)
    return *v;
  else if constexpr (std::is_same_v<T, bool>)
    return *v ? "true" : "false";
  else
    return std::to_string(*v);
}
// Keeps the three states of a Settable apart: absent gives `-`, an explicit null gives `null`,
// anything else its text. An update depends on the first two differing, since one keeps the stored
// value and the other clears it.
std::string settable_text(const Settable<std::string>& v) {
  return v.state == Settable<std::string>::State::Absent ? "-" : v.is_null() ? "null" : v.value;
}

// A table whose commands answer what their record argument decoded to.
std::vector<CommandEntry> echo_table() {
  // These commands take no workspace state, so the decoding can be tested without opening a
  // workspace.
  return {
      command("echo_new_object", Execution::Sync,
              [](const NewObjectInput& o) {
                std::string placement = "-";
                // A placement is written as parent@position: `[null,3]` gives `-@3` and an empty
                // object gives `-@-`, while no placement at all gives a bare `-`. That shows an
                // empty placement is not taken for a missing one.
                if (o.placement)
                  placement = optional_text(o.placement->parent_entry_id) + "@" + optional_text(o.placement->position);
                return o.object_type_id + "|" + o.name + "|" + optional_text(o.icon) + "|" +
                       optional_text(o.created_by) + "|" + placement + "|" + optional_text(o.template_id);
              },
              arg::Json<NewObjectInput>{"object"}),
      command("echo_update", Execution::Sync,
              [](const ObjectUpdateInput& u) {
                // The fields appear in the order the record describes them, which is also the
                // order of the positional form.
                return optional_text(u.name) + "|" + optional_text(u.object_type_id) + "|" +
                       optional_text(u.is_template) + "|" + settable_text(u.icon) + "|" +
                       settable_text(u.template_target_type_id);
              },
              arg::Json<ObjectUpdateInput>{"update"}),
  };
}

// One call and the text it must answer. Decoded records and refusals share the `answer` field
// because both come back as a JSON string.
struct DecodeCase {
  std::string command;
  std::string args;
  std::string answer;  // the decoded record, or the refusal text
};

// Arrays must reach every element that has no default. NewObjectInput has no defaults, so two
// elements out of six are refused; ObjectUpdate has defaults on its last two, so `["T",null,true]`
// decodes with three while `["T",null]` is refused.
TEST(ObjectArgumentRecords, KeyedAndPositionalFormsWithTheirTexts) {
  // The refusal names the argument first and then the command, so each record needs its own
  // prefix.
  const std::string bad_object = "invalid args `object` for command `echo_new_object`: ";
  const std::string bad_update = "invalid args `update` for command `echo_update`: ";
  // Null means different things by field: for `name`, a plain optional, it decodes like an absent
  // key, whereas for `icon` it stays a null of its own. Keys must be spelled as described, so
  // `objectTypeId` leaves `object_type_id` missing.
  const std::vector<DecodeCase> cases = {
      {"echo_new_object", R"({"object":{"object_type_id":"page","name":"N"}})", "page|N|-|-|-|-"},
      {"echo_new_object", R"({"object":["page","N",null,null,null,null]})", "page|N|-|-|-|-"},
      {"echo_new_object", R"({"object":["page","N","i","p",[null,3],"tpl"]})", "page|N|i|p|-@3|tpl"},
      {"echo_new_object", R"({"object":{"object_type_id":"page","name":"N","placement":{}}})", "page|N|-|-|-@-|-"},
      {"echo_new_object", R"({"object":{"objectTypeId":"page","name":"N"}})",
       bad_object + "missing field `object_type_id`"},
      {"echo_new_object", R"({"object":["page","N"]})",
       bad_object + "invalid length 2, expected struct NewObjectInput with 6 elements"},
      {"echo_new_object", R"({"object":{"object_type_id":"page","name":"N","placement":"root"}})",
       bad_object + "invalid type: string \"root\", expected struct TreePlacementInput"},
      {"echo_new_object", R"({"object":{"object_type_id":"page","name":"N","placement":[null]}})",
       bad_object + "invalid length 1, expected struct TreePlacementInput with 2 elements"},
      {"echo_new_object", R"({"object":{"object_type_id":"page","name":"N","placement":{"position":2.5}}})",
       bad_object + "invalid type: floating point `2.5`, expected i64"},
      {"echo_update", R"({"update":{}})", "-|-|-|-|-"},
      {"echo_update", R"({"update":{"icon":null}})", "-|-|-|null|-"},
      {"echo_update", R"({"update":{"name":null}})", "-|-|-|-|-"},
      {"echo_update", R"({"update":{"template_target_type_id":"page","icon":"x"}})", "-|-|-|x|page"},
      {"echo_update", R"({"update":["T",null,true]})", "T|-|true|-|-"},
      {"echo_update", R"({"update":["T",null,true,null]})", "T|-|true|null|-"},
      {"echo_update", R"({"update":["T",null,true,null,null]})", "T|-|true|null|null"},
      {"echo_update", R"({"update":["T",null]})",
       bad_update + "invalid length 2, expected struct ObjectUpdate with 5 elements"},
      {"echo_update", R"({"update":{"is_template":"yes"}})",
       bad_update + "invalid type: string \"yes\", expected a boolean"},
  };
  testing::AppFixture fx(echo_table());
  for (const auto& c : cases) {
    auto answer = fx.call(c.command, c.args);
    // The expected text is turned into JSON first, since the body carries it quoted and escaped;
    // the arguments are printed on failure to tell the cases apart.
    EXPECT_EQ(answer.body, json::to_text(c.answer)) << c.args;
  }
}

// Each row gives a command, its arguments and the reports expected in order. Creations list bare
// kinds because the new id is not known beforehand; the other rows name the id as well. Reads
// expect an empty list, for a known id and an unknown one alike.
TEST(ObjectCommands, ReportWhatTheyChange) {
  // An object's picture is two reports, the row and then its property values. Renaming and
  // updating share it.
  const Rows picture_a{"upsert_object:o-a", "set_property_values:o-a"};
  testing::expect_reports({
      {"create_object", R"({"object":{"object_type_id":"page","name":"N","created_by":"p"}})",
       {"upsert_object", "set_property_values"}, true},
      {"create_object", R"({"object":{"object_type_id":"page","name":"N","placement":{"parent_entry_id":"o-a"}}})",
       {"upsert_object", "set_property_values", "upsert_object", "set_property_values", "set_tree_placement"}, true},
      {"create_object", R"({"object":{"object_type_id":"page","name":"N","template_id":"o-a"}})",
       {"upsert_object", "set_property_values", "set_object_tags"}, true},
      {"get_object", R"({"id":"o-a"})", {}},
      {"get_object", R"({"id":"nope"})", {}},
      {"rename_object", R"({"id":"o-a","name":"Z","changedBy":"p"})", picture_a},
      {"update_object", R"({"id":"o-a","update":{"icon":null},"changedBy":null})", picture_a},
      {"update_object", R"({"id":"wb","update":{"is_template":false}})", {"upsert_object:wb", "set_property_values:wb"}},
      {"remove_object", R"({"id":"o-c","changedBy":"p"})", {"delete_object:o-c", "purge_versions:*"}},
  });
}

// The refusals arise at different depths. A `task` or `whiteboard` creation stops before the
// transaction, whereas a `page` placed under `wb` passes the Type check and is refused later, as
// is one naming the unknown template `tpl`.
TEST(ObjectCommands, RefusalsReportNothing) {
  testing::expect_refusals({
      {"update_object", R"({"id":"nope","update":{"name":"x"}})", "objet introuvable"},
      {"create_object", R"({"object":{"object_type_id":"task","name":"T"}})",
       "Un whiteboard ou une tâche se crée depuis son propre module."},
      {"create_object", R"({"object":{"object_type_id":"whiteboard","name":"T"}})",
       "Un whiteboard ou une tâche se crée depuis son propre module."},
      {"create_object", R"({"object":{"object_type_id":"page","name":"N","placement":{"parent_entry_id":"wb"}}})",
       "Un whiteboard ne peut pas contenir d'autres éléments."},
      {"update_object", R"({"id":"o-a","update":{"object_type_id":"task"}})",
       "Un objet ne peut pas devenir un whiteboard ou une tâche."},
      {"update_object", R"({"id":"wb","update":{"object_type_id":"page"}})",
       "Un whiteboard ou une tâche ne peut pas changer de Type."},
      {"update_object", R"({"id":"wb","update":{"is_template":true}})",
       "Un whiteboard ou une tâche ne peut pas avoir de modèle."},
      {"remove_object", R"({"id":"task-1"})", "Une tâche s'archive ou se supprime depuis le module projet."},
      {"create_object", R"({"object":{"object_type_id":"page","name":"N","template_id":"tpl"}})",
       "Modèle introuvable : « tpl »."},
      {"create_object", R"({"object":{"object_type_id":"ty-a","name":"N","template_id":"o-a"}})", ""},
  });
}

// The steps share one session and build on each other: the name and icon of `o-a` set early on are
// what the later checks read back.
TEST(ObjectCommands, CreatedObjectsAndUpdates) {
  ModelSession s;
  // The answer is parsed back into an Object to learn the generated id, which the checks on the
  // tree and the queue need.
  auto placed = json::from_text<Object>(
      s.ok("create_object", R"({"object":{"object_type_id":"page","name":"N","icon":"i","created_by":"p",)"
                            R"("placement":{"parent_entry_id":"o-a","position":null}}})"));
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->created_by, "p");
  EXPECT_EQ(placed->icon, "i");
  // The query selects `position` itself, so the 1 is the place the entry received under `o-a` when
  // the position was null, not a number of rows.
  EXPECT_EQ(s.count("SELECT position FROM tree_entries WHERE id = ?1 AND parent_entry_id = 'o-a'", {placed->id}), 1);
  // The picture must be first in the queue, ahead of the placement, which refers to the object.
  EXPECT_EQ(s.queued()[0], "upsert_object:" + placed->id);

  EXPECT_EQ(s.ok("get_object", R"({"id":"nope"})"), "null");
  // The icon is set directly in the database so that the next update has something to preserve: it
  // gives only a name, and `keep` must survive.
  ASSERT_TRUE(db::run(s.conn(), "UPDATE objects SET icon = 'keep' WHERE id = 'o-a'"));
  s.ok("update_object", R"({"id":"o-a","update":{"name":"Nouveau"}})");
  auto a = json::from_text<Object>(s.ok("get_object", R"({"id":"o-a"})"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "Nouveau");
  EXPECT_EQ(a->icon, "keep");
  // The counterpart of the previous update: `icon` is present and null, so the stored icon is
  // cleared.
  s.ok("update_object", R"({"id":"o-a","update":{"icon":null}})");
  a = json::from_text<Object>(s.ok("get_object", R"({"id":"o-a"})"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->icon, std::nullopt);

  s.ok("rename_object", R"({"id":"o-b","name":"Renommé","changedBy":"q"})");
  // `updated_by` shows that the command's `changedBy` reaches the row through the change stamp.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-b' AND name = 'Renommé' AND updated_by = 'q'"), 1);
  // Both renamings reach the search entries.
  for (auto [id, name] : {std::pair{"o-a", "Nouveau"}, std::pair{"o-b", "Renommé"}})
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM search_index WHERE object_id = ?1 AND instr(indexed_text, ?2) > 0",
                      {id, name}),
              1)
        << id;
}

// Another Type given through an update goes through the retyping: the
// object's values stay where a definition of the object lists them (carried
// to the new Type's or kept under its own), none hidden under the old Type's.
TEST(ObjectCommands, AnUpdateThatChangesTheTypeKeepsEveryValueInSight) {
  ModelSession s;
  // Type and name are given together on purpose: the retyping handles the first and the field
  // update the second, and the row must end up with both.
  s.ok("update_object", R"({"id":"o-t","update":{"object_type_id":"ty-b","name":"Renommé"},"changedBy":"p"})");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-t' AND object_type_id = 'ty-b' AND name = 'Renommé'"),
            1);
  // This count and the next are both needed. Two rows here show that no value was dropped; two in
  // the join show that neither hangs from a definition the object no longer lists.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_values WHERE object_id = 'o-t'"), 2);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_values v JOIN property_definitions d "
                    "ON d.id = v.property_definition_id WHERE v.object_id = 'o-t' "
                    "AND (d.object_type_id = 'ty-b' OR d.owner_object_id = 'o-t')"),
            2);
}

TEST(ObjectCommands, ATemplateFillsTheNewObjectOrNothingIsCreated) {
  ModelSession s;
  // Taken before the refused calls, so the check does not depend on how many objects the session
  // starts with.
  const auto objects = s.count("SELECT COUNT(*) FROM objects");
  for (auto refused : {R"({"object":{"object_type_id":"page","name":"N","template_id":"tpl"}})",
                       R"({"object":{"object_type_id":"ty-a","name":"N","template_id":"o-a"}})"})
    EXPECT_EQ(s.call("create_object", refused).status, 400) << refused;
  // Both refusals come after the new row was inserted in the transaction, so an unchanged count
  // shows that the insertion was undone.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects"), objects);

  // Turns `o-t` into a template directly in the database, which queues nothing, so the queue
  // checked at the end holds only what the creation reported.
  ASSERT_TRUE(db::run(s.conn(), "UPDATE objects SET is_template = 1 WHERE id = 'o-t'"));
  auto made = json::from_text<Object>(
      s.ok("create_object", R"({"object":{"object_type_id":"ty-a","name":"N","template_id":"o-t",)"
                            R"("placement":{"parent_entry_id":"o-a"}}})"));
  ASSERT_TRUE(made);
  // Values are stored as JSON text, which is why the expected string keeps its double quotes
  // inside the SQL quotes.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_values WHERE object_id = ?1 AND property_definition_id = 'd-1' "
                    "AND value = '\"x\"'",
                    {made->id}),
            1);
  // The new object owns a definition itself, rather than sharing one owned by the template.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_definitions WHERE owner_object_id = ?1", {made->id}), 1);
  // The first three entries are the picture, followed by the tags the template calls for; the
  // placement then sends the picture again before itself. In both pictures the definition comes
  // before the values that use it.
  EXPECT_EQ(s.queued_kinds(), (Rows{"upsert_object", "upsert_property_definition", "set_property_values",
                                    "set_object_tags", "upsert_object", "upsert_property_definition",
                                    "set_property_values", "set_tree_placement"}));
}

TEST(ObjectCommands, RemovingAnObjectTakesItsHistoryAndTheRelationsToIt) {
  ModelSession s;
  // Sets up a relation from `o-a` to `o-c`, the object about to be removed. The definition is
  // inserted first because the relation row names it.
  ASSERT_TRUE(db::run(s.conn(), "INSERT INTO property_definitions (id, object_type_id, name, value_kind, "
                                "container_kind, is_required, is_shown_in_header, position) "
                                "VALUES ('rel', 'page', 'lien', 'relation', 'single', 0, 0, 0)"));
  ASSERT_TRUE(db::run(s.conn(), "INSERT INTO relation_values (object_id, property_definition_id, target_object_id, "
                                "position) VALUES ('o-a', 'rel', 'o-c', 0)"));
  s.ok("remove_object", R"({"id":"o-c","changedBy":"p"})");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-c'"), 0);
  // The removed object's own journal goes with it, unlike that of `o-a`, which gains an entry
  // below.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_events WHERE object_id = 'o-c'"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM relation_values WHERE target_object_id = 'o-c'"), 0);
  // Losing the relation is a change to `o-a`, so it is recorded in that object's journal under the
  // author of the removal. The check asks for at least one event, leaving room for others by `p`.
  EXPECT_GE(s.count("SELECT COUNT(*) FROM object_events WHERE object_id = 'o-a' AND changed_by = 'p'"), 1);
}

// The three deletions are one write: when the last fails, the object, its
// history and the relations to it are all still there and nothing is sent.
TEST(ObjectCommands, ARemovalThatFailsPartWayLeavesEverything) {
  ModelSession s;
  ASSERT_TRUE(db::run(s.conn(), "INSERT INTO property_definitions (id, object_type_id, name, value_kind, "
                                "container_kind, is_required, is_shown_in_header, position) "
                                "VALUES ('rel', 'page', 'lien', 'relation', 'single', 0, 0, 0)"));
  ASSERT_TRUE(db::run(s.conn(), "INSERT INTO relation_values (object_id, property_definition_id, target_object_id, "
                                "position) VALUES ('o-a', 'rel', 'o-c', 0)"));
  // In SQLite, RAISE(ABORT) undoes only the statement that fired the trigger and leaves the
  // transaction open. The deletions made before it come back only if the whole removal is rolled
  // back, which is what the counts below check.
  ASSERT_TRUE(db::run(s.conn(), "CREATE TEMP TRIGGER refuse BEFORE DELETE ON relation_values "
                                "BEGIN SELECT RAISE(ABORT, 'refusé'); END"));
  // Counted beforehand, so the journal is compared with its own earlier state rather than with a
  // fixed number.
  const auto events = s.count("SELECT COUNT(*) FROM object_events WHERE object_id = 'o-c'");
  EXPECT_EQ(s.call("remove_object", R"({"id":"o-c"})").status, 400);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-c'"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_events WHERE object_id = 'o-c'"), events);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM relation_values WHERE target_object_id = 'o-c'"), 1);
  // The removal queues its reports only after the deletion has succeeded, so a failure leaves
  // nothing to send.
  EXPECT_TRUE(s.queued().empty());
}

// One set of arguments serves all five commands: each picks the keys it knows and ignores the
// rest, and the missing `changedBy` counts as no author. The decoding therefore succeeds, and the
// refusal can only concern the workspace.
TEST(ObjectCommands, WithoutAnOpenWorkspaceEveryCommandRefuses) {
  testing::AppFixture fx;
  for (auto name : {"create_object", "get_object", "rename_object", "update_object", "remove_object"}) {
    auto answer = fx.call(name, R"({"id":"o","name":"n","object":{"object_type_id":"page","name":"N"},"update":{}})");
    EXPECT_EQ(answer.body, json::to_text(std::string(kNoWorkspaceOpen))) << name;
  }
}

// A command that names an id no row holds changes nothing and says so, in
// every family: a success would tell the page something happened. The
// application list's commands are in workspaces_test.cpp.
TEST(CommandsNamingAnUnknownId, AreRefusedWithTheirIntrouvableText) {
  // The rows below leave out the inner braces of `refusal`: after `before`, the remaining strings
  // fill its members in order.
  struct Case {
    std::vector<std::pair<std::string, std::string>> before;  // calls that must succeed first
    testing::RefusalCase refusal;
  };
  // A delete needs an existing task type to show that a bad fallback is refused for its own sake
  // and not because `tt-9` is unknown.
  const std::vector<std::pair<std::string, std::string>> task_type{
      {"pm_upsert_task_type", R"({"taskType":{"id":"tt-9","name":"X","color":"#123","position":1}})"}};
  // The empty update of `absent` matters: it has nothing to write, yet must still be refused. For
  // task types, three ids can be wrong: a fallback no row holds, a fallback equal to the type
  // being deleted, and the deleted type itself.
  const std::vector<Case> cases{
      {{}, "rename_object", R"({"id":"absent","name":"N"})", "objet introuvable"},
      {{}, "update_object", R"({"id":"absent","update":{"name":"N"}})", "objet introuvable"},
      {{}, "update_object", R"({"id":"absent","update":{}})", "objet introuvable"},
      {{}, "update_object_type_view_config", R"({"id":"absent","config":"{}"})", "vue introuvable"},
      {{}, "delete_object_type_view", R"({"id":"absent"})", "vue introuvable"},
      {{}, "move_tree_entry", R"({"id":"absent","parentEntryId":null})", "entrée d'arbre introuvable"},
      {task_type, "pm_delete_task_type", R"({"id":"tt-9","fallbackId":"absent"})", "type de tâche introuvable"},
      {task_type, "pm_delete_task_type", R"({"id":"tt-9","fallbackId":"tt-9"})", "type de tâche introuvable"},
      {task_type, "pm_delete_task_type", R"({"id":"absent","fallbackId":null})", "type de tâche introuvable"},
  };
  for (const auto& c : cases) {
    // A new session for each case keeps the task type created by one from being found by the next.
    ModelSession s;
    for (const auto& [command, args] : c.before) s.ok(command, args);
    // The preparing calls queue reports of their own; they are cleared so that only those of the
    // refused command could remain.
    s.clear_queue();
    testing::expect_refused(s, c.refusal);
    // Where `tt-9` was created it must survive the refused deletion, giving 1; in the other cases
    // it never existed, giving 0.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM pm_task_types WHERE id = 'tt-9'"), c.before == task_type ? 1 : 0);
  }
}

// An object deleted for good, a page or a task, takes along its tree entry
// (its children take its place), its versions and the relations to it, each
// an erasure in its holder's journal.
TEST(ObjectCommands, ADeletionForGoodLeavesNothingPointingAtTheObject) {
  // Both commands must leave the same state behind, so they run through the same setup and checks,
  // each in its own session.
  for (auto [command, id] : {std::pair{"remove_object", "o-a"}, std::pair{"pm_delete_task", "task-1"}}) {
    SCOPED_TRACE(command);
    ModelSession s;
    // Made a std::string because the JSON arguments are built with `+`, which cannot join two
    // character literals.
    const std::string target = id;
    ASSERT_TRUE(db::run(s.conn(), "INSERT INTO property_definitions (id, object_type_id, name, value_kind, "
                                  "container_kind, is_required, is_shown_in_header, position) "
                                  "VALUES ('rel', 'page', 'lien', 'relation', 'single', 0, 0, 0)"));
    ASSERT_TRUE(db::run(s.conn(), "INSERT INTO relation_values (object_id, property_definition_id, target_object_id, "
                                  "position) VALUES ('o-b', 'rel', ?1, 0)", {target}));
    ASSERT_TRUE(db::run(s.conn(), "INSERT INTO versions (id, target_id, version_kind, title, snapshot_bytes, "
                                  "contributors, created_at) VALUES ('v-1', ?1, 'auto', 't', x'00', '[]', 1)", {target}));
    // REPLACE covers the case where either object already has a tree entry. The target sits at the
    // root at position 7 with `o-x` beneath it at 0, two values far enough apart to tell which one
    // the child ends up with.
    ASSERT_TRUE(db::run(s.conn(), "INSERT OR REPLACE INTO tree_entries (id, entry_kind, parent_entry_id, position) "
                                  "VALUES (?1, 'object', NULL, 7), ('o-x', 'object', ?1, 0)", {target}));
    s.ok(command, R"({"id":")" + target + R"("})");
    // With its parent gone, `o-x` moves up to the root and takes over position 7 instead of
    // keeping its 0.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM tree_entries WHERE id = ?1", {target}), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM tree_entries WHERE id = 'o-x' AND parent_entry_id IS NULL "
                      "AND position = 7"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM tree_entries WHERE parent_entry_id = ?1", {target}), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM relation_values WHERE target_object_id = ?1", {target}), 0);
    // The erasure is looked up under `o-b`, the object that held the relation, with the deleted
    // object as the element erased.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_events WHERE object_id = 'o-b' AND event_kind = 'erasure' "
                      "AND element_id = ?1", {target}), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM versions WHERE target_id = ?1", {target}), 0);
    const auto queued = s.queued();
    // Only the purge is searched for, since the test does not compare the rest of what the two
    // commands queue.
    EXPECT_NE(std::find(queued.begin(), queued.end(), "purge_versions:*"), queued.end())
        << ::testing::PrintToString(queued);
  }
}

// A new object is found by its name at once, made plain or from a template.
TEST(ObjectCommands, ANewObjectIsSearchableAtOnce) {
  // The two passes differ because a template adds steps after the insertion; the name must be
  // indexed either way.
  for (const bool from_template : {false, true}) {
    SCOPED_TRACE(from_template);
    ModelSession s;
    // The object is left without its closing brace so that `template_id` can be appended; the `}}`
    // added at the call closes it and then the arguments around it.
    std::string object = R"({"object_type_id":"page","name":"Zorglub")";
    if (from_template) {
      // `o-x` has to be marked as a template before the creation can name it.
      s.ok("update_object", R"({"id":"o-x","update":{"is_template":true}})");
      object += R"(,"template_id":"o-x")";
    }
    auto created = json::from_text<Object>(s.ok("create_object", R"({"object":)" + object + "}}"));
    ASSERT_TRUE(created);
    const auto found = s.ok("quick_access_search", R"({"query":"Zorglub","filters":null})");
    // Looks for the new id rather than the name, so that a search result echoing the query could
    // not pass for a hit.
    EXPECT_NE(found.find(R"("object_id":")" + created->id + "\""), std::string::npos) << found;
  }
}

}  // namespace
}  // namespace ombrel::app
