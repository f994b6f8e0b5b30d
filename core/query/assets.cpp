#include "core/query/assets.hpp"

#include "core/db/rows.hpp"
namespace ombrel {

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

Result<std::int64_t> total_asset_bytes(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT COALESCE(SUM(size), 0) FROM assets", {}, db::column_integer);
}

Result<std::vector<std::string>> list_pending_asset_uploads(db::Connection& conn) {
  return db::read_all_rows(
      conn,
      "SELECT upload.asset_id FROM pending_asset_uploads AS upload LEFT JOIN assets ON assets.id "
      "= upload.asset_id ORDER BY assets.size",
      {}, db::column_text);
}

}  // namespace ombrel
