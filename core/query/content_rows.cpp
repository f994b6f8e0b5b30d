/*
 * Runs fixed SQL statements on the caller's connection and turns their rows into plain values and
 * records, keeping no state between calls. A statement and its bound parameters go to a one-row or
 * all-rows read, whose row reader picks columns by position, so a SELECT list and its reader must
 * change together. Wrapping a one-row read in absent_when_no_row turns a missing row into an empty
 * optional. Listing the cache targets also writes, as it deletes rows before it reads. Full-text
 * hits get one more step, in which marker bytes become HTML tags.
 */
#include "core/query/content_rows.hpp"

namespace ombrel {

namespace {

// SQLite records virtual tables under type 'table' too, so a full-text table is found as well as
// an ordinary one. EXISTS yields a row either way, 0 or 1.
constexpr std::string_view kTablePresent =
    "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)";

// The scope conditions of a purge, one fixed text per scope.
constexpr std::string_view kPurgeByScope[] = {
    "SELECT o.id FROM objects o LEFT JOIN content_cache c ON c.target_id = o.id WHERE COALESCE(c.dirty, 0) = "
    "0 AND "
    "(c.target_id IS NOT NULL OR EXISTS (SELECT 1 FROM object_content_updates u WHERE u.object_id = o.id))",
    "SELECT o.id FROM objects o LEFT JOIN content_cache c ON c.target_id = o.id WHERE COALESCE(c.dirty, 0) = "
    "1 AND "
    "(c.target_id IS NOT NULL OR EXISTS (SELECT 1 FROM object_content_updates u WHERE u.object_id = o.id))",
    "SELECT o.id FROM objects o LEFT JOIN content_cache c ON c.target_id = o.id WHERE 1 = 1 AND "
    "(c.target_id IS NOT NULL OR EXISTS (SELECT 1 FROM object_content_updates u WHERE u.object_id = o.id))",
};

Result<db::Bytes> column_bytes(const db::Row& row) { return row.bytes(0); }

}  // namespace

namespace content {

// EXISTS answers with one row even for an unknown id, so the required-row read gets its row and
// the result is false.
Result<bool> content_exists(db::Connection& conn, std::string_view object_id) {
  return db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM object_content_updates WHERE object_id = ?1)",
                          {object_id}, db::column_boolean);
}

// The NULL filter keeps authorless updates away from the text reader, which has no way to express
// a missing value.
Result<std::vector<std::string>> list_content_authors(db::Connection& conn, std::string_view object_id) {
  return db::read_all_rows(conn,
                           "SELECT DISTINCT created_by FROM object_content_updates WHERE object_id = ?1 AND "
                           "created_by IS NOT NULL",
                           {object_id}, db::column_text);
}

}  // namespace content

namespace content_cache {

// Three outcomes: true when synced_at is set, false when the row exists with a NULL synced_at, and
// no value without a row. Callers must test the optional before its content, or false and absent
// merge.
Result<std::optional<bool>> cached_content_state(db::Connection& conn, std::string_view target_id) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT synced_at IS NOT NULL FROM content_cache WHERE target_id = ?1",
                       {target_id}, db::column_boolean));
}

Result<std::int64_t> count_content_updates(db::Connection& conn, std::string_view object_id) {
  return db::read_one_row(conn, "SELECT COUNT(*) FROM object_content_updates WHERE object_id = ?1",
                          {object_id}, db::column_integer);
}

Result<std::optional<std::int64_t>> object_updated_at(db::Connection& conn, std::string_view object_id) {
  return db::absent_when_no_row(db::read_one_row(conn, "SELECT updated_at FROM objects WHERE id = ?1",
                                                 {object_id}, db::column_integer));
}

// The delete must come first for the cache to match the objects that exist; the select alone would
// merely hide stale rows, since it starts from objects. Because of the delete, the connection must
// allow writes. If objects is empty, the whole cache is emptied.
Result<std::vector<ContentTarget>> list_content_cache_targets(db::Connection& conn) {
  if (auto r = db::run(conn, "DELETE FROM content_cache WHERE target_id NOT IN (SELECT id FROM objects)");
      !r) {
    // A failed delete ends the call, so no list is given over a cache that was not cleared of
    // stale rows.
    return fail(r.error());
  }
  // The column order is the contract with the ContentTarget reader. Without a cache row the two
  // stamps come back NULL, while COALESCE makes dirty 0.
  return db::read_all_rows(
      conn,
      "SELECT o.id, o.updated_at, c.synced_at, c.remote_stamp, COALESCE(c.dirty, 0) FROM objects "
      "o LEFT JOIN content_cache c ON c.target_id = o.id",
      {}, db::row_reader<ContentTarget>);
}

// The scope is used directly as an array index: 0 to 2 are the valid values, and a new scope needs
// its own entry at its number. The order of the ids is left to SQLite.
Result<std::vector<std::string>> list_purge_targets(db::Connection& conn, PurgeScope scope) {
  return db::read_all_rows(conn, kPurgeByScope[static_cast<int>(scope)], {}, db::column_text);
}

}  // namespace content_cache

namespace content_migration {

Result<std::vector<std::string>> list_objects_with_content(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT DISTINCT object_id FROM object_content_updates", {},
                           db::column_text);
}

// Ascending id gives a stable sequence, so the last element is the update with the highest id.
Result<std::vector<db::Bytes>> list_update_bytes(db::Connection& conn, std::string_view object_id) {
  return db::read_all_rows(conn,
                           "SELECT update_bytes FROM object_content_updates WHERE object_id = ?1 ORDER BY id",
                           {object_id}, column_bytes);
}

Result<std::vector<VersionRow>> list_version_rows(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id, target_id, snapshot_bytes, properties_snapshot FROM versions",
                           {}, [](const db::Row& row) -> Result<VersionRow> {
                             // Reads id and target_id together from columns 0 and 1; the remaining
                             // readers count on from 2.
                             auto ids = db::columns_text_pair(row);
                             if (!ids) return fail(ids.error());
                             auto bytes = row.bytes(2);
                             if (!bytes) return fail(bytes.error());
                             // properties_snapshot may be NULL, hence the optional read; a NULL in
                             // the blob or the ids has no such place in the record.
                             auto properties = row.optional_text(3);
                             if (!properties) return fail(properties.error());
                             return VersionRow{std::move(ids->first), std::move(ids->second),
                                               std::move(*bytes), std::move(*properties)};
                           });
}

Result<std::vector<std::pair<std::string, std::string>>> list_trash_rows(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id, snapshot FROM trash", {}, db::columns_text_pair);
}

// Left unwrapped on purpose of the contract: an empty snapshot and a missing entry stay distinct,
// the latter being an error.
Result<std::string> trash_snapshot(db::Connection& conn, std::string_view trash_id) {
  return db::read_one_row(conn, "SELECT snapshot FROM trash WHERE id = ?1", {trash_id}, db::column_text);
}

Result<std::vector<ViewRow>> list_view_rows(db::Connection& conn) {
  return db::read_all_rows(
      conn, "SELECT id, object_type_id, config FROM object_type_views", {},
      [](const db::Row& row) -> Result<ViewRow> {
        auto ids = db::columns_text_pair(row);
        if (!ids) return fail(ids.error());
        auto config = row.text(2);
        if (!config) return fail(config.error());
        return ViewRow{std::move(ids->first), std::move(ids->second), std::move(*config)};
      });
}

}  // namespace content_migration

namespace references {

// Counts reference rows, not distinct objects: two references to one object of the type add 2. The
// join finds the type through the target, so a reference whose target has no object row is not
// counted.
Result<std::int64_t> count_references_to_type(db::Connection& conn, std::string_view type_id) {
  return db::read_one_row(
      conn,
      "SELECT COUNT(*) FROM object_references r JOIN objects o ON o.id = r.target_object_id WHERE "
      "o.object_type_id = ?1",
      {type_id}, db::column_integer);
}

// The subquery leaves out updates whose object no longer exists, which list_objects_with_content
// does not do.
Result<std::vector<std::string>> list_objects_to_reindex(db::Connection& conn) {
  return db::read_all_rows(
      conn,
      "SELECT DISTINCT object_id FROM object_content_updates WHERE object_id IN (SELECT id FROM objects)", {},
      db::column_text);
}

// The join supplies the name to sort by and drops sources without an object row. LOWER makes the
// order ignore case, so 'alpha' comes before 'Beta'. There is no DISTINCT: each matching reference
// row gives an id.
Result<std::vector<std::string>> list_backlink_ids(db::Connection& conn, std::string_view target_id) {
  return db::read_all_rows(
      conn,
      "SELECT o.id FROM object_references r JOIN objects o ON o.id = r.source_object_id WHERE "
      "r.target_object_id = ?1 ORDER BY LOWER(o.name)",
      {target_id}, db::column_text);
}

// Sorting by id makes the result repeatable, so two reads can be compared directly. Targets are
// returned without checking that their objects exist.
Result<std::vector<std::string>> list_reference_targets(db::Connection& conn, std::string_view source_id) {
  return db::read_all_rows(
      conn,
      "SELECT target_object_id FROM object_references WHERE source_object_id = ?1 ORDER BY target_object_id",
      {source_id}, db::column_text);
}

}  // namespace references

namespace search {

// No value means the object has no index row; an indexed empty text comes back as an empty string.
Result<std::optional<std::string>> read_search_text(db::Connection& conn, std::string_view object_id) {
  return db::absent_when_no_row(db::read_one_row(
      conn, "SELECT indexed_text FROM search_index WHERE object_id = ?1", {object_id}, db::column_text));
}

Result<bool> full_text_table_exists(db::Connection& conn) {
  return db::read_one_row(conn, kTablePresent, {"search_fts"}, db::column_boolean);
}

// Walks the text byte by byte. Escaping the five HTML characters means that the only tags in the
// output are those made from markers. Each marker is translated on its own, so balanced tags
// depend on balanced markers in the input.
std::string snippet_to_html(std::string_view text) {
  static constexpr std::string_view kOpen = "\xEE\x80\x80";   // U+E000
  static constexpr std::string_view kClose = "\xEE\x80\x81";  // U+E001
  std::string out;
  // Room for a few escapes or tags; longer output simply grows the string.
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"':
        out += "&quot;";
        continue;
      case '&':
        out += "&amp;";
        continue;
      case '\'':
        out += "&#39;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      default:
        break;
    }
    // A marker is three bytes long, so it is matched on the remaining text and not on a single
    // char. A truncated marker at the end does not match and is copied as it is.
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(kOpen)) {
      out += "<b>";
      // Skips two bytes here, and the loop's own increment skips the third.
      i += kOpen.size() - 1;
    } else if (rest.starts_with(kClose)) {
      out += "</b>";
      i += kClose.size() - 1;
    } else {
      // Other multi-byte UTF-8 characters pass through one byte at a time, unchanged: their bytes
      // are all above the ASCII range and cannot be taken for an escaped character.
      out += c;
    }
  }
  return out;
}

// Expects the columns object id, engine snippet, indexed text. The callback must be set, and the
// view it receives must not be kept after the call.
Result<std::pair<std::string, std::string>> read_full_text_hit(const db::Row& row,
                                                               const ExcerptOf& excerpt_of) {
  auto indexed = row.text(2);
  if (!indexed) return fail(indexed.error());
  // An excerpt from the callback is used as it stands, without escaping, so it must already be
  // HTML. An empty string counts as an excerpt; only an empty optional leads to the engine's
  // snippet.
  std::optional<std::string> excerpt = excerpt_of(*indexed);
  if (!excerpt) {
    auto snippet = row.text(1);
    if (!snippet) return fail(snippet.error());
    excerpt = snippet_to_html(*snippet);
  }
  auto id = row.text(0);
  if (!id) return fail(id.error());
  return std::pair{std::move(*id), std::move(*excerpt)};
}

}  // namespace search

namespace assets {

namespace {
Result<AssetContent> read_content(const db::Row& row) {
  auto mime = row.text(0);
  if (!mime) return fail(mime.error());
  auto bytes = row.bytes(1);
  if (!bytes) return fail(bytes.error());
  return AssetContent{std::move(*mime), std::move(*bytes)};
}
}  // namespace

Result<bool> asset_exists(db::Connection& conn, std::string_view asset_id) {
  return db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM assets WHERE id = ?1)", {asset_id},
                          db::column_boolean);
}

Result<std::optional<AssetContent>> read_asset(db::Connection& conn, std::string_view asset_id) {
  return db::absent_when_no_row(db::read_one_row(
      conn, "SELECT mime_type, asset_bytes FROM assets WHERE id = ?1", {asset_id}, read_content));
}

// Lets SQLite measure the blob, so the bytes are not copied into the record. The rowid is what
// SQLite's incremental blob interface needs to open it.
Result<std::optional<AssetBlobInfo>> asset_blob_info(db::Connection& conn, std::string_view asset_id) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT rowid, mime_type, length(asset_bytes) FROM assets WHERE id = ?1",
                       {asset_id}, [](const db::Row& row) -> Result<AssetBlobInfo> {
                         auto rowid = row.integer(0);
                         if (!rowid) return fail(rowid.error());
                         auto mime = row.text(1);
                         if (!mime) return fail(mime.error());
                         auto length = row.integer(2);
                         if (!length) return fail(length.error());
                         return AssetBlobInfo{*rowid, std::move(*mime), *length};
                       }));
}

// Sums the size column, not the measured blobs. SUM over no rows is NULL, which COALESCE turns
// into 0.
Result<std::int64_t> total_asset_bytes(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT COALESCE(SUM(size), 0) FROM assets", {}, db::column_integer);
}

// An upload whose asset is gone has a NULL size after the LEFT JOIN, and SQLite sorts NULL before
// numbers. Sizes 500, missing and 20 thus come out as missing, 20, 500.
Result<std::vector<std::string>> list_pending_asset_uploads(db::Connection& conn) {
  return db::read_all_rows(
      conn,
      "SELECT upload.asset_id FROM pending_asset_uploads AS upload LEFT JOIN assets ON assets.id "
      "= upload.asset_id ORDER BY assets.size",
      {}, db::column_text);
}

}  // namespace assets

namespace asset_gc {

// Unix time in whole seconds, from SQLite's clock. strftime returns text, so the CAST is needed to
// give the reader an integer.
Result<std::int64_t> sqlite_now(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT CAST(strftime('%s','now') AS INTEGER)", {}, db::column_integer);
}

// The time lives in a single row with id 0; until that row exists there is no value.
Result<std::optional<std::int64_t>> last_run_at(db::Connection& conn) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT last_run_at FROM asset_gc_meta WHERE id = 0", {}, db::column_integer));
}

Result<std::vector<std::string>> list_asset_ids(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id FROM assets", {}, db::column_text);
}

}  // namespace asset_gc

}  // namespace ombrel
