#include "core/workspace_db.hpp"

#include "core/content/content_store.hpp"
#include "core/db/rows.hpp"
#include "core/content/content_summary.hpp"
#include "core/content/search.hpp"
#include "core/content/search_tokenizer.hpp"
#include "core/journal/baselines.hpp"
#include "core/model/value_conformance.hpp"

namespace ombrel {

bool is_valid_workspace_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_';
    if (!allowed) return false;
  }
  return true;
}

Result<bool> holds_workspace_schema(const std::filesystem::path& path) {
  auto conn = db::Connection::open_read_only(path);
  if (!conn) return fail(conn.error());
  // A file from elsewhere: its schema runs nothing while it is read.
  if (auto distrusted = conn->execute_batch("PRAGMA trusted_schema = OFF;"); !distrusted) return fail(distrusted.error());
  // `nodes` is the objects' table of the oldest layouts the migrations take.
  // A workspace of any version also holds the journal of the migrations it
  // went through, numbered from 1 without a gap: another program's file with
  // a table named as ours would otherwise fail half-way through a migration.
  auto found = db::read_one_row(
      *conn,
      "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name IN ('nodes', 'objects')) AND "
      "EXISTS(SELECT 1 FROM pragma_table_info('schema_migrations') WHERE name = 'version' AND type = 'INTEGER')",
      {}, db::column_boolean);
  if (!found) return fail(found.error());
  if (!*found) return false;
  return db::read_one_row(*conn,
                          "SELECT COUNT(*) > 0 AND MIN(version) = 1 AND MAX(version) = COUNT(*) AND "
                          "COUNT(*) = COUNT(DISTINCT version) AND SUM(typeof(version) <> 'integer') = 0 "
                          "FROM schema_migrations",
                          {}, db::column_boolean);
}

Result<db::Connection> open_workspace_db(const std::filesystem::path& path) {
  auto conn = db::Connection::open(path);
  if (!conn) return conn;
  // Before anything writes `search_index`: its triggers feed the full-text
  // table, which folds its words with this tokenizer.
  if (auto registered = register_search_tokenizer(*conn); !registered) return fail(registered.error());
  return conn;
}

migrations::FollowUps built_follow_ups() {
  migrations::FollowUps f;
  f.write_missing_baselines = [](db::Connection& conn) -> Status {
    auto written = write_missing_baselines(conn);
    if (!written) return fail(written.error());
    return {};
  };
  f.conform_all_values = [](db::Connection& conn, std::string_view label) -> Status {
    auto changed = conform_all_values(conn, label);
    if (!changed) return fail(changed.error());
    return {};
  };
  f.ensure_object_baseline = ensure_object_baseline;
  // Migrations index from the stored content, never keeping a whiteboard's
  // old text.
  f.index_object_search_text = [](db::Connection& conn, std::string_view object_id) {
    return index_object_search_text(conn, object_id, false);
  };
  f.index_all_whiteboards = [](db::Connection& conn) { return index_all_whiteboards(conn, false); };
  f.summarize_content = content_state_summary;
  f.copy_whiteboard_content_updates = copy_whiteboard_content_updates;
  f.load_content_doc = load_content_doc;
  f.write_object_search_entry = [](db::Connection& conn, std::string_view object_id, std::string_view name,
                                   const std::optional<db::Bytes>& content) -> Status {
    if (!content) return write_object_search_entry(conn, object_id, name, std::nullopt);
    return write_object_search_entry(conn, object_id, name, ContentUpdate(*content));
  };
  return f;
}

namespace {

// Indexes for the program's own reads, beyond the numbered schema: made at
// each opening rather than by a migration, so the file stays exactly what
// other readers of that schema expect. A property filter (a definition and a
// value) goes straight to its objects.
constexpr std::string_view kReadIndexes =
    "CREATE INDEX IF NOT EXISTS index_property_values_definition_value "
    "ON property_values (property_definition_id, value, object_id);";

}  // namespace

Status migrate_workspace_db(db::Connection& conn, const migrations::FollowUps& follow_ups) {
  if (auto migrated = migrations::run_workspace_migrations(conn, follow_ups); !migrated) return migrated;
  return conn.execute_batch(kReadIndexes);
}

}  // namespace ombrel
