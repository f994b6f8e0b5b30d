/*
 * Answers questions about stored assets without changing them. A caller can test for an id, load
 * the whole content, or fetch only the type, length and rowid needed to stream the blob.
 */
#include "core/query/assets.hpp"

#include "core/db/columns.hpp"

namespace ombrel {

// EXISTS yields a row even for an unknown id, so the answer is false rather than a missing-row
// failure.
Result<bool> asset_exists(db::Connection& conn, std::string_view asset_id) {
  return db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM assets WHERE id = ?1)", {asset_id},
                          db::column_boolean);
}

Result<std::optional<AssetContent>> read_asset(db::Connection& conn, std::string_view asset_id) {
  return db::find_record<AssetContent>(conn, "SELECT mime_type, asset_bytes FROM assets WHERE id = ?1",
                                       {asset_id});
}

Result<std::optional<AssetBlobInfo>> asset_blob_info(db::Connection& conn, std::string_view asset_id) {
  return db::find_record<AssetBlobInfo>(
      conn, "SELECT rowid, mime_type, length(asset_bytes) FROM assets WHERE id = ?1", {asset_id});
}

Result<std::uint64_t> total_asset_bytes(db::Connection& conn) {
  // SUM over an empty table is NULL; COALESCE makes it 0.
  auto sum = db::read_one_row(conn, "SELECT COALESCE(SUM(size), 0) FROM assets", {}, db::column_integer);
  if (!sum) return fail(sum.error());
  // Without the clamp, a sum of -1 would wrap to 18446744073709551615.
  return *sum < 0 ? 0 : static_cast<std::uint64_t>(*sum);
}

// The LEFT JOIN leaves the size NULL for an upload without an asset, and SQLite sorts NULL first
// in ascending order.
Result<std::vector<std::string>> list_pending_asset_uploads(db::Connection& conn) {
  return db::read_all_rows(
      conn,
      "SELECT upload.asset_id FROM pending_asset_uploads AS upload LEFT JOIN assets ON assets.id "
      "= upload.asset_id ORDER BY assets.size",
      {}, db::column_text);
}

}  // namespace ombrel
