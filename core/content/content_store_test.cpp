#include "core/content/content_store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/content/testdata/fixtures.hpp"
#include "core/query/content.hpp"
#include "core/testing/migrated_workspace.hpp"
#include "core/workspace_db.hpp"

namespace ombrel {
namespace {

using ContentStore = testing::MigratedWorkspace;

std::int64_t count_of(db::Connection& conn, std::string_view sql) {
  return *db::read_one_row(conn, sql, {}, db::column_integer);
}

void append_log(db::Connection& conn, std::string_view id, const std::vector<db::Bytes>& log) {
  for (const auto& u : log) ASSERT_TRUE(append_content_update(conn, id, u, std::string("auteur")));
}

TEST_F(ContentStore, AnObjectWithoutRowsHasNoContent) {
  EXPECT_FALSE(*has_stored_content(conn(), "o"));
  EXPECT_FALSE(*content_exists(conn(), "o"));
  EXPECT_FALSE(*load_content_doc(conn(), "o"));
  EXPECT_TRUE(list_content_authors(conn(), "o")->empty());
  EXPECT_FALSE(*compact_content_log(conn(), "o"));
}

TEST_F(ContentStore, AppendingForAnUnknownIdMakesAPlaceholderPageOnce) {
  const db::Bytes u = testing::fixture_state("paragraphs");
  ASSERT_TRUE(app_append_content_update(conn(), "new-id", u));
  auto row = db::read_one_row(conn(),
                              "SELECT object_type_id, name, icon IS NULL, is_template, created_by IS NULL, "
                              "template_target_type_id IS NULL FROM objects WHERE id = 'new-id'",
                              {}, [](const db::Row& r) -> Result<std::string> {
                                return *r.text(0) + "|" + *r.text(1) + "|" + std::to_string(*r.integer(2)) + "|" +
                                       std::to_string(*r.integer(3)) + "|" + std::to_string(*r.integer(4)) + "|" +
                                       std::to_string(*r.integer(5));
                              });
  ASSERT_TRUE(row) << row.error().display();
  EXPECT_EQ(*row, "page||1|0|1|1");
  ASSERT_TRUE(db::run(conn(), "UPDATE objects SET name = 'Nommé', object_type_id = 'task' WHERE id = 'new-id'"));
  ASSERT_TRUE(server_append_content_update(conn(), "new-id", u, std::string("p1")));
  EXPECT_EQ(count_of(conn(), "SELECT COUNT(*) FROM objects WHERE id = 'new-id' AND name = 'Nommé' AND "
                          "object_type_id = 'task'"),
            1);
  EXPECT_EQ(count_of(conn(), "SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'new-id' AND "
                          "created_by IS NULL"),
            1);  // the command's append carries no author
  EXPECT_EQ(*list_content_authors(conn(), "new-id"), std::vector<std::string>{"p1"});
  EXPECT_TRUE(*has_stored_content(conn(), "new-id"));
}

// A failing update insert must not leave the placeholder behind.
TEST_F(ContentStore, AFailedAppendLeavesNoPlaceholder) {
  ASSERT_TRUE(conn().execute_batch(
      "CREATE TRIGGER refuse_update BEFORE INSERT ON object_content_updates WHEN NEW.object_id = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refusé'); END;"));
  auto r = app_append_content_update(conn(), "boom", testing::fixture_state("paragraphs"));
  ASSERT_FALSE(r);
  EXPECT_EQ(count_of(conn(), "SELECT COUNT(*) FROM objects WHERE id = 'boom'"), 0);
  // Inside a caller's transaction the caller decides.
  ASSERT_TRUE(conn().execute_batch("BEGIN"));
  ASSERT_FALSE(app_append_content_update(conn(), "boom", testing::fixture_state("paragraphs")));
  ASSERT_TRUE(conn().execute_batch("ROLLBACK"));
  EXPECT_EQ(count_of(conn(), "SELECT COUNT(*) FROM objects WHERE id = 'boom'"), 0);
}

TEST_F(ContentStore, AnEmptyUpdateIsStoredAndThenFailsTheRead) {
  ASSERT_TRUE(app_append_content_update(conn(), "o", db::Bytes{}));
  EXPECT_EQ(count_of(conn(), "SELECT length(update_bytes) FROM object_content_updates WHERE object_id = 'o'"), 0);
  auto loaded = load_content_doc(conn(), "o");
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().display().starts_with("update Yjs invalide pour le node o : "));
}

TEST_F(ContentStore, ATruncatedRowFailsTheWholeRead) {
  append_log(conn(), "o", testing::fixture_log("log-truncated.log"));
  auto loaded = load_content_doc(conn(), "o");
  ASSERT_FALSE(loaded);
  ASSERT_EQ(loaded.error().kind(), CoreError::Kind::CorruptUpdate);
  const auto* corrupt = loaded.error().get<CoreError::CorruptUpdate>();
  EXPECT_EQ(corrupt->node_id, "o");
  EXPECT_FALSE(corrupt->message.empty());
  EXPECT_EQ(loaded.error().display(), "update Yjs invalide pour le node o : " + corrupt->message);
  EXPECT_FALSE(compact_content_log(conn(), "o"));
  EXPECT_EQ(count_of(conn(), "SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'o'"), 3);
}

TEST_F(ContentStore, MergingAndCompactingGiveTheBytesYjsGives) {
  for (const char* name : {"log-in-order", "log-out-of-order", "log-with-gap"}) {
    SCOPED_TRACE(name);
    const std::string id = std::string("o-") + name;
    append_log(conn(), id, testing::fixture_log(std::string(name) + ".log"));
    const db::Bytes merged = testing::read_fixture_bytes(std::string(name) + ".merged");
    auto loaded = load_content_doc(conn(), id);
    ASSERT_TRUE(loaded && *loaded) << (loaded ? "none" : loaded.error().display());
    EXPECT_EQ(**loaded, merged);
    ASSERT_TRUE(*compact_content_log(conn(), id));
    auto rows = db::read_all_rows(conn(),
                                  "SELECT update_bytes, created_by IS NULL, is_synced FROM object_content_updates "
                                  "WHERE object_id = ?1",
                                  {id}, [](const db::Row& r) -> Result<std::pair<db::Bytes, std::int64_t>> {
                                    return std::pair{*r.bytes(0), *r.integer(1) * 10 + *r.integer(2)};
                                  });
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().first, merged);
    EXPECT_EQ(rows->front().second, 10);
    EXPECT_TRUE(list_content_authors(conn(), id)->empty());
    EXPECT_EQ(**load_content_doc(conn(), id), merged);
  }
}

// Content migration compares this id with the log's to tell an object
// changed since its read: it must be the object's greatest row id, whatever
// other objects' rows lie between and after.
TEST_F(ContentStore, TheMergedLogNamesItsGreatestRowId) {
  append_log(conn(), "a", testing::fixture_log("log-in-order.log"));
  append_log(conn(), "b", testing::fixture_log("log-out-of-order.log"));
  append_log(conn(), "a", testing::fixture_log("log-with-gap.log"));
  append_log(conn(), "c", testing::fixture_log("log-in-order.log"));
  for (const char* id : {"a", "b"}) {
    auto merged = merge_content_log(conn(), id);
    ASSERT_TRUE(merged && *merged) << id;
    auto last = db::read_one_row(conn(), "SELECT MAX(id) FROM object_content_updates WHERE object_id = ?1",
                                 {id}, db::column_integer);
    EXPECT_EQ((*merged)->highest_update_id, *last) << id;
  }
}

TEST_F(ContentStore, CompactionInsideARolledBackTransactionKeepsTheOldLog) {
  append_log(conn(), "o", testing::fixture_log("log-in-order.log"));
  const db::Bytes merged = testing::read_fixture_bytes("log-in-order.merged");
  ASSERT_TRUE(conn().execute_batch("BEGIN"));
  ASSERT_TRUE(replace_content_updates(conn(), "o", merged));
  ASSERT_TRUE(*compact_content_log(conn(), "o"));
  ASSERT_TRUE(conn().execute_batch("ROLLBACK"));
  EXPECT_EQ(count_of(conn(), "SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'o'"), 7);
  EXPECT_EQ(**load_content_doc(conn(), "o"), merged);
}

// A page made before any text was typed: nothing to merge, so nothing is
// written and the caller's hook is not called.
TEST_F(ContentStore, CompactingAPageWithoutTextWritesNothing) {
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES "
                      "('p', 'page', 'p', 0, 0)"));
  bool merged = false;
  auto compacted = compact_content_log(conn(), "p", [&] { merged = true; });
  ASSERT_TRUE(compacted) << compacted.error().display();
  EXPECT_FALSE(*compacted);
  EXPECT_FALSE(merged);
  EXPECT_EQ(count_of(conn(), "SELECT COUNT(*) FROM object_content_updates"), 0);
}

TEST_F(ContentStore, ReplacingTheLogOfAMissingObjectFailsAndWritesNothing) {
  auto r = server_replace_content_updates(conn(), "ghost", testing::fixture_state("paragraphs"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::Sqlite);
  EXPECT_EQ(count_of(conn(), "SELECT COUNT(*) FROM object_content_updates"), 0);
}

// Another connection appending while a log is compacted: its update must
// survive. Loading and replacing as two steps loses it.
TEST_F(ContentStore, CompactionNeverDeletesAnUpdateAppendedMeanwhile) {
  auto other = open_workspace_db(dir_ / "w.db");
  ASSERT_TRUE(other);
  sqlite3_busy_timeout(other->handle(), 0);  // fail at once instead of waiting
  const auto log = testing::fixture_log("log-in-order.log");
  const std::vector<db::Bytes> first(log.begin(), log.end() - 1);
  const db::Bytes late = log.back();

  // The two steps apart: the late update is appended between them and lost.
  append_log(conn(), "split", first);
  auto state = load_content_doc(conn(), "split");
  ASSERT_TRUE(server_append_content_update(*other, "split", late, std::nullopt));
  ASSERT_TRUE(replace_content_updates(conn(), "split", **state));
  EXPECT_NE(**load_content_doc(conn(), "split"), testing::read_fixture_bytes("log-in-order.merged"));

  // The one call: the other connection cannot write until the compaction
  // committed, and its update then lands after the compacted row.
  append_log(conn(), "o", first);
  bool refused_meanwhile = false;
  auto compacted = compact_content_log(conn(), "o", [&] {
    refused_meanwhile = !server_append_content_update(*other, "o", late, std::nullopt);
  });
  ASSERT_TRUE(compacted) << compacted.error().display();
  EXPECT_TRUE(refused_meanwhile);
  ASSERT_TRUE(server_append_content_update(*other, "o", late, std::nullopt));
  EXPECT_EQ(**load_content_doc(conn(), "o"), testing::read_fixture_bytes("log-in-order.merged"));
}

// A kept document answers only for the very rows it was merged from: a row
// another connection appends (a peer's change, through the server), the log
// compacted, a row after that, the object's rows gone: each is read anew.
TEST_F(ContentStore, AKeptDocumentAnswersOnlyForTheRowsItWasMergedFrom) {
  auto other = open_workspace_db(dir_ / "w.db");
  ASSERT_TRUE(other);
  const auto log = testing::fixture_log("whiteboard-moved.log");
  append_log(conn(), "b", {log[0]});
  MergedDocuments merged(0);
  auto first = merged.document(conn(), "b");
  ASSERT_TRUE(first && *first) << (first ? "none" : first.error().display());
  // Unchanged, or only another object's rows added: the kept document itself.
  EXPECT_EQ(*merged.document(conn(), "b"), *first);
  append_log(conn(), "p", testing::fixture_log("log-in-order.log"));
  EXPECT_EQ(*merged.document(conn(), "b"), *first);
  EXPECT_TRUE(**merged.state(conn(), "b") == **load_content_doc(conn(), "b"));

  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"une ligne d'une autre connexion",
       [&] { ASSERT_TRUE(server_append_content_update(*other, "b", log[1], std::string("pair"))); }},
      {"le journal compacté", [&] { ASSERT_TRUE(*compact_content_log(conn(), "b")); }},
      {"une ligne après la compaction", [&] { append_log(conn(), "b", {log[0]}); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change();
    auto state = merged.state(conn(), "b");
    ASSERT_TRUE(state && *state) << (state ? "none" : state.error().display());
    // Compared whole: a state printed byte by byte says nothing more.
    EXPECT_TRUE(**state == testing::read_fixture_bytes("whiteboard-moved.merged"));
    EXPECT_TRUE(**state == **load_content_doc(conn(), "b"));
  }
  ASSERT_TRUE(db::run(conn(), "DELETE FROM object_content_updates WHERE object_id = 'b'"));
  auto gone = merged.document(conn(), "b");
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, nullptr);
}

// Whether a read merged the log again shows when the rows were spoiled in
// place behind it (which nothing but this test does): a kept document still
// answers, a merge fails. The two documents used last are kept, the one
// before them is merged again; a small log is never kept.
TEST_F(ContentStore, TheTwoLargeDocumentsUsedLastAreKept) {
  const auto log = testing::fixture_log("whiteboard-moved.log");
  for (const char* id : {"a", "b", "c"}) append_log(conn(), id, {log[0]});
  append_log(conn(), "petit", testing::fixture_log("log-in-order.log"));
  MergedDocuments merged;
  for (const char* id : {"a", "b", "c", "petit", "b", "c"}) ASSERT_TRUE(merged.document(conn(), id)) << id;
  ASSERT_TRUE(db::run(conn(), "UPDATE object_content_updates SET update_bytes = x'00ff'"));
  for (const auto& [id, kept] : std::vector<std::pair<const char*, bool>>{{"b", true}, {"c", true}, {"a", false}, {"petit", false}}) {
    auto doc = merged.document(conn(), id);
    EXPECT_EQ(doc.has_value(), kept) << id;
  }
}

// A row rolled back gives its id again: a document merged from it inside
// the transaction must not answer for the row that takes that id after.
TEST_F(ContentStore, ADocumentMergedInsideATransactionIsNotKept) {
  const auto log = testing::fixture_log("whiteboard-moved.log");
  append_log(conn(), "b", {log[0]});
  MergedDocuments merged(0);
  ASSERT_TRUE(conn().execute_batch("BEGIN"));
  append_log(conn(), "b", {log[1]});
  ASSERT_TRUE(merged.document(conn(), "b"));
  ASSERT_TRUE(conn().execute_batch("ROLLBACK"));
  append_log(conn(), "b", {log[0]});
  auto state = merged.state(conn(), "b");
  ASSERT_TRUE(state && *state) << (state ? "none" : state.error().display());
  EXPECT_TRUE(**state == **load_content_doc(conn(), "b"));
  EXPECT_TRUE(**state != testing::read_fixture_bytes("whiteboard-moved.merged"));
}

TEST_F(ContentStore, TheLegacyWhiteboardLogIsCopiedInItsOrder) {
  ASSERT_TRUE(conn().execute_batch(
      "CREATE TABLE IF NOT EXISTS whiteboard_content_updates (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "whiteboard_id TEXT NOT NULL, update_bytes BLOB NOT NULL, created_at INTEGER NOT NULL, is_synced INTEGER "
      "NOT NULL DEFAULT 0);"
      "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES "
      "('w1', 'whiteboard', 'A', 0, 0), ('w2', 'whiteboard', 'B', 0, 0);"));
  EXPECT_EQ(*copy_whiteboard_content_updates(conn()), 0);
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO whiteboard_content_updates (whiteboard_id, update_bytes, created_at, is_synced) VALUES "
      "('w2', x'02', 5, 1), ('w1', x'01', 6, 0), ('w2', x'03', 7, 0);"));
  EXPECT_EQ(*copy_whiteboard_content_updates(conn()), 3);
  auto rows = db::read_all_rows(conn(),
                                "SELECT object_id || ':' || hex(update_bytes) || ':' || created_at || ':' || "
                                "is_synced || ':' || COALESCE(created_by, '-') FROM object_content_updates ORDER BY id",
                                {}, db::column_text);
  EXPECT_EQ(*rows, (std::vector<std::string>{"w2:02:5:1:-", "w1:01:6:0:-", "w2:03:7:0:-"}));
}

}  // namespace
}  // namespace ombrel
