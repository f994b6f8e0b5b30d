// The schema a fresh workspace database ends with: every table's columns in
// stored order, and the indexes the readers rely on.
#include <gtest/gtest.h>

#include "core/db/rows.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel::migrations {
namespace {

using Schema = testing::MigratedWorkspace;

struct TableColumns {
  const char* table;
  std::vector<std::string> columns;
};

// Order counts as much as the names. An INSERT without a column list fills columns by position, as
// the cascade test below does for `relation_values`, `property_values` and `tree_entries`, so a
// column moved by a migration would send values to the wrong place. A migration that adds, drops
// or moves a column of a listed table needs the same change here.
const TableColumns kTables[] = {
    {"object_types",
     {"id", "name", "plural_name", "icon", "color", "is_built_in", "position", "created_at", "updated_at",
      "created_by", "description"}},
    {"objects",
     {"id", "object_type_id", "name", "icon", "is_template", "template_target_type_id", "created_at",
      "updated_at", "created_by", "updated_by"}},
    {"property_definitions",
     {"id", "object_type_id", "owner_object_id", "name", "value_kind", "container_kind", "is_required",
      "is_shown_in_header", "default_value", "select_options", "allowed_object_type_ids", "position"}},
    {"property_values", {"object_id", "property_definition_id", "value"}},
    {"relation_values", {"object_id", "property_definition_id", "target_object_id", "position"}},
    {"tags", {"id", "name", "color"}},
    {"object_tags", {"object_id", "tag_id"}},
    {"tree_entries", {"id", "entry_kind", "parent_entry_id", "position"}},
    {"object_type_views", {"id", "object_type_id", "name", "view_kind", "config", "position"}},
    {"object_content_updates", {"id", "object_id", "update_bytes", "created_at", "created_by", "is_synced"}},
    {"object_references", {"source_object_id", "target_object_id"}},
    {"search_index", {"object_id", "indexed_text", "updated_at"}},
    {"content_cache", {"target_id", "synced_at", "remote_stamp", "dirty", "room_mark"}},
    {"content_migrations", {"name", "applied_at"}},
    {"assets", {"id", "mime_type", "size", "asset_bytes", "created_at", "last_used_at"}},
    {"asset_gc_meta", {"id", "last_run_at"}},
    {"pending_asset_uploads", {"asset_id"}},
    {"object_events",
     {"id", "object_id", "event_kind", "property_definition_id", "property_name", "element_id",
      "previous_value", "next_value", "changed_at_ms", "ordinal", "changed_by", "is_baseline", "caused_by",
      "sync_revision"}},
    {"history_thinnings", {"id", "day", "object_ids", "revision"}},
    {"versions",
     {"id", "target_id", "version_kind", "label", "title", "snapshot_bytes", "contributors", "created_at",
      "created_by", "properties_snapshot"}},
    {"trash", {"id", "original_entry_id", "snapshot", "deleted_at", "deleted_by"}},
    {"purged_objects", {"object_id", "purged_at"}},
    {"migration_notes", {"id", "migration_version", "note_kind", "subject_id", "detail", "created_at"}},
    {"task_statuses", {"id", "label", "category", "color", "position"}},
    {"task_details",
     {"object_id", "type_id", "status_id", "workstream_id", "milestone_id", "disciplines", "deadline",
      "assignee", "checklist", "author", "validated_by", "archived_at", "position", "status_changed_at",
      "number"}},
    {"pm_workstreams",
     {"id", "name", "description", "archived_at", "created_at", "created_by", "position", "category"}},
    {"pm_workstream_links", {"id", "workstream_id", "target_kind", "target_id", "is_spec"}},
    {"pm_milestones",
     {"id", "name", "due_date", "closed_at", "closed_done", "closed_total", "archived_at", "created_at"}},
    {"pm_task_types", {"id", "name", "color", "position"}},
    {"pm_disciplines", {"id", "name", "color", "position"}},
    {"pm_test_cases",
     {"id", "workstream_id", "title", "expected", "last_result", "last_run_at", "archived_at", "position",
      "number", "prerequisites", "steps", "observed", "severity", "disciplines"}},
    {"pm_test_case_bugs", {"id", "test_case_id", "task_id", "created_at", "created_by"}},
    {"pm_notifications", {"id", "kind", "target", "actor", "task_id", "node_id", "context", "created_at"}},
    {"metadata_revision",
     {"id", "revision", "peer_revision", "last_pulled_revision", "last_pushed_event_revision",
      "last_pulled_event_revision", "last_pulled_event_id", "history_thinned_through_day",
      "history_thinned_revision", "last_pulled_thinning_id", "my_role", "last_pulled_lineage",
      "last_pulled_lineage_revision", "content_marks", "last_server_run", "pushed_lineage",
      "pushed_lineage_revision", "latest_pushed_lineage", "latest_pushed_lineage_revision"}},
    {"revision_lineages", {"first_revision", "lineage"}},
    {"sync_queue", {"id", "entity_kind", "entity_id", "operation", "payload", "created_at"}},
    {"members", {"id", "name", "email", "avatar", "color", "role", "joined_at", "username", "profile_id"}},
    {"invitations",
     {"id", "secret_hash", "label", "role", "created_by", "created_at", "expires_at", "max_uses", "use_count",
      "revoked_at"}},
    {"access_tokens",
     {"id", "token_hash", "profile_id", "display_name", "role", "invitation_id", "created_at", "last_used_at",
      "revoked_at"}},
    {"pending_owner_claims", {"token_hash", "created_at"}},
    {"workspace_settings", {"key", "value"}},
    {"type_undo_under_way", {"object_type_id", "record", "rows_done", "changed_by"}},
    {"kept_versions",
     {"id", "target_id", "version_kind", "label", "title", "snapshot_bytes", "contributors", "created_at",
      "created_by", "properties_snapshot", "owed"}},
    {"deleted_versions", {"version_id", "deleted_at", "owed"}},
    {"unread_versions", {"version_id", "noted_at"}},
    {"server_runs_reached", {"lineage", "revision"}},
    {"sync_pulled_rows", {"entity_kind", "entity_id", "lineage", "revision"}},
};

TEST_F(Schema, EveryTableHasItsColumnsInStoredOrder) {
  // Guards the list itself: an entry lost or added in an edit fails here, even when the remaining
  // entries all match. The number changes together with `kTables`.
  EXPECT_EQ(std::size(kTables), 47u);
  for (const auto& t : kTables) {
    auto columns = db::read_all_rows(conn(), "SELECT name FROM pragma_table_info(?1) ORDER BY cid", {t.table},
                                     db::column_text);
    ASSERT_TRUE(columns) << t.table;
    // A table that does not exist yields no rows rather than an error, so it shows up here as an
    // empty list compared with the expected columns. The name printed after a failure tells which
    // entry differs.
    EXPECT_EQ(*columns, t.columns) << t.table;
  }
}

// Compares the full list, so an index that appears without being listed fails the test just as a
// missing one does.
TEST_F(Schema, IndexesTheReadersRelyOn) {
  // Kept in the byte order that ORDER BY name gives, since the comparison goes by position: `idx_`
  // names sort before `index_` names, and a name sorts before a longer one that starts with it. A
  // new index must be inserted at its sorted place.
  const std::vector<std::string> expected = {"access_tokens_by_profile",
                                             "idx_pm_notifications_target",
                                             "idx_pm_tc_bugs_task",
                                             "idx_pm_tc_bugs_tc",
                                             "index_deleted_versions_owed",
                                             "index_kept_versions_owed",
                                             "index_object_content_updates_object",
                                             "index_object_events_baseline",
                                             "index_object_events_object",
                                             "index_object_events_sync",
                                             "index_object_references_target",
                                             "index_object_tags_tag",
                                             "index_object_type_views_type",
                                             "index_objects_name_order",
                                             "index_objects_type",
                                             "index_property_definitions_owner",
                                             "index_property_definitions_type",
                                             "index_property_values_definition",
                                             // made at opening, not by a migration
                                             "index_property_values_definition_value",
                                             "index_relation_values_target",
                                             "index_sync_queue_entity",
                                             "index_task_details_workstream",
                                             "index_trash_original_entry",
                                             "index_tree_entries_parent",
                                             "index_versions_target"};
  // SQLite names the indexes it creates for PRIMARY KEY and UNIQUE constraints
  // `sqlite_autoindex_...`; they follow from the table definitions and are left out, so only
  // indexes created by name remain.
  auto indexes = db::read_all_rows(conn(),
                                   "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
                                   "'sqlite_autoindex%' ORDER BY name",
                                   {}, db::column_text);
  ASSERT_TRUE(indexes);
  EXPECT_EQ(*indexes, expected);
}

// Runs single statements against the migrated schema and compares the exact error text. The
// statements share one database and run in order, so a row stored by one is still there for the
// next.
TEST_F(Schema, ConstraintsTheModelEncodes) {
  struct Case {
    const char* sql;
    const char* error;  // empty when the statement succeeds
  };
  // For a failed CHECK, SQLite quotes the expression as the schema writes it, so even respacing a
  // constraint in a script changes the text expected here. The first case leaves both owners NULL:
  // each IS NULL gives 1, and 1 <> 1 is false. Setting both would give 0 <> 0, also false, so a
  // definition belongs to exactly one of a type or an object. The checks `id = 1` and `id = 0`
  // limit their tables to a single row. The foreign key case also shows that enforcement is on for
  // this connection, which SQLite decides per connection.
  const Case cases[] = {
      {"INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, "
       "container_kind, "
       "position) VALUES ('d', NULL, NULL, 'n', 'text', 'single', 0)",
       "erreur SQLite : CHECK constraint failed: (object_type_id IS NULL) <> (owner_object_id IS NULL)"},
      {"INSERT INTO metadata_revision (id) VALUES (2)", "erreur SQLite : CHECK constraint failed: id = 1"},
      {"INSERT INTO invitations (id, secret_hash, label, role, created_by, created_at) VALUES "
       "('i', 'h', 'l', 'owner', 'p', 0)",
       "erreur SQLite : CHECK constraint failed: role IN ('admin', 'editor', 'viewer')"},
      {"INSERT INTO asset_gc_meta (id, last_run_at) VALUES (1, 0)",
       "erreur SQLite : CHECK constraint failed: id = 0"},
      {"INSERT INTO versions (id, target_id, version_kind, title, snapshot_bytes, created_at) VALUES "
       "('v', 't', 'other', 't', x'00', 0)",
       "erreur SQLite : CHECK constraint failed: version_kind IN ('auto','milestone','restore')"},
      {"INSERT INTO members (id, name, color, role, joined_at) VALUES ('m', 'n', '#000', 'member', 0)", ""},
      {"INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('o', 'nope', 'n', 0, "
       "0)",
       "erreur SQLite : FOREIGN KEY constraint failed"},
      {"DELETE FROM object_types WHERE id = 'page'", ""},
  };
  for (const auto& c : cases) {
    auto r = db::execute(conn(), c.sql);
    // Success is turned into an empty string, so a single comparison covers both outcomes, and a
    // statement that unexpectedly succeeds is reported against the error it should have raised.
    EXPECT_EQ(r ? std::string() : r.error().display(), c.error) << c.sql;
  }
  // The insert of 'm' in the loop names no username, so the value read here comes from the
  // column's default. It relies on that case having succeeded.
  EXPECT_EQ(*db::read_one_row(conn(), "SELECT username FROM members WHERE id = 'm'", {}, db::column_text),
            "");
}

// Separates the rows that go with a deleted object from those that merely mention it and must
// survive.
TEST_F(Schema, DeletingAnObjectCascadesToWhatItHoldsOnly) {
  // Objects 'a' and 'b' point at each other through 'rel', which belongs to the type, while 'own'
  // belongs to 'a' itself. That gives one row on each side of every rule: a relation held by 'a'
  // and one aimed at it, a definition owned by 'a' with a value under it, and a tree entry for 'a'
  // with 'b' as its child. The delete comes last in the batch, so the counts below see only its
  // effects.
  ASSERT_TRUE(conn().execute_batch(R"sql(
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES
      ('a', 'page', 'A', 0, 0), ('b', 'page', 'B', 0, 0);
    INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, container_kind, position)
      VALUES ('rel', 'page', NULL, 'R', 'relation', 'list', 0), ('own', NULL, 'a', 'L', 'text', 'single', 0);
    INSERT INTO relation_values VALUES ('a', 'rel', 'b', 0), ('b', 'rel', 'a', 0);
    INSERT INTO property_values VALUES ('a', 'own', '"x"');
    INSERT INTO object_content_updates (object_id, update_bytes, created_at) VALUES ('a', x'01', 0);
    INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES ('a', 'A', 0);
    INSERT INTO tree_entries VALUES ('a', 'object', NULL, 0), ('b', 'object', 'a', 0);
    DELETE FROM objects WHERE id = 'a';
  )sql"));
  // A query giving one number, and the number expected once 'a' is deleted.
  struct Count {
    const char* sql;
    std::int64_t n;
  };
  // The relation from 'a' to 'b' goes with its holder, but the one from 'b' to 'a' stays and keeps
  // the id of an object that no longer exists, so readers of `relation_values` must cope with a
  // missing target. The definition 'own' goes with its owner, and its value with it. Both tree
  // entries remain: deleting an object does not touch the tree, and the code that deletes one has
  // to remove its entry itself.
  const Count counts[] = {
      {"SELECT COUNT(*) FROM relation_values WHERE object_id = 'a'", 0},
      {"SELECT COUNT(*) FROM relation_values WHERE target_object_id = 'a'", 1},
      {"SELECT COUNT(*) FROM property_definitions WHERE id = 'own'", 0},
      {"SELECT COUNT(*) FROM property_values", 0},
      {"SELECT COUNT(*) FROM object_content_updates", 0},
      {"SELECT COUNT(*) FROM search_index", 0},
      {"SELECT COUNT(*) FROM tree_entries", 2},
  };
  for (const auto& c : counts) {
    EXPECT_EQ(*db::read_one_row(conn(), c.sql, {}, db::column_integer), c.n) << c.sql;
  }
  // The tree has its own cascade, through `parent_entry_id`: removing the entry 'a' also removes
  // its child 'b', which takes the count from 2 to 0. The object 'b' is not what is being deleted
  // here, only its place in the tree.
  ASSERT_TRUE(db::execute(conn(), "DELETE FROM tree_entries WHERE id = 'a'"));
  EXPECT_EQ(*db::read_one_row(conn(), "SELECT COUNT(*) FROM tree_entries", {}, db::column_integer), 0);
}

}  // namespace
}  // namespace ombrel::migrations
