/*
 * Seeds databases at version 49 with whiteboards and conflicting objects, runs the whole migration
 * and compares the resulting tables as joined text. The first test puts the variants side by side
 * in one workspace: a full whiteboard, a bare one, and two that share an id with an empty page.
 * The second plants one obstacle at a time and expects a refusal that changes nothing, even when
 * tried again. The last checks the text helpers directly, because the error messages and the
 * fallback search text are built from them.
 */
#include "core/schema/migrations/whiteboards_to_objects.hpp"

#include <gtest/gtest.h>

#include "core/content/content_summary.hpp"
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

// The table name selects the statement, and any name but the legacy one goes to the object table.
// The two differ in author and sync flag ('u' and 0 against none and 1), so a copied row can later
// be told from one the page already had.
void add_update(db::Connection& conn, std::string_view table, std::string_view id, const db::Bytes& bytes,
                std::int64_t at) {
  const std::string sql =
      table == "whiteboard_content_updates"
          ? "INSERT INTO whiteboard_content_updates (whiteboard_id, update_bytes, created_at, is_synced) VALUES (?1, ?2, ?3, 1)"
          : "INSERT INTO object_content_updates (object_id, update_bytes, created_at, created_by, is_synced) VALUES (?1, ?2, ?3, 'u', 0)";
  ASSERT_TRUE(db::run(conn, sql, {id, bytes, at}));
}

// One run covers all four whiteboards, so effects of one on another would show in the lists below.
TEST(WhiteboardsToObjects, ConvertsAdoptsAndRecords) {
  testing::TempDir dir;
  auto conn = database_at(dir / "w.db", 49);
  // 'wa' has an icon, a tree entry and indexed text; 'wb' has a line break in its name and none of
  // these. 'wc' (50) is newer than its page (30) and 'wd' (5) is older than its page (30), which
  // gives both outcomes of an adoption.
  ASSERT_TRUE(conn.execute_batch(R"sql(
    INSERT INTO whiteboards (id, name, icon, created_at, updated_at, created_by) VALUES
      ('wa', 'Plan', '🧭', 10, 20, 'u1'), ('wb', 'Deux
lignes', NULL, 11, 21, NULL), ('wc', 'Adopté', NULL, 12, 50, 'u2'), ('wd', 'Récent', NULL, 13, 5, NULL);
    INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at, updated_by) VALUES
      ('wc', 'page', '', 0, 1, 30, 'editor'), ('wd', 'page', '', 0, 1, 30, 'editor');
    INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES ('wa', 'whiteboard', NULL, 3);
    INSERT INTO whiteboard_search_index (whiteboard_id, indexed_text, updated_at) VALUES ('wa', 'texte du plan', 1);
  )sql"));
  const auto log = testing::fixture_log("log-in-order.log");
  // Fatal, because `log[1]` is read below and a shorter log would be read out of range.
  ASSERT_GE(log.size(), 2u);
  for (std::size_t i = 0; i < log.size(); ++i) add_update(conn, "whiteboard_content_updates", "wa", log[i], 100);
  // The page already owns the first update and the whiteboard holds the second, so 'wc' must end
  // with both.
  add_update(conn, "object_content_updates", "wc", log[0], 90);
  add_update(conn, "whiteboard_content_updates", "wc", log[1], 100);
  add_update(conn, "whiteboard_content_updates", "wd", db::Bytes{0xff, 0x01}, 100);  // undecodable

  // No hooks are passed, yet a conversion is expected and not a refusal, so the ones used by
  // default must include the three this step needs.
  auto migrated = migrate_workspace_db(conn);
  ASSERT_TRUE(migrated) << migrated.error().display();
  EXPECT_GE(version_of(conn), 50);
  // 'wc' takes the whiteboard's time 50 and loses its editor, while 'wd' keeps the page's 30 and
  // 'editor'. Both take their creation time from the whiteboard, 12 and 13, not the page's 1.
  EXPECT_EQ(texts(conn, "SELECT id || '|' || object_type_id || '|' || name || '|' || COALESCE(icon, '-') || '|' || "
                        "created_at || '|' || updated_at || '|' || COALESCE(created_by, '-') || '|' || "
                        "COALESCE(updated_by, '-') FROM objects WHERE id LIKE 'w_' ORDER BY id"),
            (std::vector<std::string>{"wa|whiteboard|Plan|🧭|10|20|u1|-", "wb|whiteboard|Deux\nlignes|-|11|21|-|-",
                                      "wc|whiteboard|Adopté|-|12|50|u2|-", "wd|whiteboard|Récent|-|13|30|-|editor"}));
  // The adopted page's own update first, then the whiteboard's.
  EXPECT_EQ(texts(conn, "SELECT object_id || ':' || created_at || ':' || COALESCE(created_by, '-') || ':' || is_synced "
                        "FROM object_content_updates WHERE object_id IN ('wc', 'wd') ORDER BY id"),
            (std::vector<std::string>{"wc:90:u:0", "wc:100:-:1", "wd:100:-:1"}));
  // As many rows as the log has entries: none lost and none copied twice.
  EXPECT_EQ(texts(conn, "SELECT CAST(COUNT(*) AS TEXT) FROM object_content_updates WHERE object_id = 'wa'"),
            std::vector<std::string>{std::to_string(log.size())});
  EXPECT_EQ(texts(conn, "SELECT id || ':' || entry_kind FROM tree_entries WHERE id = 'wa'"),
            std::vector<std::string>{"wa:object"});
  // 'wa' keeps the text it was indexed with, although its name is different. The others had no
  // index row and fall back to their name, where the line break of 'wb' has become a space.
  EXPECT_EQ(texts(conn, "SELECT object_id || ':' || indexed_text FROM search_index WHERE object_id LIKE 'w_' ORDER BY 1"),
            (std::vector<std::string>{"wa:texte du plan", "wb:Deux lignes", "wc:Adopté", "wd:Récent"}));
  // The notes follow the order of the ids and keep the name as it is: here 'wb' still has its line
  // break, unlike in the search text.
  EXPECT_EQ(texts(conn, "SELECT note_kind || '|' || subject_id || '|' || detail FROM migration_notes "
                        "WHERE migration_version = 50 ORDER BY id"),
            (std::vector<std::string>{"whiteboard_to_object|wa|whiteboard devenu objet : Plan",
                                      "whiteboard_to_object|wb|whiteboard devenu objet : Deux\nlignes",
                                      "whiteboard_adopted_placeholder|wc|whiteboard devenu objet, Page vide adoptée : Adopté",
                                      "whiteboard_adopted_placeholder|wd|whiteboard devenu objet, Page vide adoptée : Récent"}));
  // Counting distinct ids shows that each of the four has a baseline, however many events it has.
  EXPECT_EQ(texts(conn, "SELECT CAST(COUNT(DISTINCT object_id) AS TEXT) FROM object_events WHERE is_baseline = 1 AND object_id LIKE 'w_'"),
            std::vector<std::string>{"4"});
  // The update time of 'wa', 20 seconds, in milliseconds.
  EXPECT_EQ(texts(conn, "SELECT CAST(MIN(changed_at_ms) AS TEXT) FROM object_events WHERE is_baseline = 1 AND object_id = 'wa'"),
            std::vector<std::string>{"20000"});
  // The comparison yields 1 in SQLite when true, so "0:1" means the pulled revision was reset and
  // the counter has moved past 1.
  EXPECT_EQ(texts(conn, "SELECT last_pulled_revision || ':' || (revision > 1) FROM metadata_revision"),
            std::vector<std::string>{"0:1"});
  EXPECT_EQ(texts(conn, "SELECT name FROM sqlite_master WHERE name IN ('whiteboards', 'whiteboard_content_updates', "
                        "'whiteboard_search_index')"),
            std::vector<std::string>{});
}

TEST(WhiteboardsToObjects, RefusalsLeaveTheFileUnchanged) {
  struct Case {
    const char* what;
    // Runs after 'w1' has been inserted as a whiteboard, so an object with that id collides with
    // it.
    const char* setup;
    std::string entity, id, detail;
  };
  // Only an untitled page that is not a template may be adopted, so each of the first four breaks
  // one condition: a title, the template flag, the exact spelling of the Type, another Type
  // altogether. The fifth leaves 'w1' free and fails on two updates whose whiteboard does not
  // exist, counted as rows.
  const Case cases[] = {
      {"named page", "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES ('w1', 'page', 'Nommée', 0, 1, 1)",
       "whiteboard", "w1", "son identifiant est déjà pris par l'objet « Nommée » (Type page) : impossible de savoir lequel garder"},
      {"template", "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES ('w1', 'page', '', 1, 1, 1)",
       "whiteboard", "w1", "son identifiant est déjà pris par l'objet «  » (Type page) : impossible de savoir lequel garder"},
      {"capital Page",
       "PRAGMA foreign_keys = OFF; INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES ('w1', 'Page', '', 0, 1, 1)",
       "whiteboard", "w1", "son identifiant est déjà pris par l'objet «  » (Type Page) : impossible de savoir lequel garder"},
      {"another Type", "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES ('w1', 'task', '', 0, 1, 1)",
       "whiteboard", "w1", "son identifiant est déjà pris par l'objet «  » (Type task) : impossible de savoir lequel garder"},
      {"orphan content",
       "PRAGMA foreign_keys = OFF; INSERT INTO whiteboard_content_updates (whiteboard_id, update_bytes, created_at, is_synced) VALUES ('gone', x'00', 1, 0), ('gone', x'00', 1, 0)",
       "contenu", "*", "2 mise(s) à jour de whiteboard sans whiteboard : rien ne serait plus là pour les porter"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto conn = database_at(dir / "w.db", 49);
    ASSERT_TRUE(conn.execute_batch("INSERT INTO whiteboards (id, name, created_at, updated_at) VALUES ('w1', 'T', 1, 2)"));
    ASSERT_TRUE(conn.execute_batch(c.setup)) << c.what;
    // Puts enforcement back on for the migration after the setups that had to switch it off for
    // their rows.
    ASSERT_TRUE(conn.execute_batch("PRAGMA foreign_keys = ON"));
    // Repeating the call checks that a refused run can be tried again and gives the same error,
    // not a different one caused by leftovers.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto migrated = migrate_workspace_db(conn);
      ASSERT_FALSE(migrated) << c.what;
      // Stops the test on another kind of error, where the `std::get` below would throw.
      ASSERT_EQ(migrated.error().kind(), CoreError::Kind::MigrationIntegrity) << migrated.error().display();
      const auto& m = std::get<CoreError::MigrationIntegrity>(migrated.error().value());
      EXPECT_EQ(m.entity, c.entity) << c.what;
      EXPECT_EQ(m.id, c.id) << c.what;
      EXPECT_EQ(m.detail, c.detail) << c.what;
      // The old version number and the remaining whiteboard show that the refusal left the data in
      // place.
      EXPECT_EQ(version_of(conn), 49);
      EXPECT_EQ(texts(conn, "SELECT CAST(COUNT(*) AS TEXT) FROM whiteboards"), std::vector<std::string>{"1"});
    }
  }
}

TEST(WhiteboardsToObjects, Renderings) {
  // The literal is split before the c because c is a hexadecimal digit and would be read as part
  // of the escape \x80. CR and LF each give a space, and both private characters disappear,
  // including the one at the very end.
  EXPECT_EQ(flatten_whiteboard_text("a\r\nb\xEE\x80\x80" "c\xEE\x80\x81"), "a  bc");
  EXPECT_EQ(debug_text("a\"b\\c\td\n"), R"("a\"b\\c\td\n")");
  EXPECT_EQ(debug_optional_text(std::nullopt), "None");
  EXPECT_EQ(debug_placement(Placement{std::nullopt, 3}), "Some((None, 3))");
  // A parent is rendered with its quotes inside a Some of its own, and a negative position is
  // printed as it is.
  EXPECT_EQ(debug_placement(Placement{std::string("p"), -1}), "Some((Some(\"p\"), -1))");
}

}  // namespace
}  // namespace ombrel::migrations
