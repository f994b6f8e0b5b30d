// The reads of content, the guest's content cache, content passes,
// references, the search index and assets: each statement with its
// parameters, row reader and missing-row policy. Distinct ids, sums and
// existence tests are computed by SQLite; asset bytes are read whole only
// where the content is wanted.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/db.hpp"
#include "core/base/error.hpp"
#include "core/query/record_rows.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

namespace content {
Result<bool> content_exists(db::Connection& conn, std::string_view object_id);
// Each author once; updates without an author are left out.
Result<std::vector<std::string>> list_content_authors(db::Connection& conn, std::string_view object_id);
}  // namespace content

namespace content_cache {
// Whether the target was downloaded at least once; none without a cache row.
Result<std::optional<bool>> cached_content_state(db::Connection& conn, std::string_view target_id);
Result<std::int64_t> count_content_updates(db::Connection& conn, std::string_view object_id);
Result<std::optional<std::int64_t>> object_updated_at(db::Connection& conn, std::string_view object_id);
// Every existing object, with or without a cache row (none: not dirty);
// cache rows of vanished objects are deleted first.
Result<std::vector<ContentTarget>> list_content_cache_targets(db::Connection& conn);
enum class PurgeScope { Clean = 0, Dirty = 1, Every = 2 };
// The objects of the scope that have a cache row or stored content.
Result<std::vector<std::string>> list_purge_targets(db::Connection& conn, PurgeScope scope);
}  // namespace content_cache

namespace content_migration {
struct VersionRow {
  std::string id;
  std::string target_id;
  db::Bytes snapshot_bytes;
  std::optional<std::string> properties_snapshot;
};
struct ViewRow {
  std::string id;
  std::string object_type_id;
  std::string config;
};
Result<std::vector<std::string>> list_objects_with_content(db::Connection& conn);
// One object's stored updates, in ascending id order.
Result<std::vector<db::Bytes>> list_update_bytes(db::Connection& conn, std::string_view object_id);
Result<std::vector<VersionRow>> list_version_rows(db::Connection& conn);
// (id, snapshot) of every trash row.
Result<std::vector<std::pair<std::string, std::string>>> list_trash_rows(db::Connection& conn);
// Required: a trash entry deleted since fails with "Query returned no rows".
Result<std::string> trash_snapshot(db::Connection& conn, std::string_view trash_id);
Result<std::vector<ViewRow>> list_view_rows(db::Connection& conn);
}  // namespace content_migration

namespace references {
Result<std::int64_t> count_references_to_type(db::Connection& conn, std::string_view type_id);
// Objects with stored content that still exist, each once.
Result<std::vector<std::string>> list_objects_to_reindex(db::Connection& conn);
// The referencing objects, by name.
Result<std::vector<std::string>> list_backlink_ids(db::Connection& conn, std::string_view target_id);
Result<std::vector<std::string>> list_reference_targets(db::Connection& conn, std::string_view source_id);
}  // namespace references

namespace search {
Result<std::optional<std::string>> read_search_text(db::Connection& conn, std::string_view object_id);
Result<bool> full_text_table_exists(db::Connection& conn);
// Quotation mark, ampersand, apostrophe, < and > escaped; U+E000 and U+E001
// (the engine's match markers) become <b> and </b>.
std::string snippet_to_html(std::string_view text);
// A full-text hit (object id, HTML excerpt) from a row (object id, engine
// snippet, indexed text): the search module's own excerpt of the indexed
// text when it has one, else the engine's snippet as HTML.
using ExcerptOf = std::function<std::optional<std::string>(std::string_view indexed_text)>;
Result<std::pair<std::string, std::string>> read_full_text_hit(const db::Row& row,
                                                               const ExcerptOf& excerpt_of);
}  // namespace search

namespace assets {
struct AssetContent {
  std::string mime_type;
  db::Bytes bytes;
};
struct AssetBlobInfo {
  std::int64_t rowid = 0;
  std::string mime_type;
  std::int64_t length = 0;
};
Result<bool> asset_exists(db::Connection& conn, std::string_view asset_id);
Result<std::optional<AssetContent>> read_asset(db::Connection& conn, std::string_view asset_id);
// Type and length without the bytes, for streaming the row's blob.
Result<std::optional<AssetBlobInfo>> asset_blob_info(db::Connection& conn, std::string_view asset_id);
Result<std::int64_t> total_asset_bytes(db::Connection& conn);
// Uploads whose asset row is gone first, then the smallest first.
Result<std::vector<std::string>> list_pending_asset_uploads(db::Connection& conn);
}  // namespace assets

namespace asset_gc {
Result<std::int64_t> sqlite_now(db::Connection& conn);
// None: the collection has never run.
Result<std::optional<std::int64_t>> last_run_at(db::Connection& conn);
Result<std::vector<std::string>> list_asset_ids(db::Connection& conn);
}  // namespace asset_gc

}  // namespace ombrel
