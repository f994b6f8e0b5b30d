/*
 * Runs the full workspace migration on throwaway databases opened at an old version and seeded
 * through SQL, then compares what the tables hold afterwards as rows joined into text. The success
 * case mixes plain tasks with tasks whose id an empty page already holds, so conversion and
 * adoption go through the same run. The refusal cases each plant one obstacle and expect a precise
 * error with the version and the task row left as they were. Both tests pass the hooks made by
 * `with_search`, since the step takes its search writer from outside.
 */
#include "core/schema/migrations/tasks_to_objects.hpp"

#include <gtest/gtest.h>

#include "core/content/testdata/fixtures.hpp"
#include "core/db/rows.hpp"
#include "core/schema/migrations/runner.hpp"
#include "core/schema/migrations/workspace.hpp"
#include "core/testing/legacy_database.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::migrations {
namespace {

namespace fs = std::filesystem;

using testing::database_at;
using testing::texts;
using testing::version_of;

// The search entry writer of the search module, stood in for: the title, and
// a mark when a description came with it.
FollowUps with_search() {
  // Starts from the built hooks and replaces one, so the summaries, the content copy and the
  // baseline stay those of the build.
  FollowUps f = built_follow_ups();
  f.write_object_search_entry = [](db::Connection& c, std::string_view id, std::string_view name,
                                   const std::optional<db::Bytes>& content) -> Status {
    std::string text(name);
    if (content) text += " +description";
    // On a conflict the text is replaced but `updated_at` keeps its old value; a plain INSERT
    // would fail for an id that already has a search row.
    return db::run(c,
                   "INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES (?1, ?2, 0) "
                   "ON CONFLICT(object_id) DO UPDATE SET indexed_text = excluded.indexed_text",
                   {id, text});
  };
  return f;
}

// The times are picked to show which one wins. t1 changed status at 50, before its creation at
// 100, so it must end at 100. t2 (200) is newer than its page (150), while t4 (20) is older than
// its page (90). t2 and t4 share their ids with untitled pages and are the two adoptions; t1 and
// t3 get new objects.
constexpr const char* kTasks = R"sql(
  INSERT INTO pm_tasks (id, title, status, position, created_at, status_changed_at, author, number) VALUES
    ('t1', 'Écrire', 'todo', 3, 100, 50, 'auteur-1', 7),
    ('t2', 'Adoptée', 'done', 0, 100, 200, NULL, NULL),
    ('t3', 'Illisible', 'in_progress', 1, 10, 20, NULL, 2),
    ('t4', 'Récente', 'todo', 0, 10, 20, NULL, NULL);
  INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at, updated_by) VALUES
    ('t2', 'page', '', 0, 1, 150, 'editor'), ('t4', 'page', '', 0, 1, 90, 'editor');
)sql";

// A fatal assertion needs a function returning void, and it leaves this helper only: the calling
// test goes on after a failed insert.
void add(db::Connection& conn, std::string_view sql, std::string_view id, const db::Bytes& bytes) {
  ASSERT_TRUE(db::run(conn, sql, {id, bytes}));
}

TEST(TasksToObjects, ConvertsAdoptsIndexesAndLogs) {
  // From 49 the whiteboard step runs first, on a workspace without whiteboards, and from 50 the
  // task step is the first to run. Both starts must give the same rows.
  for (std::int64_t start : {49, 50}) {
    testing::TempDir dir;
    auto conn = database_at(dir / "w.db", start);
    ASSERT_TRUE(conn.execute_batch(kTasks));
    // t1 receives the whole log. t2 has its first update on the page and its second on the task,
    // so both sources must be joined. t3 gets bytes that cannot be read as a description, and t4
    // has no content.
    const auto log = testing::fixture_log("log-in-order.log");
    const char* legacy =
        "INSERT INTO pm_task_yjs_updates (task_id, data, created_at, created_by, synced) VALUES (?1, ?2, 5, 'u', 1)";
    for (const auto& u : log) add(conn, legacy, "t1", u);
    add(conn, "INSERT INTO object_content_updates (object_id, update_bytes, created_at) VALUES (?1, ?2, 1)", "t2", log[0]);
    add(conn, legacy, "t2", log[1]);
    add(conn, legacy, "t3", db::Bytes{0xff, 0x00});
    ::testing::internal::CaptureStderr();
    // The hooks carry the search writer, because a workspace holding tasks is refused without it.
    auto migrated = migrate_workspace_db(conn, with_search());
    // The capture is ended before the assertion below, which returns from the test on failure and
    // would otherwise leave stderr captured.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(migrated) << migrated.error().display();
    // A lower bound, so that steps after 51 may run in the same call.
    EXPECT_GE(version_of(conn), 51);
    // Creation times come from the task even on adoption: t2 shows 100, not the page's 1. The
    // later update time wins, and the page's editor survives only where the page was newer: t2
    // becomes 200 with no editor, t4 stays at 90 with 'editor'.
    EXPECT_EQ(texts(conn, "SELECT id || '|' || object_type_id || '|' || name || '|' || created_at || '|' || updated_at "
                          "|| '|' || COALESCE(created_by, '-') || '|' || COALESCE(updated_by, '-') FROM objects WHERE "
                          "id LIKE 't_' ORDER BY id"),
              (std::vector<std::string>{"t1|task|Écrire|100|100|-|-", "t2|task|Adoptée|100|200|-|-",
                                        "t3|task|Illisible|10|20|-|-", "t4|task|Récente|10|90|-|editor"}));
    EXPECT_EQ(texts(conn, "SELECT object_id || '|' || status_id || '|' || position || '|' || COALESCE(author, '-') || "
                          "'|' || COALESCE(number, '-') FROM task_details ORDER BY object_id"),
              (std::vector<std::string>{"t1|todo|3|auteur-1|7", "t2|done|0|-|-", "t3|in_progress|1|-|2",
                                        "t4|todo|0|-|-"}));
    // The page's own update, stamped 1, has to precede the one brought over from the task, stamped
    // 5, in id order.
    EXPECT_EQ(texts(conn, "SELECT CAST(created_at AS TEXT) FROM object_content_updates WHERE object_id = 't2' ORDER BY id"),
              (std::vector<std::string>{"1", "5"}));
    EXPECT_EQ(texts(conn, "SELECT note_kind || '|' || detail FROM migration_notes WHERE migration_version = 51 ORDER BY id"),
              (std::vector<std::string>{"task_to_object|tâche devenue objet : Écrire",
                                        "task_adopted_placeholder|tâche devenue objet, Page vide adoptée : Adoptée",
                                        "task_to_object|tâche devenue objet : Illisible",
                                        "task_adopted_placeholder|tâche devenue objet, Page vide adoptée : Récente"}));
    // The mark follows readable content: t3 has a stored update but no mark, because its
    // description could not be read, and t4 has none because it has no update.
    EXPECT_EQ(texts(conn, "SELECT object_id || ':' || indexed_text FROM search_index WHERE object_id LIKE 't_' ORDER BY 1"),
              (std::vector<std::string>{"t1:Écrire +description", "t2:Adoptée +description", "t3:Illisible",
                                        "t4:Récente"}));
    // Baselines are in milliseconds: t1's update time of 100 seconds becomes 100000.
    EXPECT_EQ(texts(conn, "SELECT CAST(MIN(changed_at_ms) AS TEXT) FROM object_events WHERE is_baseline = 1 AND object_id = 't1'"),
              std::vector<std::string>{"100000"});
    // An unreadable description is reported on stderr and does not stop the migration, which is
    // why t3 still appears among the objects above.
    EXPECT_TRUE(err.find("[migration 051] description illisible de la tâche t3 : ") != std::string::npos) << err;
    EXPECT_EQ(texts(conn, "SELECT name FROM sqlite_master WHERE name IN ('pm_tasks', 'pm_task_yjs_updates')"),
              std::vector<std::string>{});
  }
}

TEST(TasksToObjects, RefusalsLeaveTheFileUnchanged) {
  struct Case {
    const char* what;
    const char* setup;
    // The three fields of the expected integrity error, compared one by one below.
    std::string entity, id, detail;
  };
  // An empty title alone does not make a page adoptable: a template is refused, and so is Type
  // 'Page', as the comparison is case-sensitive. The last two setups turn foreign keys off to get
  // their rows in. The orphan case stores two updates under one missing id and expects 2, so rows
  // are counted and not tasks; its error id is "*" since no single task is at fault.
  const Case cases[] = {
      {"named page", "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES ('t1', 'page', 'Nommée', 0, 1, 1)",
       "tâche", "t1", "son identifiant est déjà pris par l'objet « Nommée » (Type page) : impossible de savoir lequel garder"},
      {"template", "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES ('t1', 'page', '', 1, 1, 1)",
       "tâche", "t1", "son identifiant est déjà pris par l'objet «  » (Type page) : impossible de savoir lequel garder"},
      {"capital Page",
       "PRAGMA foreign_keys = OFF; INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES ('t1', 'Page', '', 0, 1, 1)",
       "tâche", "t1", "son identifiant est déjà pris par l'objet «  » (Type Page) : impossible de savoir lequel garder"},
      {"orphan content",
       "PRAGMA foreign_keys = OFF; INSERT INTO pm_task_yjs_updates (task_id, data, created_at, synced) VALUES ('gone', x'00', 1, 0), ('gone', x'00', 1, 0)",
       "contenu", "*", "2 mise(s) à jour de tâche sans tâche : rien ne serait plus là pour les porter"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto conn = database_at(dir / "w.db", 50);
    ASSERT_TRUE(conn.execute_batch(
        "INSERT INTO pm_tasks (id, title, status, position, created_at, status_changed_at) VALUES ('t1', 'T', 'todo', 0, 1, 1)"));
    ASSERT_TRUE(conn.execute_batch(c.setup)) << c.what;
    ASSERT_TRUE(conn.execute_batch("PRAGMA foreign_keys = ON"));
    // The second attempt on the same connection shows that the first refusal left nothing behind
    // that changes the outcome.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto migrated = migrate_workspace_db(conn, with_search());
      ASSERT_FALSE(migrated) << c.what;
      // Must be fatal: `std::get` on the next line throws if the error holds another kind.
      ASSERT_EQ(migrated.error().kind(), CoreError::Kind::MigrationIntegrity) << migrated.error().display();
      const auto& m = std::get<CoreError::MigrationIntegrity>(migrated.error().value());
      EXPECT_EQ(m.entity, c.entity) << c.what;
      EXPECT_EQ(m.id, c.id) << c.what;
      EXPECT_EQ(m.detail, c.detail) << c.what;
      // Version and row count together show the rollback: the file still counts as version 50 and
      // its task is still in the old table.
      EXPECT_EQ(version_of(conn), 50);
      EXPECT_EQ(texts(conn, "SELECT CAST(COUNT(*) AS TEXT) FROM pm_tasks"), std::vector<std::string>{"1"});
    }
  }
}

}  // namespace
}  // namespace ombrel::migrations
