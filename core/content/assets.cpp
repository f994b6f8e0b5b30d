/*
 * Writes and removes asset rows and upload queue entries, each with one statement, and builds data
 * addresses from read_asset. Both inserts go through one helper, so their SQL texts must keep the
 * same four parameters in the same order. No function opens a transaction: a caller that needs a
 * row and its queue entry to stand or fall together holds one around both calls.
 */
#include "core/content/assets.hpp"

#include "core/base/base64.hpp"
#include "core/base/uuid.hpp"
#include "core/db/blob_reader.hpp"

namespace ombrel {

namespace {

// Both inserts store the byte length as size and the database clock as
// both times.
constexpr std::string_view kInsertRow =
    "INSERT INTO assets (id, mime_type, size, asset_bytes, created_at, last_used_at) VALUES (?1, ?2, ?3, ?4, "
    "strftime('%s', 'now'), strftime('%s', 'now'))";
// OR IGNORE makes a taken id a success that changes no row, so the returned Status does not tell
// whether these bytes were stored.
constexpr std::string_view kInsertIfAbsent =
    "INSERT OR IGNORE INTO assets (id, mime_type, size, asset_bytes, created_at, last_used_at) VALUES (?1, "
    "?2, "
    "?3, ?4, strftime('%s', 'now'), strftime('%s', 'now'))";

Status insert(db::Connection& conn, std::string_view sql, std::string_view asset_id,
              std::string_view mime_type, AssetBytes bytes) {
  // SQLite binds a null data pointer as NULL, and an empty span may have one; nonnull_blob keeps
  // an empty file a blob of zero bytes.
  return db::run(conn, sql,
                 {asset_id, mime_type, static_cast<std::int64_t>(bytes.size()), db::nonnull_blob(bytes)});
}

}  // namespace

Result<std::string> insert_asset_row(db::Connection& conn, std::string_view mime_type, AssetBytes bytes) {
  std::string id = new_uuid_v4();
  if (auto r = insert(conn, kInsertRow, id, mime_type, bytes); !r) return fail(r.error());
  return id;
}

Status insert_asset_if_absent(db::Connection& conn, std::string_view asset_id, std::string_view mime_type,
                              AssetBytes bytes) {
  return insert(conn, kInsertIfAbsent, asset_id, mime_type, bytes);
}

Result<db::Bytes> open_asset_blob(db::Connection& conn, std::int64_t rowid, std::uint64_t offset,
                                  std::uint64_t length) {
  return db::read_blob_range(conn, "assets", "asset_bytes", rowid, offset, length);
}

Result<std::optional<std::string>> asset_data_url(db::Connection& conn, std::string_view asset_id) {
  auto asset = read_asset(conn, asset_id);
  if (!asset) return fail(asset.error());
  if (!*asset) return std::optional<std::string>();
  std::string url = "data:";
  url += (*asset)->mime_type;
  url += ";base64,";
  url += encode_base64((*asset)->bytes);
  return std::optional<std::string>(std::move(url));
}

// An entry in pending_asset_uploads outlives the row and goes only through
// forget_pending_asset_upload.
Status delete_asset_row(db::Connection& conn, std::string_view asset_id) {
  return db::run(conn, "DELETE FROM assets WHERE id = ?1", {asset_id});
}

Status queue_asset_upload(db::Connection& conn, std::string_view asset_id) {
  // Queueing an id twice leaves one entry and succeeds.
  return db::run(conn, "INSERT OR IGNORE INTO pending_asset_uploads (asset_id) VALUES (?1)", {asset_id});
}

Status forget_pending_asset_upload(db::Connection& conn, std::string_view asset_id) {
  return db::run(conn, "DELETE FROM pending_asset_uploads WHERE asset_id = ?1", {asset_id});
}

}  // namespace ombrel
