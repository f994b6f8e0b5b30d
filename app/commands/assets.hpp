// Stored assets: the request handling behind the `ombrel-asset` scheme and
// the commands that store, check, read and delete assets.
//
// Every asset operation names its workspace and reaches its database through
// `with_workspace_db`: the open workspace's connection when it is that one,
// otherwise the workspace's own file opened, migrated, used and closed for
// that one call, all under the session lock. A well-formed workspace id
// without a file answers the scheme with 404 and creates nothing; the
// commands may create it (the asset belongs there).
//
// The scheme: path "/<workspace>/<asset>" (leading slashes optional, the
// separator also "%2F"/"%2f", the asset id may hold "/"), answers 200 (whole
// asset), 206 (one range, at most 4 MiB, read from the BLOB by offset), 416
// or 404; every answer carries `access-control-allow-origin: *` (the page
// reads assets across origins); markup and text types are sandboxed, and
// nothing is sniffed. A stored type that cannot be a header value, or a row
// gone between the two reads, answers 404.
//
// Storing: `validate_upload_mime` settles the stored type from the content
// (a refusal stores nothing), then the row and its pending-upload entry (two
// statements). Assets fetched from a server go through the same check, so a
// server cannot plant markup under an image type.
//
// No asset command reports a metadata operation.
//
// Thread safety: the scheme runs on the blocking pool, the synchronous
// commands on the main thread, the others in their tasks (the two that may
// fetch go on in a later task once the server answered); the session lock
// serialises every database part.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/platform/asset_scheme.hpp"
#include "app/state/app_handle.hpp"
#include "json/record.hpp"

namespace ombrel::app {

inline constexpr std::uint64_t kAssetRangeLimit = 4'194'304;

struct InsertedAsset {
  std::string asset_id;
  std::string file_name;
  friend bool operator==(const InsertedAsset&, const InsertedAsset&) = default;
};
constexpr auto describe(std::type_identity<InsertedAsset>) {
  return json::record("InsertedAsset", json::field("asset_id", &InsertedAsset::asset_id),
                      json::field("file_name", &InsertedAsset::file_name));
}

using WorkspaceDbStep = std::function<TextResult<void>(db::Connection&)>;

// Runs `step` on the named workspace's database under the session lock; the
// step leaves its result in what it captured. Without `create_missing` a
// workspace that has no file yet is refused and no file is made.
TextResult<void> with_workspace_db(const App& app, WorkspaceSession& ws, std::string_view workspace_id,
                                   const WorkspaceDbStep& step, bool create_missing = true);

platform::AssetResponse asset_status_response();
// The answer from one connection; an error text for a failed read.
TextResult<platform::AssetResponse> serve_asset_response(db::Connection& conn, std::string_view asset_id,
                                                         const std::optional<std::string>& range);
// Never fails: every failure is the 404 answer.
platform::AssetResponse serve_asset_request(const App& app, WorkspaceSession& ws, std::string_view path,
                                            const std::optional<std::string>& range);
// Hands each request to the blocking pool and answers from there.
platform::AssetHandler make_asset_handler(App& app);

// A header of a raw request: missing, unreadable (a byte other than tab or
// visible ASCII) and empty after trimming are refused, in that order.
TextResult<std::string> read_required_header(const RawRequest& request, std::string_view name);

std::string mime_type_for_extension(const std::filesystem::path& path);

TextResult<std::string> store_asset_bytes(db::Connection& conn, std::string_view declared_type,
                                          std::span<const std::uint8_t> bytes);
TextResult<void> delete_asset_in_workspace_db(const App& app, WorkspaceSession& ws,
                                              const std::string& workspace_id, const std::string& asset_id);
TextResult<std::string> insert_asset_from_bytes_in_workspace_db(const App& app, WorkspaceSession& ws,
                                                                const std::string& workspace_id,
                                                                const std::vector<std::uint8_t>& bytes,
                                                                const std::string& declared_type);
TextResult<std::string> insert_asset_raw_request(const App& app, WorkspaceSession& ws,
                                                 const RawRequest& request);
TextResult<std::optional<InsertedAsset>> pick_and_insert_asset_dialog(App& app, platform::MainWindow* window,
                                                                      WorkspaceSession& ws,
                                                                      const std::string& workspace_id,
                                                                      const std::string& kind);
TextResult<bool> ensure_asset_cached_check(const App& app, WorkspaceSession& ws,
                                           const std::string& workspace_id, const std::string& asset_id);
// Stores what a server delivered, checked like any upload; an existing row
// stays. False (nothing stored) when the check refuses the bytes.
TextResult<bool> ensure_asset_cached_store(const App& app, WorkspaceSession& ws,
                                           const std::string& workspace_id, const std::string& asset_id,
                                           std::string_view type, std::span<const std::uint8_t> bytes);
TextResult<std::optional<std::string>> get_asset_data_url_in_workspace_db(const App& app,
                                                                          WorkspaceSession& ws,
                                                                          const std::string& workspace_id,
                                                                          const std::string& asset_id);

// The server fetch that fills a missing asset: (app, workspace, asset,
// done) starts it and hands `done` whether the asset is stored now, once,
// from any thread; no thread waits on the server meanwhile. Until the sync
// client installs one, a missing asset cannot be fetched and the answer is
// false.
using AssetFetched = std::function<void(TextResult<bool>)>;
using RemoteAssetFetch = std::function<void(App&, const std::string&, const std::string&, AssetFetched)>;
RemoteAssetFetch set_remote_asset_fetch(RemoteAssetFetch fetch);

std::vector<CommandEntry> asset_commands();

}  // namespace ombrel::app
