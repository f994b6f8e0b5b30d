/*
 * Folds an object's stored updates, in ascending id, into a fresh CRDT document, and rewrites that
 * log when asked. Reads meet in merge_rows, which steps a bound statement; the callers above it
 * hand out the document, its encoded state or both. MergedDocuments sits on the same merge and
 * reuses a document only after comparing the log's last id and row count with those it was merged
 * from. Compaction and plain replacement share one delete-then-insert pair, run inside a
 * transaction scope opened by the caller.
 */
#include "core/content/content_store.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "core/db/rows.hpp"
#include "core/query/content.hpp"
#include "crdt/update.hpp"

namespace ombrel {

namespace {

// Column order is relied on: merge_rows takes the blob from column 0, and merge_log names column 1
// as the id. The ascending order makes the last row stepped the one with the highest id.
constexpr std::string_view kLogOf =
    "SELECT update_bytes, id FROM object_content_updates WHERE object_id = ?1 ORDER BY id";

// An empty doc means that no row was seen, which differs from a document built from rows that
// changed nothing. highest_update_id stays 0 when the statement has no id column.
struct Merged {
  std::optional<crdt::Doc> doc;
  std::int64_t highest_update_id = 0;
  std::int64_t rows = 0;
  std::size_t bytes = 0;
};

// Applies every row of `rows` (update blob in column 0, row id in `id_column`
// when there is one) to one fresh document.
Result<Merged> merge_rows(db::Connection& conn, std::string_view object_id, db::Statement& rows,
                          int id_column) {
  Merged merged;
  for (;;) {
    auto has_row = db::step(conn, rows);
    if (!has_row) return fail(has_row.error());
    if (!*has_row) return merged;
    sqlite3_stmt* s = rows.handle();
    // Checked before the blob is fetched, because SQLite would convert a text or number to bytes
    // without complaint. A NULL column takes this branch too.
    if (sqlite3_column_type(s, 0) != SQLITE_BLOB) {
      // Let the row reader word the type error as every other read does.
      auto bytes = db::Row(s).bytes(0);
      return fail(bytes.error());
    }
    const auto* data = static_cast<const char*>(sqlite3_column_blob(s, 0));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, 0));
    if (!merged.doc) merged.doc.emplace();
    // SQLite returns a null pointer for a zero-length blob, hence the substitute address with
    // length 0. The view points into SQLite's own memory, valid only until the next step, so the
    // update is applied within this iteration.
    auto applied = merged.doc->apply(std::string_view(data == nullptr ? "" : data, size));
    if (!applied) return fail(CoreError::corrupt_update(std::string(object_id), applied.error().message));
    // Plain assignment is enough since ids ascend: rows 4, 9 and 12 of 100, 50 and 200 bytes end
    // as highest id 12, 3 rows, 350 bytes.
    if (id_column >= 0) merged.highest_update_id = sqlite3_column_int64(s, id_column);
    merged.rows += 1;
    merged.bytes += size;
  }
}

// The object's whole log merged, with the id of its last row.
Result<Merged> merge_log(db::Connection& conn, std::string_view object_id) {
  auto stmt = conn.prepare(kLogOf);
  if (!stmt) return fail(stmt.error());
  const db::Param params[] = {object_id};
  if (auto bound = db::bind_all(*stmt, params); !bound) return fail(bound.error());
  return merge_rows(conn, object_id, *stmt, 1);
}

db::Bytes state_of(const crdt::Doc& doc) {
  std::string encoded = doc.encodeStateAsUpdate();
  return db::Bytes(encoded.begin(), encoded.end());
}

Result<std::optional<db::Bytes>> merge_statement(db::Connection& conn, std::string_view object_id,
                                                 db::Statement& rows) {
  // The caller's statement promises only a blob column, so no id is read.
  auto merged = merge_rows(conn, object_id, rows, -1);
  if (!merged) return fail(merged.error());
  if (!merged->doc) return std::optional<db::Bytes>();
  return std::optional<db::Bytes>(state_of(*merged->doc));
}

// Opens no transaction itself: between the two statements the log is empty, so callers must hold a
// scope. The inserted row takes a new, greater id, which is how MergedDocuments notices the
// compaction of a one-row log: last id 7 with 1 row becomes, say, id 8 with 1 row.
Status replace_log_rows(db::Connection& conn, std::string_view object_id, ContentUpdate merged) {
  if (auto r = db::run(conn, "DELETE FROM object_content_updates WHERE object_id = ?1", {object_id}); !r)
    return r;
  return db::run(conn,
                 "INSERT INTO object_content_updates (object_id, update_bytes, created_at) "
                 "VALUES (?1, ?2, strftime('%s', 'now'))",
                 {object_id, db::nonnull_blob(merged)});
}

}  // namespace

Result<bool> has_stored_content(db::Connection& conn, std::string_view object_id) {
  return content_exists(conn, object_id);
}

Result<bool> is_content_placeholder(db::Connection& conn, std::string_view object_id) {
  // These conditions mirror the row append_content_update inserts, so the two must change
  // together. EXISTS yields one row even for an unknown object, which therefore answers false
  // rather than failing.
  return db::read_one_row(conn,
                          "SELECT EXISTS(SELECT 1 FROM objects o WHERE o.id = ?1 AND o.object_type_id = 'page' AND "
                          "o.name = '' AND o.is_template = 0 AND o.created_by IS NULL AND "
                          "NOT EXISTS(SELECT 1 FROM tree_entries t WHERE t.id = o.id))",
                          {object_id}, db::column_boolean);
}

Status append_content_update(db::Connection& conn, std::string_view object_id, ContentUpdate update,
                             const std::optional<std::string>& author) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Goes first so the update has an object to belong to. For an id already present the insert is
  // skipped, which also leaves that object's updated_at untouched by the append.
  if (auto r = db::run(conn,
                       "INSERT OR IGNORE INTO objects (id, object_type_id, name, icon, is_template, "
                       "template_target_type_id, created_at, updated_at, created_by) VALUES (?1, ?2, '', NULL, 0, "
                       "NULL, strftime('%s','now'), strftime('%s','now'), NULL)",
                       {object_id, "page"});
      !r)
    return r;
  if (auto r = db::run(conn,
                       "INSERT INTO object_content_updates (object_id, update_bytes, created_at, created_by) "
                       "VALUES (?1, ?2, strftime('%s', 'now'), ?3)",
                       {object_id, db::nonnull_blob(update), author});
      !r)
    return r;
  return scope->commit();
}

Result<std::optional<MergedContent>> merge_content_log(db::Connection& conn, std::string_view object_id) {
  auto merged = merge_log(conn, object_id);
  if (!merged) return fail(merged.error());
  if (!merged->doc) return std::optional<MergedContent>();
  // Encoded before the document is moved into the result below.
  db::Bytes state = state_of(*merged->doc);
  return std::optional<MergedContent>(
      MergedContent{std::move(*merged->doc), std::move(state), merged->highest_update_id});
}

Result<const crdt::Doc*> MergedDocuments::document(db::Connection& conn, std::string_view object_id) {
  auto found = std::ranges::find(kept_, object_id, &Kept::object_id);
  if (found != kept_.end()) {
    // An aggregate without GROUP BY returns one row even for an emptied log, here (0, 0). That
    // never matches a kept entry, which was merged from at least one row.
    auto log = db::read_one_row(conn,
                                "SELECT COALESCE(MAX(id), 0), COUNT(*) FROM object_content_updates WHERE object_id = ?1",
                                {object_id}, [](const db::Row& row) -> Result<std::pair<std::int64_t, std::int64_t>> {
                                  auto last = row.integer(0);
                                  if (!last) return fail(last.error());
                                  auto rows = row.integer(1);
                                  if (!rows) return fail(rows.error());
                                  return std::pair{*last, *rows};
                                });
    if (!log) return fail(log.error());
    // Both numbers are needed. With ids 4, 9 and 12 kept as (12, 3), losing row 4 gives (12, 2),
    // which the last id alone would miss.
    if (log->first == found->last_id && log->second == found->rows) {
      kept_.splice(kept_.begin(), kept_, found);
      return &kept_.front().doc;
    }
    // Dropped before merging, so a failed merge leaves no stale entry and the object never has
    // two.
    kept_.erase(found);
  }
  auto merged = merge_log(conn, object_id);
  if (!merged) return fail(merged.error());
  if (!merged->doc) return static_cast<const crdt::Doc*>(nullptr);
  // Rows read inside a transaction may yet be rolled back, and their ids given again.
  if (merged->bytes < kept_from_bytes_ || !conn.autocommit()) {
    // With the default threshold, 32767 bytes land here and 32768 are kept if no transaction is
    // open. The assignment destroys the previous unkept document, ending the life of a pointer
    // handed out for it.
    unkept_ = std::move(merged->doc);
    return &*unkept_;
  }
  // A hit moves its entry to the front, so the back is the one unused longest.
  if (kept_.size() >= kKeptDocuments) kept_.pop_back();
  kept_.push_front(Kept{std::string(object_id), merged->highest_update_id, merged->rows, std::move(*merged->doc)});
  return &kept_.front().doc;
}

Result<std::optional<db::Bytes>> MergedDocuments::state(db::Connection& conn, std::string_view object_id) {
  auto doc = document(conn, object_id);
  if (!doc) return fail(doc.error());
  if (*doc == nullptr) return std::optional<db::Bytes>();
  return std::optional<db::Bytes>(state_of(**doc));
}

Result<std::optional<db::Bytes>> load_content_doc(db::Connection& conn, std::string_view object_id) {
  auto stmt = conn.prepare("SELECT update_bytes FROM object_content_updates WHERE object_id = ?1 ORDER BY id");
  if (!stmt) return fail(stmt.error());
  const db::Param params[] = {object_id};
  if (auto bound = db::bind_all(*stmt, params); !bound) return fail(bound.error());
  return decode_content_updates(conn, object_id, *stmt);
}

Result<std::optional<db::Bytes>> decode_content_updates(db::Connection& conn, std::string_view object_id,
                                                        db::Statement& rows) {
  return merge_statement(conn, object_id, rows);
}

Result<std::optional<db::Bytes>> merge_updates_to_state(db::Connection& conn, std::string_view object_id,
                                                        db::Statement& rows) {
  return merge_statement(conn, object_id, rows);
}

Status replace_content_updates(db::Connection& conn, std::string_view object_id, ContentUpdate merged) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  if (auto r = replace_log_rows(conn, object_id, merged); !r) return r;
  return scope->commit();
}

Result<bool> compact_content_log(db::Connection& conn, std::string_view object_id,
                                 const std::function<void()>& after_merge) {
  // IMMEDIATE: the read below must see the last row any connection wrote,
  // and no row may come in between it and the replace.
  auto scope = db::TransactionScope::begin(conn, {.mode = db::TransactionMode::Immediate});
  if (!scope) return fail(scope.error());
  auto merged = merge_content_log(conn, object_id);
  // A row that cannot be applied stops here, before the delete, so the log keeps its rows.
  if (!merged) return fail(merged.error());
  if (!*merged) return false;
  if (after_merge) after_merge();
  if (auto r = replace_log_rows(conn, object_id, (*merged)->state); !r) return fail(r.error());
  if (auto r = scope->commit(); !r) return fail(r.error());
  return true;
}

Result<std::int64_t> copy_whiteboard_content_updates(db::Connection& conn) {
  // Nothing skips rows copied earlier: a second run would append the whole legacy table again.
  // Inserting in the old id order keeps the replay order under the new ids.
  return db::execute(conn,
                     "INSERT INTO object_content_updates (object_id, update_bytes, created_at, created_by, "
                     "is_synced) SELECT whiteboard_id, update_bytes, created_at, NULL, is_synced FROM "
                     "whiteboard_content_updates ORDER BY id");
}

Status check_content_update(ContentUpdate update) {
  // Only decodes, and touches no database. The append functions do not call it, so a caller with
  // outside bytes runs it first.
  if (!crdt::decodeUpdate(as_update_text(update))) return fail(CoreError::rule(std::string(kUnreadableContentUpdate)));
  return {};
}

Status app_append_content_update(db::Connection& conn, std::string_view object_id, ContentUpdate update) {
  return append_content_update(conn, object_id, update, std::nullopt);
}

Status server_append_content_update(db::Connection& conn, std::string_view object_id, ContentUpdate update,
                                    const std::optional<std::string>& author) {
  return append_content_update(conn, object_id, update, author);
}

Result<std::optional<crdt::Doc>> load_content_document(db::Connection& conn, std::string_view object_id) {
  auto merged = merge_log(conn, object_id);
  if (!merged) return fail(merged.error());
  return std::move(merged->doc);
}

Result<std::optional<crdt::Doc>> server_load_content_doc(db::Connection& conn, std::string_view object_id) {
  return load_content_document(conn, object_id);
}

Result<std::int64_t> server_stamp_again_text_of_its_stamps_second(db::Connection& conn) {
  // An object stamped 100 with a row created at 100 moves to 101; rows at 99 or 101 alone change
  // nothing. EXISTS moves an object once however many rows match.
  return db::execute(conn,
                     "UPDATE objects SET updated_at = updated_at + 1 WHERE EXISTS (SELECT 1 FROM "
                     "object_content_updates u WHERE u.object_id = objects.id AND u.created_at = objects.updated_at)");
}

Status server_replace_content_updates(db::Connection& conn, std::string_view object_id, ContentUpdate merged) {
  return replace_content_updates(conn, object_id, merged);
}

}  // namespace ombrel
