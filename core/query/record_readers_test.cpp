/*
 * Runs queries on a SQLite workspace and checks the records that come back, including NULLs, odd
 * storage classes and malformed JSON. The tests share one path: exec() inserts sample rows where a
 * test needs them, all<T>() sends a query through the row reader of T, and the expectations
 * compare records or error text. Queries built from a column list constant also check that the
 * list and its reader agree on order; queries made of literals hand a reader its values without a
 * table row. Some expectations rest on rows that the fixture's database already holds.
 */
#include <gtest/gtest.h>

#include "core/query/auth.hpp"
#include "core/query/content_cache.hpp"
#include "core/query/events.hpp"
#include "core/query/history_thinning.hpp"
#include "core/query/members.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/pm.hpp"
#include "core/query/properties.hpp"
#include "core/query/tags.hpp"
#include "core/query/trash.hpp"
#include "core/query/tree.hpp"
#include "core/query/versions.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

class RecordRows : public testing::MigratedWorkspace {
 protected:
  // Returns void because ASSERT_TRUE leaves the function it stands in with a plain return. The SQL
  // is printed on failure to show which batch was refused.
  void exec(const char* sql) { ASSERT_TRUE(conn().execute_batch(sql)) << sql; }

  // The empty braces bind no parameters, so sample values stand in the SQL itself. The query must
  // list its columns in the order the reader of T expects. One row that cannot be read fails the
  // whole call.
  template <class T>
  Result<std::vector<T>> all(const std::string& sql) {
    return db::read_all_rows(conn(), sql, {}, db::row_reader<T>);
  }
};

TEST_F(RecordRows, ObjectFlagsAndStorageClasses) {
  // The first row stores 2 in is_template and must still read as true, so the flag is not tied to
  // the value 1.
  exec(
      "INSERT INTO objects (id, object_type_id, name, icon, is_template, created_at, updated_at, created_by) "
      "VALUES "
      "('a', 'page', 'A', NULL, 2, 1, 2, 'u'), ('b', 'page', 'B', '★', 0, 3, 4, NULL)");
  auto objects = all<Object>("SELECT " + std::string(kObjectColumns) + " FROM objects ORDER BY id");
  ASSERT_TRUE(objects) << objects.error().display();
  ASSERT_EQ(objects->size(), 2u);
  // The first nullopt is the NULL icon; the other two are template_target_type_id and updated_by,
  // which the insert leaves out.
  EXPECT_EQ((*objects)[0],
            (Object{"a", "page", "A", std::nullopt, true, std::nullopt, 1, 2, "u", std::nullopt}));
  EXPECT_EQ((*objects)[1].icon, "★");
  EXPECT_FALSE((*objects)[1].is_template);

  // An INTEGER column stores 1.0 as 1: the REAL comes from the query itself.
  auto bad = all<Object>(
      "SELECT id, object_type_id, name, icon, 1.0 AS is_template, template_target_type_id, created_at, "
      "updated_at, "
      "created_by, updated_by FROM objects ORDER BY id");
  ASSERT_FALSE(bad);
  // The index counts from zero: id, object_type_id, name and icon take 0 to 3. The name in the
  // message is the alias given in the query.
  EXPECT_EQ(bad.error().display(), "erreur SQLite : Invalid column type Real at index: 4, name: is_template");
}

TEST_F(RecordRows, ObjectTypeDescriptionIsAlwaysPresent) {
  // No insert comes first: the three types are already in the fixture's database.
  auto types =
      all<ObjectType>("SELECT " + std::string(kObjectTypeColumns) + " FROM object_types ORDER BY id");
  ASSERT_TRUE(types) << types.error().display();
  ASSERT_EQ(types->size(), 3u);
  EXPECT_EQ((*types)[0].description, std::optional<std::string>(""));
  EXPECT_TRUE((*types)[0].is_built_in);
  auto null_description = all<ObjectType>(
      "SELECT id, name, plural_name, icon, color, is_built_in, position, created_at, updated_at, created_by, "
      "NULL AS description FROM object_types");
  // NULL is a valid result for SQLite, so the refusal comes from the reader, which takes the
  // description as plain text. The query spells out its columns to put NULL in the eleventh place,
  // index 10.
  ASSERT_FALSE(null_description);
  EXPECT_EQ(null_description.error().display(),
            "erreur SQLite : Invalid column type Null at index: 10, name: description");
}

TEST_F(RecordRows, DefinitionListsReadAsAbsentWhenNotTextArrays) {
  // Each row pairs two list texts: d1 an array of numbers and a text that is not JSON, d2 an empty
  // array and an array padded with spaces, d3 a NULL and an array followed by stray text.
  exec(
      "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, is_required, "
      "is_shown_in_header, select_options, allowed_object_type_ids, position) VALUES "
      "('d1', 'page', 'n', 'single_select', 'single', 3, 0, '[1, 2]', 'pas du JSON', 0),"
      "('d2', 'page', 'n', 'single_select', 'single', 0, 1, '[]', '  [\"page\"]  ', 1),"
      "('d3', 'page', 'n', 'text', 'list', 0, 1, NULL, '[\"a\"] x', 2)");
  auto defs = all<PropertyDefinition>("SELECT " + std::string(kPropertyDefinitionColumns) +
                                      " FROM property_definitions ORDER BY position");
  ASSERT_TRUE(defs) << defs.error().display();
  ASSERT_EQ(defs->size(), 3u);
  // [1, 2] is valid JSON, but its items are not texts: the whole list is absent, and the row still
  // reads.
  EXPECT_FALSE((*defs)[0].select_options);
  EXPECT_FALSE((*defs)[0].allowed_object_type_ids);
  EXPECT_TRUE((*defs)[0].is_required);
  EXPECT_FALSE((*defs)[0].is_shown_in_header);
  // Empty differs from absent: [] gives a list without items, while the NULL of d3 gives no list.
  EXPECT_EQ((*defs)[1].select_options, std::optional<std::vector<std::string>>(std::vector<std::string>{}));
  EXPECT_EQ((*defs)[1].allowed_object_type_ids, std::optional<std::vector<std::string>>({"page"}));
  EXPECT_FALSE((*defs)[2].select_options);
  // The x after the array is enough to lose the list, whereas the spaces around the array of d2 do
  // no harm.
  EXPECT_FALSE((*defs)[2].allowed_object_type_ids);
  EXPECT_EQ((*defs)[2].object_type_id, "page");
  EXPECT_FALSE((*defs)[2].owner_object_id);
}

TEST_F(RecordRows, SmallRecordsFollowTheirColumnLists) {
  exec(
      "INSERT INTO tags (id, name, color) VALUES ('t', 'Rouge', '#ff0000');"
      "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES ('e', 'object', NULL, 4);"
      "INSERT INTO object_type_views (id, object_type_id, name, view_kind, position) VALUES ('v', 'page', "
      "'V', 'odd', 0);"
      "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at) VALUES ('x', 'o', '{\"a\":1}', 9);");
  EXPECT_EQ(*all<Tag>("SELECT " + std::string(kTagColumns) + " FROM tags"),
            (std::vector<Tag>{Tag{"t", "Rouge", "#ff0000"}}));
  EXPECT_EQ(*all<TreeEntry>("SELECT " + std::string(kTreeEntryColumns) + " FROM tree_entries"),
            (std::vector<TreeEntry>{TreeEntry{"e", "object", std::nullopt, 4}}));
  // The kind 'odd' comes back as stored, so an unfamiliar view kind does not fail the read. The
  // insert gives no value for the field expected as "{}".
  EXPECT_EQ(
      *all<ObjectTypeView>("SELECT " + std::string(kObjectTypeViewColumns) + " FROM object_type_views"),
      (std::vector<ObjectTypeView>{ObjectTypeView{"v", "page", "V", "odd", "{}", 0}}));
  // The snapshot is compared as raw text: its JSON is not parsed on the way.
  EXPECT_EQ(*all<TrashEntry>("SELECT " + std::string(kTrashEntryColumns) + " FROM trash"),
            (std::vector<TrashEntry>{TrashEntry{"x", "o", "{\"a\":1}", 9, std::nullopt}}));
}

TEST_F(RecordRows, RelationWithoutTargetObjectHasNoTargetFields) {
  exec(
      "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('a', 'page', 'A', 1, "
      "1);"
      "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
      "VALUES "
      "('rel', 'page', 'Lien', 'relation', 'list', 0);"
      "INSERT INTO relation_values (object_id, property_definition_id, target_object_id, position) VALUES "
      "('a', 'rel', 'a', 0), ('a', 'rel', 'gone', 1);");
  // LEFT JOIN keeps the relation to 'gone', which has no objects row; an inner join would return
  // one row instead of two.
  auto relations = all<RelationTargetRow>(
      "SELECT r.object_id, r.property_definition_id, r.target_object_id, r.position, t.name, t.icon, "
      "t.object_type_id FROM relation_values r LEFT JOIN objects t ON t.id = r.target_object_id "
      "WHERE r.object_id = 'a' ORDER BY r.property_definition_id, r.position");
  ASSERT_TRUE(relations) << relations.error().display();
  // Neither row has an icon, for different reasons: object 'a' stores none, and 'gone' has no
  // object. The absent name and type id tell the two apart.
  EXPECT_EQ(*relations, (std::vector<RelationTargetRow>{
                            {"a", "rel", "a", 0, "A", std::nullopt, "page"},
                            {"a", "rel", "gone", 1, std::nullopt, std::nullopt, std::nullopt}}));
}

TEST_F(RecordRows, MembersAndAccessListings) {
  exec(
      "INSERT INTO members (id, name, email, color, role, joined_at, username) VALUES "
      "('1', 'Alice', NULL, '#000', 'owner', 1, 'alice'), ('2', 'Bob', 'b@x', '#000', 'admin', 2, 'bob');");
  // COALESCE replaces the NULL email before the reader sees it.
  auto members = all<Member>(
      "SELECT username, name, COALESCE(email, ''), role, profile_id FROM members ORDER BY joined_at, name");
  ASSERT_TRUE(members) << members.error().display();
  // The stored role 'admin' comes back as "member", while 'owner' is kept.
  EXPECT_EQ(*members, (std::vector<Member>{{"alice", "Alice", "", "owner", std::nullopt},
                                           {"bob", "Bob", "b@x", "member", std::nullopt}}));

  auto grants = all<AccessGrant>(
      "SELECT 'id', 'p', 'Nom', 'superuser', NULL, 5, NULL UNION ALL SELECT 'id2', 'p', 'Nom', 'admin', "
      "'inv', 6, 7");
  ASSERT_TRUE(grants) << grants.error().display();
  // An unknown role does not fail the row but falls to Viewer. role_strict, checked below, gives
  // no value for the same text.
  EXPECT_EQ((*grants)[0].role, MemberRole::Viewer);
  // Here 'admin' stays Admin, unlike in the member listing above.
  EXPECT_EQ((*grants)[1], (AccessGrant{"id2", "p", "Nom", MemberRole::Admin, "inv", 6, 7}));
  EXPECT_FALSE(role_strict("superuser"));
  EXPECT_EQ(role_strict("editor"), MemberRole::Editor);

  auto invitations = all<Invitation>("SELECT 'i', 'Lien', 'editor', 'p', 1, NULL, 3, 0");
  ASSERT_TRUE(invitations);
  // The NULL is the expiry, 3 the maximum number of uses and 0 the uses so far.
  EXPECT_EQ((*invitations)[0], (Invitation{"i", "Lien", MemberRole::Editor, "p", 1, std::nullopt, 3, 0}));
}

TEST_F(RecordRows, VersionContributorsAndThinningIds) {
  auto versions = all<VersionMeta>(
      "SELECT 'v', 't', 'auto', NULL, 'Titre', 'x', 5, NULL UNION ALL "
      "SELECT 'w', 't', 'milestone', 'J', 'Titre', '[\"p1\",\"p2\"]', 6, 'p1'");
  ASSERT_TRUE(versions) << versions.error().display();
  // The text x is not JSON, yet the version reads, with no contributors.
  EXPECT_TRUE((*versions)[0].contributors.empty());
  EXPECT_EQ((*versions)[1].contributors, (std::vector<std::string>{"p1", "p2"}));

  auto thinnings = all<HistoryThinning>("SELECT 1, 20000, '[\"a\",\"b\"]'");
  ASSERT_TRUE(thinnings);
  EXPECT_EQ((*thinnings)[0], (HistoryThinning{1, 20000, {"a", "b"}}));
  // {} is valid JSON of the wrong shape. The row before it is good, so this also shows that a
  // later bad row discards the earlier ones.
  auto bad = all<HistoryThinning>("SELECT 1, 20000, '[\"a\"]' UNION ALL SELECT 2, 20001, '{}'");
  ASSERT_FALSE(bad);
  // Only the fixed start is compared; the JSON error's own wording follows it.
  EXPECT_TRUE(
      bad.error().display().starts_with("erreur SQLite : Conversion error from type Text at index: 2, "))
      << bad.error().display();
}

TEST_F(RecordRows, EventsAndProjectManagementRecords) {
  exec(
      "INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, is_baseline) VALUES "
      "('e', 'o', 'name', '\"N\"', 1000, 1);"
      "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('t1', 'task', 'Tâche', "
      "7, 7);"
      "INSERT INTO task_details (object_id, status_id, status_changed_at, number) VALUES ('t1', 'todo', 8, "
      "NULL);"
      "INSERT INTO pm_workstreams (id, name, created_at) VALUES ('w', 'W', 1);"
      "INSERT INTO pm_test_cases (id, workstream_id, title, expected, position) VALUES ('c', 'w', 'T', 'E', "
      "0);");
  auto events = all<ObjectEvent>("SELECT " + std::string(kObjectEventColumns) + " FROM object_events");
  ASSERT_TRUE(events) << events.error().display();
  EXPECT_TRUE((*events)[0].is_baseline);
  // The quotes belong to the value: the stored JSON text is returned undecoded.
  EXPECT_EQ((*events)[0].next_value, "\"N\"");
  EXPECT_FALSE((*events)[0].previous_value);

  // This constant is a whole statement, so no SELECT or FROM is added around it.
  auto tasks = all<PmTask>(std::string(kPmTaskQuery));
  ASSERT_TRUE(tasks) << tasks.error().display();
  ASSERT_EQ(tasks->size(), 1u);
  EXPECT_EQ((*tasks)[0].title, "Tâche");
  // The number was inserted as NULL and arrives as 0, not as a failure.
  EXPECT_EQ((*tasks)[0].number, 0);
  EXPECT_EQ((*tasks)[0].disciplines, "[]");
  // The objects row holds 7 and status_changed_at holds 8, so a mix-up of the two times would show
  // here.
  EXPECT_EQ((*tasks)[0].created_at, 7);

  auto cases = all<PmTestCase>("SELECT " + std::string(kPmTestCaseColumns) + " FROM pm_test_cases");
  ASSERT_TRUE(cases) << cases.error().display();
  // The insert sets neither last_result nor severity; a new test case must read with these values.
  EXPECT_EQ((*cases)[0].last_result, "not_run");
  EXPECT_EQ((*cases)[0].severity, "major");
  auto workstreams =
      all<PmWorkstream>("SELECT " + std::string(kPmWorkstreamColumns) + " FROM pm_workstreams");
  ASSERT_TRUE(workstreams) << workstreams.error().display();
  EXPECT_FALSE((*workstreams)[0].category);
  auto statuses = all<TaskStatus>("SELECT " + std::string(kTaskStatusColumns) +
                                  " FROM task_statuses ORDER BY position");
  ASSERT_TRUE(statuses);
  EXPECT_EQ(statuses->size(), 4u);
  // Ordering by position makes index 3 the last of the four statuses.
  EXPECT_EQ((*statuses)[3].label, "Terminé");
}

}  // namespace
}  // namespace ombrel
