// The asset store: a workspace keeps its files and images as BLOB rows of
// `assets`, so that the workspace file carries them. Content refers to an
// asset by its id; the bytes never travel inside content or snapshots.
//
// This module writes assets, reads byte ranges for streaming, builds the
// data address the page shows, and keeps the upload queue
// `pending_asset_uploads` (local to each machine: the assets this machine
// made and has not handed to the host yet). The plain reads (existence,
// content, blob information, total, queue order) are in core/query/assets.
//
// `size` is always the length of the bytes stored, never a size a caller
// announces. Each operation is one statement (or one BLOB handle) in
// whatever transaction the caller holds; storing and queueing a new asset
// are two calls, the second skipped when the first fails. Every database
// failure is the `Sqlite` variant.
//
// Thread safety: on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "core/query/assets.hpp"

namespace ombrel {

using AssetBytes = std::span<const std::uint8_t>;

// Stores the bytes under a new random id, stamped now; returns the id.
Result<std::string> insert_asset_row(db::Connection& conn, std::string_view mime_type, AssetBytes bytes);
// Stores the bytes under the given id unless it is taken; an existing row
// keeps its type, bytes and times.
Status insert_asset_if_absent(db::Connection& conn, std::string_view asset_id, std::string_view mime_type,
                              AssetBytes bytes);

// The `length` bytes at `offset` of the asset in row `rowid` (from
// `asset_blob_info`). A range that does not lie wholly within the bytes
// fails (`Sqlite`, SQLite's text), checked before any buffer is made; a
// length of 0 gives no bytes whatever the offset.
Result<db::Bytes> open_asset_blob(db::Connection& conn, std::int64_t rowid, std::uint64_t offset,
                                  std::uint64_t length);

// "data:" + the stored type + ";base64," + the bytes in padded standard
// Base64; none when no row has the id.
Result<std::optional<std::string>> asset_data_url(db::Connection& conn, std::string_view asset_id);

Status delete_asset_row(db::Connection& conn, std::string_view asset_id);

Status queue_asset_upload(db::Connection& conn, std::string_view asset_id);
Status forget_pending_asset_upload(db::Connection& conn, std::string_view asset_id);

}  // namespace ombrel
