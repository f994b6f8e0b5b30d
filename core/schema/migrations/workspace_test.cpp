/*
 * Builds workspace databases at chosen schema versions, migrates them, and compares the resulting
 * rows, notes, files and error texts with exact expected values. A typical test gets a connection
 * from database_at, seeds rows in the layout of that version, runs run_workspace_migrations or
 * migrate_workspace_db, then reads back through column_texts and count. RecordedFollowUps stands
 * in for the work that runs after the scripts, so its order and arguments can be checked. Many
 * expectations are tied to version 81 as the current schema, so adding a script means updating
 * them. The tests share no state: each works in its own TempDir.
 */
#include "core/schema/migrations/workspace.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/base/digest.hpp"
#include "core/db/rows.hpp"
#include "core/db/write_ahead_log.hpp"
#include "core/schema/migrations/runner.hpp"
#include "core/testing/legacy_database.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::migrations {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Flattens each row into one string with its columns joined by "|", so a whole result set can be
// compared with a list of literals. An SQL NULL prints as NULL, which a text holding that same
// word would also do, while an empty text prints as nothing. A failed query records a test failure
// and yields an empty list.
std::vector<std::string> column_texts(db::Connection& conn, const std::string& sql) {
  auto rows = db::read_all_rows(conn, sql, {}, [](const db::Row& row) -> Result<std::string> {
    std::string line;
    for (int i = 0; i < row.column_count(); ++i) {
      if (i) line += "|";
      // Text is tried first because it also covers NULL: an empty optional means the column is
      // NULL whatever its type. A non-null integer fails this read and falls to the next branch.
      if (auto t = row.optional_text(i); t) {
        line += t->value_or("NULL");
      } else if (auto n = row.integer(i); n) {
        line += std::to_string(*n);
      } else {
        // Values that read neither as text nor as integer end up here, which is why the queries
        // below wrap their byte columns in hex().
        line += "?";
      }
    }
    return line;
  });
  // GoogleTest evaluates the streamed message only when the expectation fails, so error() is not
  // reached on a successful result.
  EXPECT_TRUE(rows) << sql << ": " << rows.error().display();
  return rows.value_or(std::vector<std::string>{});
}

// Reads a single integer. A failed query returns -1, a value COUNT cannot give, so the caller's
// comparison fails as well instead of passing by chance.
std::int64_t count(db::Connection& conn, const std::string& sql) {
  auto n = db::read_one_row(conn, sql, {}, db::column_integer);
  EXPECT_TRUE(n) << sql << ": " << n.error().display();
  return n.value_or(-1);
}

// The highest recorded version, not the number of rows. COALESCE turns the NULL that MAX gives on
// an empty table into 0.
std::int64_t current_version(db::Connection& conn) {
  return count(conn, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
}

using testing::database_at;

// Follow-ups that only record what they were asked to do.
struct RecordedFollowUps {
  // Filled in call order, so comparing the whole list checks sequence and arguments together.
  std::vector<std::string> calls;
  // The bodies capture this, so the recorder must stay alive and in place for as long as the
  // returned FollowUps is used. Each body reports success, which lets the run settle the
  // follow-up.
  FollowUps follow_ups() {
    FollowUps f;
    f.write_missing_baselines = [this](db::Connection&) -> Status {
      calls.push_back("baselines");
      return {};
    };
    f.conform_all_values = [this](db::Connection&, std::string_view label) -> Status {
      calls.push_back("conform " + std::string(label));
      return {};
    };
    // The entry keeps the time as received, in milliseconds, which makes the conversion from the
    // seconds stored in updated_at visible in the expected lists.
    f.ensure_object_baseline = [this](db::Connection&, std::string_view id, std::int64_t ms) -> Status {
      calls.push_back("baseline " + std::string(id) + " " + std::to_string(ms));
      return {};
    };
    f.index_object_search_text = [this](db::Connection&, std::string_view id) -> Status {
      calls.push_back("index " + std::string(id));
      return {};
    };
    f.index_all_whiteboards = [this](db::Connection&) -> Result<std::int64_t> {
      calls.push_back("whiteboards");
      return 0;
    };
    return f;
  }
};

// Lists the names directly inside the folder, without descending into subfolders.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted before they are compared with
  // literals.
  std::sort(names.begin(), names.end());
  return names;
}

// Starts from a file that does not exist yet, so all the scripts run in sequence and the result is
// the reference for the final schema and its seeded rows.
TEST(WorkspaceMigrations, FreshDatabaseReachesCurrentSchema) {
  TempDir dir;
  auto conn = open_workspace_db(dir / "w.db");
  ASSERT_TRUE(conn) << conn.error().display();
  RecordedFollowUps recorder;
  auto migrated = migrate_workspace_db(*conn, recorder.follow_ups());
  ASSERT_TRUE(migrated) << migrated.error().display();
  // The order must match ORDER BY name below, which compares bytes. A script that adds, renames or
  // drops a table has to change this list too.
  const std::vector<std::string> expected_tables = {"access_tokens",
                                                    "applied_push_batches",
                                                    "applied_push_ranges",
                                                    "asset_gc_meta",
                                                    "assets",
                                                    "content_cache",
                                                    "content_migrations",
                                                    "deleted_rows",
                                                    "deleted_versions",
                                                    "field_change_stamps",
                                                    "history_thinnings",
                                                    "invitations",
                                                    "kept_versions",
                                                    "members",
                                                    "metadata_revision",
                                                    "migration_notes",
                                                    "object_content_updates",
                                                    "object_events",
                                                    "object_references",
                                                    "object_tags",
                                                    "object_type_views",
                                                    "object_types",
                                                    "objects",
                                                    "pending_asset_uploads",
                                                    "pending_owner_claims",
                                                    "pm_disciplines",
                                                    "pm_milestones",
                                                    "pm_notifications",
                                                    "pm_task_types",
                                                    "pm_test_case_bugs",
                                                    "pm_test_cases",
                                                    "pm_workstream_links",
                                                    "pm_workstreams",
                                                    "project_revision",
                                                    "property_definitions",
                                                    "property_values",
                                                    "purged_objects",
                                                    "relation_values",
                                                    "revision_lineages",
                                                    "search_index",
                                                    "server_runs_reached",
                                                    "sync_changed_fields",
                                                    "sync_client",
                                                    "sync_pulled_fields",
                                                    "sync_pulled_rows",
                                                    "sync_queue",
                                                    "tags",
                                                    "task_details",
                                                    "task_statuses",
                                                    "trash",
                                                    "tree_entries",
                                                    "type_undo_under_way",
                                                    "unread_versions",
                                                    "versions",
                                                    "workspace_settings"};
  // The excluded tables are the runner's own record of applied versions and the one SQLite creates
  // itself for AUTOINCREMENT columns.
  EXPECT_EQ(column_texts(*conn,
                  "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN "
                  "('schema_migrations', 'sqlite_sequence') ORDER BY name"),
            expected_tables);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM schema_migrations"), 81);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM migration_notes"), 0);
  // The trailing "|" stands for an empty description. A NULL there would print as NULL, so the two
  // cases stay distinguishable.
  EXPECT_EQ(column_texts(*conn,
                  "SELECT id, name, plural_name, is_built_in, position, created_at, updated_at, description "
                  "FROM object_types ORDER BY id"),
            (std::vector<std::string>{"page|Page|Pages|1|0|0|0|", "task|Tâche|Tâches|1|0|0|0|",
                                      "whiteboard|Whiteboard|Whiteboards|1|0|0|0|"}));
  // SELECT * covers the columns in declared order, so a script that adds a column to this table
  // changes the expected row even if nothing else does.
  EXPECT_EQ(column_texts(*conn, "SELECT * FROM metadata_revision"),
            std::vector<std::string>{"1|1|0|0|0|-1|NULL|NULL|0|0|NULL|NULL|NULL|0|NULL|NULL|NULL|NULL|NULL"});
  EXPECT_EQ(column_texts(*conn, "SELECT id, label, category, position FROM task_statuses ORDER BY position"),
            (std::vector<std::string>{"todo|À faire|todo|0", "in_progress|En cours|in_progress|1",
                                      "in_validation|En validation|in_validation|2", "done|Terminé|done|3"}));
  // The follow-ups of 37, 41, 44 and 45 ran and found nothing to do.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"baselines", "conform 041", "whiteboards"}));
  // The -shm and -wal files belong to the connection that is still open in write-ahead mode. The
  // exact list also proves that a new file gets no .pre- safety copy.
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"w.db", "w.db-shm", "w.db-wal"}));
}

TEST(WorkspaceMigrations, SecondRunAppliesNothingAndCopiesNothing) {
  TempDir dir;
  {
    // The inner scope closes the first connection, so what follows is a real reopening of the file
    // and not a second call on the same connection.
    auto conn = open_workspace_db(dir / "w.db");
    ASSERT_TRUE(conn && migrate_workspace_db(*conn));
  }
  auto conn = open_workspace_db(dir / "w.db");
  ASSERT_TRUE(conn);
  // applied_at is compared along with the version: a script applied and recorded again with
  // another time would show up even though the version numbers stayed the same.
  const auto before = column_texts(*conn, "SELECT version, applied_at FROM schema_migrations");
  RecordedFollowUps recorder;
  ASSERT_TRUE(migrate_workspace_db(*conn, recorder.follow_ups()));
  EXPECT_EQ(column_texts(*conn, "SELECT version, applied_at FROM schema_migrations"), before);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM migration_notes"), 0);
}

// A follow-up still due is kept as a row of migration_notes, so zero rows means that nothing was
// left waiting as well as that no data was set aside.
TEST(WorkspaceMigrations, WithoutFollowUpBodiesAFreshDatabaseStillEndsClean) {
  TempDir dir;
  auto conn = open_workspace_db(dir / "w.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(migrate_workspace_db(*conn));
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM migration_notes"), 0);
}

// Takes a file from version 19, where documents, folders and databases are all rows of nodes, to
// the current layout. The seeded rows mix ones that convert directly with ones that have no place
// in the new model, and the notes checked at the end account for the latter.
TEST(WorkspaceMigrations, ConvertsTheFirstLayoutKeepingItsRows) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 19);
  // The awkward rows are deliberate: lost sits under a database, row4 belongs to a document, row3
  // holds broken JSON, row1 has a key with no matching property, fold has content of its own, and
  // base carries a tag.
  ASSERT_TRUE(conn.execute_batch(R"sql(
    INSERT INTO nodes (id, parent_id, type, name, icon, position, created_at, updated_at, created_by) VALUES
      ('fold', NULL, 'folder', 'Dossier', '📁', 0, 10, 20, 'u1'),
      ('doc', 'fold', 'document', 'Note', NULL, 0, 11, 21, 'u1'),
      ('base', 'fold', 'database', 'Livres', '📚', 1, 12, 22, 'u1'),
      ('lost', 'base', 'document', 'Perdue', NULL, 5, 13, 23, NULL);
    INSERT INTO db_properties (id, node_id, name, type, options, position) VALUES
      ('p-title', 'base', 'Auteur', 'text', NULL, 0),
      ('p-done', 'base', 'Lu', 'boolean', NULL, 1),
      ('p-tags', 'base', 'Genres', 'multi-select', '["a","b"]', 2);
    INSERT INTO db_objects (id, node_id, name, properties, created_at, updated_at, created_by) VALUES
      ('row1', 'base', 'Dune', '{"Auteur":"Herbert","Lu":true,"Genres":["a"],"Note":null,"Inconnu":3}', 14, 24, 'u2'),
      ('row2', 'base', 'Vide', '{"Auteur":"","Lu":null}', 15, 25, NULL),
      ('row3', 'base', 'Cassée', '{not json', 16, 26, NULL),
      ('row4', 'doc', 'Orpheline', '{}', 17, 27, NULL);
    INSERT INTO yjs_updates (node_id, data, created_at, created_by, synced) VALUES
      ('doc', x'01', 30, 'u1', 1), ('doc', x'02', 30, 'u1', 0), ('fold', x'03', 31, NULL, 0);
    INSERT INTO db_object_yjs_updates (object_id, data, created_at, synced, created_by) VALUES
      ('row1', x'0a', 32, 1, 'u2');
    INSERT INTO tags (id, name, color) VALUES ('t1', 'rouge', '#ff0000');
    INSERT INTO node_tags (node_id, tag_id) VALUES ('doc', 't1'), ('base', 't1'), ('fold', 't1');
    INSERT INTO trash (id, original_node_id, snapshot, deleted_at, deleted_by) VALUES ('tr', 'gone', '{}', 40, NULL);
    INSERT INTO versions (id, target_id, target_kind, kind, label, title, data, created_at) VALUES
      ('v1', 'doc', 'document', 'milestone', 'Jalon', 'Note', x'ff', 41);
  )sql"));
  RecordedFollowUps recorder;
  auto migrated = run_workspace_migrations(conn, recorder.follow_ups());
  ASSERT_TRUE(migrated) << migrated.error().display();
  EXPECT_EQ(current_version(conn), 81);
  // One copy is expected, the one for the version the file had on opening. The run also passes
  // through the folder conversion, but a file starting at 19 gets no second copy for it.
  EXPECT_TRUE(fs::exists(dir / "w.pre-model-refacto.db"));
  EXPECT_FALSE(fs::exists(dir / "w.pre-folders.db"));

  // A database node becomes an object type under the same id. It had a single name, which serves
  // as both singular and plural.
  EXPECT_EQ(column_texts(conn,
                  "SELECT id, name, plural_name, icon, is_built_in, position FROM object_types "
                  "WHERE is_built_in = 0"),
            std::vector<std::string>{"base|Livres|Livres|📚|0|2"});
  // Documents and the folder become pages, while rows of a database become objects typed by that
  // database. row4 is absent because doc, its owner, is not a type. The original times and authors
  // are kept.
  EXPECT_EQ(
      column_texts(conn,
            "SELECT id, object_type_id, name, created_at, updated_at, created_by FROM objects ORDER BY id"),
      (std::vector<std::string>{"doc|page|Note|11|21|u1", "fold|page|Dossier|10|20|u1",
                                "lost|page|Perdue|13|23|NULL", "row1|base|Dune|14|24|u2",
                                "row2|base|Vide|15|25|NULL", "row3|base|Cassée|16|26|NULL"}));
  // base has no entry since it is now a type, so lost, which was filed under it, moves to the root
  // and keeps its position 5. The rows of the database get no tree entry.
  EXPECT_EQ(column_texts(conn, "SELECT id, entry_kind, parent_entry_id, position FROM tree_entries ORDER BY id"),
            (std::vector<std::string>{"doc|object|fold|0", "fold|object|NULL|0", "lost|object|NULL|5"}));
  // Two kinds are renamed on the way, boolean to checkbox and multi-select to multi_select, and
  // the option list is carried over as it was.
  EXPECT_EQ(
      column_texts(conn,
            "SELECT id, value_kind, container_kind, select_options FROM property_definitions ORDER BY id"),
      (std::vector<std::string>{"p-done|checkbox|single|NULL", "p-tags|multi_select|single|[\"a\",\"b\"]",
                                "p-title|text|single|NULL"}));
  // Values are matched to properties by name and stored as JSON text, so Herbert becomes a quoted
  // string. A null writes no value, as with Lu in row2, but an empty string is a value and is
  // kept. The null under the undefined key Note leaves neither a value nor a note.
  EXPECT_EQ(column_texts(conn,
                  "SELECT object_id, property_definition_id, value FROM property_values "
                  "ORDER BY object_id, property_definition_id"),
            (std::vector<std::string>{"row1|p-done|true", "row1|p-tags|[\"a\"]", "row1|p-title|\"Herbert\"",
                                      "row2|p-title|\"\""}));
  // Two tables of updates merge into one, with the document updates ahead of the object ones. The
  // bytes and the synced flag are unchanged. The update of fold is missing because fold was not
  // yet an object when version 24 ran.
  EXPECT_EQ(column_texts(conn,
                  "SELECT object_id, hex(update_bytes), created_by, is_synced FROM object_content_updates "
                  "ORDER BY id"),
            (std::vector<std::string>{"doc|01|u1|1", "doc|02|u1|0", "row1|0A|u2|1"}));
  // A folder's tags wait for it to become a page.
  EXPECT_EQ(column_texts(conn, "SELECT object_id, tag_id FROM object_tags ORDER BY object_id"),
            (std::vector<std::string>{"doc|t1", "fold|t1"}));
  EXPECT_EQ(column_texts(conn, "SELECT original_entry_id FROM trash"), std::vector<std::string>{"gone"});
  EXPECT_EQ(
      column_texts(conn, "SELECT id, version_kind, label, hex(snapshot_bytes), properties_snapshot FROM versions"),
      std::vector<std::string>{"v1|milestone|Jalon|FF|NULL"});
  // Ordering by id gives the notes in the order the scripts wrote them, hence the rising version
  // numbers. Each tells what became of a row that could not be carried over as it was, with enough
  // detail to find it again, such as the raw text of the broken JSON.
  EXPECT_EQ(
      column_texts(conn, "SELECT migration_version, note_kind, subject_id, detail FROM migration_notes ORDER BY id"),
      (std::vector<std::string>{
          "21|object_without_type|row4|db_objects.node_id introuvable dans object_types : doc",
          "22|reparented_to_root|lost|parent non-dossier ou disparu, remonté à la racine : base",
          "23|orphan_property_key|row1|Inconnu",
          "23|invalid_property_json|row3|{not json",
          "24|content_without_object|fold|yjs_updates : 1 update(s) sans objet cible",
          // A database became a Type, which carries no tags.
          "25|tag_without_object|base|node_tags : tag t1 sans objet porteur",
          "44|folder_to_page|fold|dossier devenu Page : Dossier",
      }));
  // The folder was modified at second 20, so its baseline is asked for at 20 x 1000 = 20000 ms. It
  // gets its baseline before it is indexed, and both come between the value conformance and the
  // whiteboards.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"baselines", "conform 041", "baseline fold 20000",
                                                      "index fold", "whiteboards"}));
}

// An array, a number, a string and a boolean are all valid JSON, so a check for validity alone
// would let them through although they have no keys to read. Each must leave a note holding its
// original text.
TEST(WorkspaceMigrations, PropertiesThatAreJsonButNotAnObjectAreNotedNotDropped) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 19);
  ASSERT_TRUE(conn.execute_batch(R"sql(
    INSERT INTO nodes (id, parent_id, type, name, icon, position, created_at, updated_at, created_by) VALUES
      ('base', NULL, 'database', 'Livres', NULL, 0, 12, 22, NULL);
    INSERT INTO db_properties (id, node_id, name, type, options, position) VALUES
      ('p-title', 'base', 'Auteur', 'text', NULL, 0);
    INSERT INTO db_objects (id, node_id, name, properties, created_at, updated_at, created_by) VALUES
      ('array', 'base', 'A', '["Herbert"]', 1, 1, NULL),
      ('number', 'base', 'N', '3', 2, 2, NULL),
      ('object', 'base', 'O', '{"Auteur":"Le Guin"}', 3, 3, NULL),
      ('string', 'base', 'S', '"Herbert"', 4, 4, NULL),
      ('truth', 'base', 'T', 'true', 5, 5, NULL);
  )sql"));
  RecordedFollowUps recorder;
  ASSERT_TRUE(run_workspace_migrations(conn, recorder.follow_ups()));
  EXPECT_EQ(column_texts(conn,
                  "SELECT subject_id, detail FROM migration_notes "
                  "WHERE note_kind = 'invalid_property_json' ORDER BY subject_id"),
            (std::vector<std::string>{"array|[\"Herbert\"]", "number|3", "string|\"Herbert\"", "truth|true"}));
  // The one well-formed row still yields its value, so a bad neighbour does not stop the
  // conversion of the others.
  EXPECT_EQ(column_texts(conn, "SELECT object_id, value FROM property_values"),
            std::vector<std::string>{"object|\"Le Guin\""});
}

// Runs the follow-up of version 44 by itself on an already migrated file. The folder_to_page note
// inserted by hand is what names the page to process. Multiplying its time by 1000 would not fit
// in 64 bits, so the result must stay at the maximum, 9223372036854775807, and not wrap to a
// negative time.
TEST(WorkspaceMigrations, PageFromAFolderModifiedAtTheEndOfTimeGetsTheLastMillisecond) {
  TempDir dir;
  auto conn = open_workspace_db(dir / "w.db");
  ASSERT_TRUE(conn) << conn.error().display();
  RecordedFollowUps setup;
  // This run has its own recorder, so the list checked at the end holds just the calls of the step
  // under test.
  ASSERT_TRUE(migrate_workspace_db(*conn, setup.follow_ups()));
  // A synced modification time: seconds that overflow once made milliseconds.
  ASSERT_TRUE(conn->execute_batch(R"sql(
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at)
      VALUES ('late', 'page', 'P', 1, 9223372036854775807);
    INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at)
      VALUES (44, 'folder_to_page', 'late', 'dossier devenu Page : P', 0);
  )sql"));
  RecordedFollowUps recorder;
  ASSERT_TRUE(after_folders_to_pages(*conn, recorder.follow_ups()));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"baseline late 9223372036854775807", "index late"}));
}

// Version 44 lifts a page out from under a whiteboard, and the new position must not collide with
// an entry already at the root. The run is given no follow-up bodies, and without them version 50
// refuses a file that holds whiteboards.
TEST(WorkspaceMigrations, EntryUnderAWhiteboardMovesToTheRootAfterEveryRootEntry) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 43);
  ASSERT_TRUE(conn.execute_batch(R"sql(
    INSERT INTO whiteboards (id, name, created_at, updated_at) VALUES ('wb', 'Tableau', 1, 2);
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('p1', 'page', 'P', 1, 1);
    INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES
      ('wb', 'whiteboard', NULL, 7), ('p1', 'object', 'wb', 0);
  )sql"));
  // Version 50 cannot convert the whiteboard yet: the run stops there.
  auto migrated = run_workspace_migrations(conn);
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().kind(), CoreError::Kind::Migration);
  EXPECT_TRUE(
      migrated.error().display().starts_with("migration 50 échouée : ce workspace contient 1 whiteboard(s)"))
      << migrated.error().display();
  // Versions 44 to 49 were committed one by one and stay. The refusal undoes version 50 alone, and
  // the whiteboard row is still in its old table.
  EXPECT_EQ(current_version(conn), 49);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM whiteboards"), 1);
  EXPECT_TRUE(fs::exists(dir / "w.pre-folders.db"));
  // p1's row id is 2: the highest root position (7) + 1 + 2.
  EXPECT_EQ(column_texts(conn, "SELECT id, parent_entry_id, position FROM tree_entries ORDER BY id"),
            (std::vector<std::string>{"p1|NULL|10", "wb|NULL|7"}));
  // The filter leaves out follow-ups that are still due, which share this table with the notes
  // about moved rows.
  EXPECT_EQ(
      column_texts(conn,
            "SELECT note_kind, subject_id, detail FROM migration_notes WHERE migration_version = 44 "
            "AND note_kind <> 'pending_follow_up'"),
      std::vector<std::string>{"reparented_to_root|p1|rangé sous un whiteboard, remonté à la racine : wb"});

  // Opening again tries version 50 again, and refuses again unchanged.
  auto again = run_workspace_migrations(conn);
  ASSERT_FALSE(again);
  EXPECT_EQ(current_version(conn), 49);
}

// Folder f has the same id as a page that already has a name. Turning the folder into a page would
// need that id twice, so version 44 fails and the file stays at 43.
TEST(WorkspaceMigrations, FolderIdTakenByANamedPageStopsAt43) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 43);
  // Folder g meets an untitled page, which on its own can be adopted, as the next test shows. Here
  // it checks that the conflict on f holds back the whole step.
  ASSERT_TRUE(conn.execute_batch(R"sql(
    INSERT INTO folders (id, name, created_at, updated_at) VALUES ('f', 'Dossier', 1, 2), ('g', 'Autre', 3, 4);
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('f', 'page', 'Nommée', 5, 6);
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at, updated_by) VALUES ('g', 'page', '', 7, 9, 'x');
  )sql"));
  auto migrated = run_workspace_migrations(conn);
  ASSERT_FALSE(migrated);
  // The part after the colon is SQLite's own message, passed on unchanged behind the version that
  // failed.
  EXPECT_EQ(migrated.error().display(), "migration 44 échouée : UNIQUE constraint failed: objects.id");
  EXPECT_EQ(current_version(conn), 43);
  // Both folders are still there, g included: a version is applied entirely or not at all.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM folders"), 2);
}

// An unnamed page with the id of a folder is taken as that folder's page, so the two are merged
// where a named page would cause a conflict.
TEST(WorkspaceMigrations, UntitledPageBearingAFolderIdIsAdopted) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 43);
  ASSERT_TRUE(conn.execute_batch(R"sql(
    INSERT INTO folders (id, name, icon, created_at, updated_at, created_by) VALUES ('g', 'Autre', 'i', 3, 4, 'me');
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at, updated_by) VALUES ('g', 'page', '', 7, 9, 'x');
  )sql"));
  RecordedFollowUps recorder;
  ASSERT_TRUE(run_workspace_migrations(conn, recorder.follow_ups()));
  // Name, icon and author come from the folder and the last editor from the page. The times span
  // both rows: created at 3, the earlier of 3 and 7, and updated at 9, the later of 4 and 9.
  EXPECT_EQ(
      column_texts(conn,
            "SELECT name, icon, created_at, updated_at, created_by, updated_by FROM objects WHERE id = 'g'"),
      std::vector<std::string>{"Autre|i|3|9|me|x"});
  EXPECT_TRUE(fs::exists(dir / "w.pre-folders.db"));
}

// Which copies are made depends on the version found on opening, not on the conversions crossed
// during the run.
TEST(WorkspaceMigrations, SafetyCopiesFollowTheCurrentVersion) {
  struct Case {
    std::int64_t version;
    std::vector<std::string> copies;
  };
  // The versions sit on both sides of each boundary. From 43 just the folder copy is made although
  // the task conversion also lies ahead. From 45 both the whiteboard and the task conversions get
  // a copy, from 50 the task one alone, and from 51 none.
  const Case cases[] = {
      {19, {"w.pre-model-refacto.db"}}, {20, {"w.pre-folders.db"}},
      {43, {"w.pre-folders.db"}},       {45, {"w.pre-tasks.db", "w.pre-whiteboards.db"}},
      {50, {"w.pre-tasks.db"}},         {51, {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // A new folder and file for each case, so copies from an earlier case cannot be counted in a
    // later one.
    auto conn = database_at(dir / "w.db", c.version);
    ASSERT_TRUE(conn.execute_batch(c.version >= 22 ? "CREATE TABLE marker (x); INSERT INTO marker VALUES (1);"
                                                   : "CREATE TABLE marker (x);"));
    auto migrated = run_workspace_migrations(conn);
    ASSERT_TRUE(migrated) << c.version << ": " << migrated.error().display();
    std::vector<std::string> copies;
    for (const auto& name : files_in(dir.path())) {
      if (name.find(".pre-") != std::string::npos) copies.push_back(name);
    }
    EXPECT_EQ(copies, c.copies) << "from version " << c.version;
    for (const auto& copy : copies) {
      // The copy must open as a database and still be at the starting version, which proves it was
      // taken before any script ran.
      auto saved = open_workspace_db(dir / copy);
      ASSERT_TRUE(saved);
      EXPECT_EQ(current_version(*saved), c.version) << copy;
    }
  }
}

// A file a crash left marked open is copied whole: the copy is not marked,
// so importing it is not refused as a copy of an open file.
TEST(WorkspaceMigrations, TheCopyOfAFileLeftMarkedOpenIsNotMarked) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 50);
  ASSERT_TRUE(db::mark_open(conn));
  ASSERT_TRUE(run_workspace_migrations(conn));
  auto saved = open_workspace_db(dir / "w.pre-tasks.db");
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(current_version(*saved), 50);
  // The mark is dropped in the copy alone. The source must still read as open afterwards, since
  // its connection is in use.
  EXPECT_EQ(db::marked_open(*saved).value(), false);
  EXPECT_EQ(db::marked_open(conn).value(), true);
}

// A file already bearing the copy's name counts as the copy: it is neither overwritten nor
// checked, and the migration goes on. Otherwise a later run could replace the earliest saved state
// with a newer one.
TEST(WorkspaceMigrations, ExistingCopyStaysUntouched) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 50);
  std::ofstream(dir / "w.pre-tasks.db") << "earlier copy";
  ASSERT_TRUE(run_workspace_migrations(conn));
  std::ifstream in(dir / "w.pre-tasks.db");
  // The extra parentheses around the first argument keep the line from being parsed as a function
  // declaration.
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "earlier copy");
  EXPECT_EQ(current_version(conn), 81);
}

// A copy is first written under a .partial name, so a file with the final name is a finished one.
// A leftover .partial is discarded and the copy made again from the start.
TEST(WorkspaceMigrations, InterruptedCopyIsReplacedNotTrusted) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 50);
  std::ofstream(dir / "w.pre-tasks.db.partial") << "half a copy";
  ASSERT_TRUE(run_workspace_migrations(conn));
  EXPECT_FALSE(fs::exists(dir / "w.pre-tasks.db.partial"));
  auto saved = open_workspace_db(dir / "w.pre-tasks.db");
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(current_version(*saved), 50);
}

// The application and its server may both copy one file before the same
// range: neither may take over the other's half-written copy.
TEST(WorkspaceMigrations, CopiesMadeAtOnceByTwoConnectionsBothSucceed) {
  // Whether the copies really overlap depends on thread timing, so the race is repeated: 15 rounds
  // of 4 threads, each round on a new file.
  constexpr int kRounds = 15;
  constexpr int kPeers = 4;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    // The returned connection is dropped at the end of this statement, so the peers below open the
    // file on their own.
    database_at(dir / "w.db", 50);
    // Sized before the threads start: each one writes to its own slot and the vector never grows,
    // so no lock is needed.
    std::vector<Status> results(kPeers);
    std::vector<std::thread> peers;
    for (int i = 0; i < kPeers; ++i) {
      // i is captured by value because the loop goes on changing it. The rest is captured by
      // reference and outlives the threads, which are joined within the same round.
      peers.emplace_back([&, i] {
        auto conn = open_workspace_db(dir / "w.db");
        results[i] = conn ? backup_before_migrations(*conn, 44, 51, ".pre-tasks.db") : fail(conn.error());
      });
    }
    for (auto& t : peers) t.join();
    for (const auto& r : results) ASSERT_TRUE(r) << r.error().display();
    // Neither the peer that made the copy nor those that found it done may leave a temporary file
    // behind.
    for (const auto& file : files_in(dir.path())) EXPECT_EQ(file.find("partial"), std::string::npos) << file;
    auto saved = open_workspace_db(dir / "w.pre-tasks.db");
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(current_version(*saved), 50);
  }
}

// The suffix replaces an ending of exactly .db and is appended to other names. Thus /a/b.db gives
// /a/b.pre-tasks.db, while .DB in capitals and .db in the middle of a name are kept whole.
TEST(WorkspaceMigrations, PathWithoutDbExtensionGetsTheSuffixAppended) {
  TempDir dir;
  auto conn = database_at(dir / "w.sqlite", 50);
  ASSERT_TRUE(run_workspace_migrations(conn));
  EXPECT_TRUE(fs::exists(dir / "w.sqlite.pre-tasks.db"));
  EXPECT_EQ(backup_path_for("/a/b.db", ".pre-tasks.db"), "/a/b.pre-tasks.db");
  EXPECT_EQ(backup_path_for("/a/b.DB", ".pre-tasks.db"), "/a/b.DB.pre-tasks.db");
  EXPECT_EQ(backup_path_for("/a/b.db.old", ".pre-x.db"), "/a/b.db.old.pre-x.db");
}

// A safety copy that fails must stop the run, because the script that follows rewrites data and
// the copy is the way back.
TEST(WorkspaceMigrations, CopyThatCannotBeWrittenStopsBeforeAnyScript) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 50);
  // A non-empty folder where the copy is written: VACUUM INTO cannot write.
  fs::create_directories(dir / "w.pre-tasks.db.partial" / "busy");
  auto migrated = run_workspace_migrations(conn);
  ASSERT_FALSE(migrated);
  const std::string db_path = (dir / "w.db").string();
  const std::string copy_path = (dir / "w.pre-tasks.db").string();
  // The message is checked in two parts because the reason between the parentheses comes from the
  // failed write and is not fixed here. The version named is 51, the script the copy was meant to
  // precede, although that script never started.
  EXPECT_TRUE(migrated.error().display().starts_with("migration 51 échouée : sauvegarde de " + db_path +
                                                     " vers " + copy_path + " impossible ("))
      << migrated.error().display();
  EXPECT_TRUE(migrated.error().display().ends_with(
      ") — migration interrompue pour ne pas réécrire les données sans filet"));
  EXPECT_EQ(current_version(conn), 50);
  // The failed attempt must not leave a file under the final name, since a later run would take it
  // for a finished copy.
  EXPECT_FALSE(fs::exists(dir / "w.pre-tasks.db"));
}

// A file last written by a newer release must open without error and without being changed, even
// though its version has no script here.
TEST(WorkspaceMigrations, NewerDatabaseOpensUnchanged) {
  TempDir dir;
  auto conn = open_workspace_db(dir / "w.db");
  ASSERT_TRUE(conn && migrate_workspace_db(*conn));
  // Derived from the number of scripts so that it stays one ahead when scripts are added: 81 + 1 =
  // 82 today.
  const auto newer = static_cast<std::int64_t>(workspace_scripts().size()) + 1;
  ASSERT_TRUE(db::execute(*conn, "INSERT INTO schema_migrations VALUES (" + std::to_string(newer) + ", 0)"));
  ASSERT_TRUE(migrate_workspace_db(*conn));
  EXPECT_EQ(current_version(*conn), newer);
  // The count equals the highest version because versions are numbered from 1 without gaps. A
  // script applied again or a row removed would break the equality.
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM schema_migrations"), newer);
}

// Called without follow-up bodies, version 51 cannot turn tasks into objects. It has to refuse
// rather than drop them, and the message gives the number of rows at stake.
TEST(WorkspaceMigrations, TasksAreRefusedUntilTheyCanBeConverted) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 50);
  ASSERT_TRUE(conn.execute_batch(
      "INSERT INTO pm_tasks (id, title, created_at, status_changed_at) VALUES ('t1', 'Tâche', 1, 1);"));
  auto migrated = run_workspace_migrations(conn);
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().display(),
            "migration 51 échouée : ce workspace contient 1 tâche(s) et 0 mise(s) à jour de description à "
            "convertir "
            "en objets, ce que cette version ne sait pas encore faire sans risque : rien n'a été modifié");
  EXPECT_EQ(current_version(conn), 50);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM pm_tasks"), 1);
  // task_statuses exists in the final schema, so its absence here shows that nothing of version 51
  // remained after the refusal.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'task_statuses'"), 0);
}

// A file from before the whiteboard and task conversions whose revision row
// was removed: both conversions bump the revision, and the missing row must
// not keep the user out of their data at every opening.
TEST(WorkspaceMigrations, MissingRevisionRowDoesNotStopTheConversions) {
  TempDir dir;
  {
    // Version 49 lies just before both conversions, so one run goes through 50 and 51 with a
    // whiteboard, a task and no revision row.
    auto conn = database_at(dir / "w.db", 49);
    ASSERT_TRUE(conn.execute_batch(R"sql(
      INSERT INTO whiteboards (id, name, icon, created_at, updated_at, created_by) VALUES ('wb', 'Plan', NULL, 1, 2, NULL);
      INSERT INTO pm_tasks (id, title, created_at, status_changed_at) VALUES ('t1', 'Tâche', 1, 1);
      DELETE FROM metadata_revision;
    )sql"));
  }
  // The first pass converts the rows. The second opens the converted file, still without its
  // revision row, and must succeed with the same result.
  for (int opening = 1; opening <= 2; ++opening) {
    auto conn = open_workspace_db(dir / "w.db");
    ASSERT_TRUE(conn) << conn.error().display();
    // This entry point supplies working conversions, which is why the whiteboard and the task are
    // accepted here while the bare run_workspace_migrations call refuses them in the tests above.
    auto migrated = migrate_workspace_db(*conn);
    ASSERT_TRUE(migrated) << "opening " << opening << ": " << migrated.error().display();
    EXPECT_EQ(current_version(*conn), 81) << opening;
    // Both rows become objects under their old ids, each with the matching built-in type, and the
    // task's title becomes the object's name.
    EXPECT_EQ(column_texts(*conn, "SELECT id, object_type_id, name FROM objects WHERE id IN ('wb', 't1') ORDER BY id"),
              (std::vector<std::string>{"t1|task|Tâche", "wb|whiteboard|Plan"}))
        << opening;
  }
}
// Old tokens say who owns the workspace only through their label. The oldest one labelled as the
// owner's becomes an access token with the owner role.
TEST(WorkspaceMigrations, OwnerLabelledTokenBecomesTheOwnersAccessToken) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 53);
  // The decoys matter: tok-guest is older but not labelled as an owner's, tok-new has such a label
  // but came later, and m2 is listed first although m1 joined earlier.
  ASSERT_TRUE(conn.execute_batch(R"sql(
    INSERT INTO members (id, name, color, role, joined_at, username) VALUES
      ('m2', 'Bob', '#000', 'owner', 20, 'bob'), ('m1', 'Alice', '#000', 'owner', 10, 'alice');
    INSERT INTO workspace_tokens (token, label, role, created_by, created_at) VALUES
      ('tok-old', 'Owner — Alice', 'editor', 'profile-a', 100),
      ('tok-new', 'Owner — Alice bis', 'editor', 'profile-b', 200),
      ('tok-guest', 'Invité', 'viewer', 'profile-a', 50);
  )sql"));
  ASSERT_TRUE(run_workspace_migrations(conn));
  // The token is stored as its SHA-256 hash, not in clear. The role becomes owner although the old
  // row said editor, while profile and creation time are kept.
  EXPECT_EQ(
      column_texts(
          conn,
          "SELECT token_hash, profile_id, display_name, role, invitation_id, created_at FROM access_tokens"),
      std::vector<std::string>{sha256_hex("tok-old") + "|profile-a|Alice|owner|NULL|100"});
  // Once an owner is recognised no claim is left open, and the other two tokens are not carried
  // over in any form.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM pending_owner_claims"), 0);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'workspace_tokens'"), 0);
}

// With no label naming an owner, the migration cannot tell whose token is whose. It grants no
// access and keeps both tokens, viewer included, as hashed claims with their creation times.
TEST(WorkspaceMigrations, UnlabelledTokensWaitAsOwnerClaims) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 53);
  ASSERT_TRUE(conn.execute_batch(R"sql(
    INSERT INTO workspace_tokens (token, label, role, created_by, created_at) VALUES
      ('a', 'Lien 1', 'editor', 'p', 1), ('b', 'Lien 2', 'viewer', 'p', 2);
  )sql"));
  ASSERT_TRUE(run_workspace_migrations(conn));
  EXPECT_EQ(column_texts(conn, "SELECT token_hash, created_at FROM pending_owner_claims ORDER BY created_at"),
            (std::vector<std::string>{sha256_hex("a") + "|1", sha256_hex("b") + "|2"}));
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM access_tokens"), 0);
}

// Seeds the file in two stages because the tables involved take their shape at different versions:
// some rows go in at 10, the others at 14.
TEST(WorkspaceMigrations, EarlierLayoutsKeepTheirRows) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 10);
  ASSERT_TRUE(conn.execute_batch(R"sql(
    INSERT INTO assets (id, mime_type, size, data, created_at) VALUES ('a1', 'image/png', 1, x'00', 77);
    INSERT INTO workspace_settings (key, value) VALUES ('version_retention_days', '30');
    INSERT INTO sync_queue (entity_type, entity_id, operation, payload, created_at) VALUES ('object', 'o', 'upsert', '{}', 1);
  )sql"));
  // Takes the first 14 scripts, so the file stops at version 14 and can receive rows in the layout
  // the later scripts will rewrite.
  ASSERT_TRUE(apply_migrations(conn, workspace_scripts().first(14), {}));
  ASSERT_TRUE(conn.execute_batch(R"sql(
    INSERT INTO pm_workstreams (id, name, created_at) VALUES ('w2', 'beta', 1), ('w1', 'Alpha', 1), ('w0', 'alpha', 1);
    INSERT INTO pm_test_cases (id, workstream_id, title, expected, position) VALUES ('c1', 'w1', 'T', 'E', 0);
    INSERT INTO pm_workstream_links (id, workstream_id, target_kind, target_id) VALUES
      ('l1', 'w1', 'document', 'x'), ('l2', 'w1', 'object', 'x');
  )sql"));
  ASSERT_TRUE(run_workspace_migrations(conn));
  // Positions follow the name without regard to case: Alpha and alpha tie and w0 comes before w1,
  // then beta. In byte order Alpha would have come first and put w1 ahead of w0.
  EXPECT_EQ(column_texts(conn, "SELECT id, position FROM pm_workstreams ORDER BY position"),
            (std::vector<std::string>{"w0|0", "w1|1", "w2|2"}));
  // The number, the severity and the empty list of steps did not exist in the seeded row and are
  // filled in by the migration.
  EXPECT_EQ(column_texts(conn, "SELECT id, number, severity, steps FROM pm_test_cases"),
            std::vector<std::string>{"c1|1|major|[]"});
  // The kinds document and object become one, so two links from w1 to x now say the same thing. l1
  // stays and l2 is set aside with a note.
  EXPECT_EQ(column_texts(conn, "SELECT id, target_kind FROM pm_workstream_links"),
            std::vector<std::string>{"l1|object"});
  // This reads the whole table: the file holds no object, so even a run without bodies leaves no
  // follow-up due beside the duplicate link.
  EXPECT_EQ(column_texts(conn, "SELECT note_kind, subject_id, detail FROM migration_notes"),
            std::vector<std::string>{"duplicate_pm_link|l2|lien écarté : (w1, x) déjà présent"});
  // An older asset has no record of its last use, so its creation time, 77, serves as the starting
  // value.
  EXPECT_EQ(column_texts(conn, "SELECT id, hex(asset_bytes), last_used_at FROM assets"),
            std::vector<std::string>{"a1|00|77"});
  // The setting is renamed and its value kept, so a retention the user had chosen still applies.
  EXPECT_EQ(column_texts(conn, "SELECT key, value FROM workspace_settings"),
            std::vector<std::string>{"history_depth_days|30"});
  EXPECT_EQ(column_texts(conn, "SELECT entity_kind, entity_id FROM sync_queue"),
            std::vector<std::string>{"object|o"});
}

// A guest's copy from before the table of the server's runs reached keeps
// in it each run its three places name, at the highest revision of each.
TEST(WorkspaceMigrations, TheRunsACopyNamedComeIntoItsTableOfRunsReached) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 73);
  // Run a is named twice, at revisions 5 and 9, and run b once at 7. The table keeps one row for
  // each run, so a must end at 9, the higher of the two.
  ASSERT_TRUE(conn.execute_batch(R"sql(
    UPDATE metadata_revision SET last_pulled_lineage = 'a', last_pulled_lineage_revision = 5, pushed_lineage = 'b',
      pushed_lineage_revision = 7, latest_pushed_lineage = 'a', latest_pushed_lineage_revision = 9;
  )sql"));
  ASSERT_TRUE(run_workspace_migrations(conn));
  EXPECT_EQ(column_texts(conn, "SELECT lineage, revision FROM server_runs_reached ORDER BY lineage"),
            (std::vector<std::string>{"a|9", "b|7"}));
}

// A follow-up whose version committed but that never completed (a crash, or
// a body not yet available) runs at the next opening.
TEST(WorkspaceMigrations, PendingFollowUpRunsAtTheNextOpening) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 36);
  // This object has no baseline, which gives the follow-up of version 37 something to do.
  ASSERT_TRUE(
      conn.execute_batch("INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES "
                         "('o', 'page', 'P', 1, 1);"));
  ASSERT_TRUE(run_workspace_migrations(conn));  // no bodies: baselines stay due
  // The versions themselves are applied, and the note is what remembers the unfinished work. The
  // other follow-ups leave none because this file gives them nothing to do.
  EXPECT_EQ(column_texts(conn, "SELECT migration_version, note_kind FROM migration_notes"),
            std::vector<std::string>{"37|pending_follow_up"});
  RecordedFollowUps recorder;
  // No script is left to apply on this second run, so the call comes from the pending note alone.
  ASSERT_TRUE(run_workspace_migrations(conn, recorder.follow_ups()));
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"baselines"});
  // The note is removed once its body succeeds. If it stayed, the same work would run again at
  // each opening.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM migration_notes"), 0);
}

// The default opening path brings the journal's own bodies: an object left
// without a baseline by an older layout gets one, and nothing stays due.
TEST(WorkspaceMigrations, BuiltFollowUpsWriteMissingBaselines) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 36);
  ASSERT_TRUE(
      conn.execute_batch("INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES "
                         "('o', 'page', 'P', 1, 1);"));
  ASSERT_TRUE(migrate_workspace_db(conn));
  // Exactly one baseline: none would leave the object without a starting point in its history, and
  // two would mean the work was done twice.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM object_events WHERE object_id = 'o' AND is_baseline = 1"), 1);
  EXPECT_EQ(column_texts(conn, "SELECT migration_version FROM migration_notes WHERE note_kind = 'pending_follow_up'"),
            std::vector<std::string>{});
}

TEST(WorkspaceMigrations, FailingFollowUpEndsTheRunAndStaysDue) {
  TempDir dir;
  auto conn = database_at(dir / "w.db", 36);
  RecordedFollowUps recorder;
  FollowUps f = recorder.follow_ups();
  // Replaces one body and keeps the recording ones, so a follow-up that ran after the failure
  // would show in the recorder.
  f.write_missing_baselines = [](db::Connection&) -> Status {
    return fail(CoreError::rule("baselines en échec"));
  };
  auto migrated = run_workspace_migrations(conn, f);
  ASSERT_FALSE(migrated);
  // The error is passed on as it is, without the prefix naming a version, because the failure came
  // after the scripts and not from one of them.
  EXPECT_EQ(migrated.error().display(), "baselines en échec");
  // Follow-ups run once the scripts are committed, so their failure does not take the schema back.
  EXPECT_EQ(current_version(conn), 81);
  EXPECT_TRUE(recorder.calls.empty());  // later follow-ups skipped
  // The failed follow-up and the three behind it: those of versions 37, 41, 44 and 45.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM migration_notes WHERE note_kind = 'pending_follow_up'"), 4);
  // With a working body the retry goes through all four in their order. The one for 44 has no
  // converted folder to handle, so it makes no recorded call.
  ASSERT_TRUE(run_workspace_migrations(conn, recorder.follow_ups()));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"baselines", "conform 041", "whiteboards"}));
}

// The application and its server open and migrate the same new file at the
// same moment, each on its own connection: both succeed and every version is
// applied once.
TEST(WorkspaceMigrations, TwoConnectionsMigratingOneFileAtOnceBothSucceed) {
  // The file does not exist yet, so the threads compete over creating it as well as over each
  // script.
  TempDir dir;
  constexpr int kPeers = 3;
  std::vector<Status> results(kPeers);
  std::vector<std::thread> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.emplace_back([&, i] {
      auto conn = open_workspace_db(dir / "w.db");
      if (!conn) {
        // A failure to open is stored as this thread's result and reported after the join, on the
        // main thread, with its message.
        results[i] = fail(conn.error());
        return;
      }
      results[i] = migrate_workspace_db(*conn);
    });
  }
  for (auto& t : peers) t.join();
  for (const auto& r : results) EXPECT_TRUE(r) << r.error().display();
  auto conn = open_workspace_db(dir / "w.db");
  ASSERT_TRUE(conn);
  // One row for each version, and below it the seeded rows in single copies: 3 types, 4 statuses
  // and 1 revision row. A script run by two connections would show here as extra rows, even if
  // both had reported success.
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM schema_migrations"), 81);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM object_types"), 3);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM task_statuses"), 4);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM metadata_revision"), 1);
}

}  // namespace
}  // namespace ombrel::migrations
