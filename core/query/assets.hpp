// The reads of assets: existence, content, blob information for streaming,
// total size and pending uploads. Asset bytes are read whole only where the
// content is wanted.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "json/record.hpp"

namespace ombrel {

struct AssetContent {
  std::string mime_type;
  db::Bytes bytes;
};
constexpr auto describe(std::type_identity<AssetContent>) {
  using A = AssetContent;
  return json::record("AssetContent", json::field("mime_type", &A::mime_type),
                      json::field("bytes", &A::bytes));
}
struct AssetBlobInfo {
  std::int64_t rowid = 0;
  std::string mime_type;
  std::int64_t length = 0;
};
constexpr auto describe(std::type_identity<AssetBlobInfo>) {
  using A = AssetBlobInfo;
  return json::record("AssetBlobInfo", json::field("rowid", &A::rowid),
                      json::field("mime_type", &A::mime_type), json::field("length", &A::length));
}
Result<bool> asset_exists(db::Connection& conn, std::string_view asset_id);
Result<std::optional<AssetContent>> read_asset(db::Connection& conn, std::string_view asset_id);
// Type and length without the bytes, for streaming the row's blob.
Result<std::optional<AssetBlobInfo>> asset_blob_info(db::Connection& conn, std::string_view asset_id);
// The bytes of every asset; a negative sum (rows not written here) gives 0.
Result<std::uint64_t> total_asset_bytes(db::Connection& conn);
// Uploads whose asset row is gone first, then the smallest first.
Result<std::vector<std::string>> list_pending_asset_uploads(db::Connection& conn);

}  // namespace ombrel
