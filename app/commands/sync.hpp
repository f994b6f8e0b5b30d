// The synchronisation commands: the peer revision that the page polls for a
// workspace hosted here (it grows when the embedded server applies a batch
// pushed by a guest), and the metadata sync round of a workspace held on a
// server (app/remote/sync_round.hpp).
//
// The round reaches the workspace's database through the sync database
// steps: each step holds the session lock from start to end, runs on the
// open workspace's connection when the round's workspace is the open one,
// and otherwise on a connection of its own, opened and migrated for that
// step alone.
//
// Thread safety: `peer_metadata_revision` on the main thread; the round on
// a runtime worker, taking AppDb for one short call at a time and the
// session lock per step, never across a network wait.
#pragma once

#include <cstdint>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/dispatch/dispatcher.hpp"
#include "app/remote/sync_round.hpp"
#include "app/state/app_db.hpp"
#include "app/state/workspace_session.hpp"
#include "core/appdb/app_db.hpp"
#include "runtime/task_runtime.hpp"
#include "core/appdb/secret_store.hpp"
#include "json/record.hpp"
#include "runtime/task_runtime.hpp"

namespace ombrel::app {

// 0 with no workspace open.
std::expected<std::int64_t, std::string> peer_metadata_revision_in_session(WorkspaceSession& session);
// The revision every metadata change of the open workspace bumps, made here
// or applied from a peer or a pull; 0 with no workspace open.
std::expected<std::int64_t, std::string> local_metadata_revision_in_session(WorkspaceSession& session);

// The steps of one workspace, on the session's connection or one of their own
// (`open_workspace_file`: a listed workspace's missing file is refused).
// With `wanted`, a step whose check fails (under the session lock) runs not.
remote::WorkspaceDb sync_db_steps(WorkspaceSession& session, std::shared_ptr<const ListedWorkspaces> listed,
                                  std::string workspace_id, std::string db_path, std::function<bool()> wanted = {});

// What the page is told when the server refused a new file of the
// workspace for good (too large, of a refused type, over the workspace's
// quota): the others will never see it. Once per file, as the event
// "asset-upload-refused"; `message` is the sentence to show.
inline constexpr std::string_view kAssetUploadRefusedEvent = "asset-upload-refused";
struct AssetUploadRefused {
  std::string workspace_id;
  std::string asset_id;
  std::optional<std::string> file_name;
  std::string message;
  friend bool operator==(const AssetUploadRefused&, const AssetUploadRefused&) = default;
};
constexpr auto describe(std::type_identity<AssetUploadRefused>) {
  using R = AssetUploadRefused;
  return json::record("AssetUploadRefused", json::field("workspaceId", &R::workspace_id),
                      json::field("assetId", &R::asset_id), json::field("fileName", &R::file_name),
                      json::field("message", &R::message));
}

struct SyncRoundRequest {
  std::string workspace_id;
  std::optional<std::string> username;
  std::optional<std::string> display_name;
  std::optional<std::string> email;
  bool force = false;
  // Told by the round's asset upload, which outlives the round.
  std::function<void(const AssetUploadRefused&)> upload_refused = {};
};

// One round; a workspace hosted here answers at once, without a request.
// `runtime` runs the detached asset upload that an open push gate starts
// (none without a runtime).
std::expected<remote::MetadataSyncResult, std::string> run_metadata_sync_round(
    TaskRuntime* runtime, AppDb& app_db, const SecretStore& secrets, const std::shared_ptr<WorkspaceSession>& session,
    const SyncRoundRequest& request,
    const remote::LogSink& log = remote::standard_log_sink(),
    const remote::HttpLimits& limits = remote::HttpLimits::head_then_inactivity(std::chrono::seconds(8)));

// Hands each step of a network task to the runtime behind `link`; a step
// posted once the runtime stopped is dropped.
remote::Resume resume_on(RuntimeLink link);

// The same round without a waiting thread: the workers run its steps, the
// network thread its requests, and `done` receives its result once (it is
// released uncalled when the runtime stops first).
void start_metadata_sync_round(TaskRuntime& runtime, AppDb& app_db, const SecretStore& secrets,
                               const std::shared_ptr<WorkspaceSession>& session, const SyncRoundRequest& request,
                               remote::RoundDone done, const remote::LogSink& log = remote::standard_log_sink(),
                               const remote::HttpLimits& limits = remote::HttpLimits::head_then_inactivity(std::chrono::seconds(8)));

struct RemoteCreation {
  std::string name;
  std::string server_url;
  std::string secret;
  std::string username;
  std::string display_name;
  std::string email;
};

// Creates the workspace on the server with a fresh owner token, then its
// empty local database and its app.db row. Nothing is undone on the server
// when a local step fails after it accepted.
std::expected<WorkspaceEntry, std::string> create_remote_workspace(
    const App& app, AppDb& app_db, const SecretStore& secrets, const RemoteCreation& creation,
    const remote::HttpLimits& limits = remote::HttpLimits::total_only(std::chrono::seconds(8)));

// The same creation without a waiting thread: `done` receives the entry
// once (released uncalled when the runtime stops first).
void start_create_remote_workspace(
    TaskRuntime& runtime, const App& app, const std::shared_ptr<AppDb>& app_db,
    const std::shared_ptr<SecretStore>& secrets, const RemoteCreation& creation, remote::Later<WorkspaceEntry> done,
    const remote::HttpLimits& limits = remote::HttpLimits::total_only(std::chrono::seconds(8)));

struct RemoteJoin {
  std::string name;
  std::string server_url;
  std::string workspace_id;
  std::string invite;
};

// Redeems the invitation, then makes the empty local database and the
// app.db row with the access token granted. A file the workspace left when
// it was taken out of the list is set aside first (`set_aside_left_file`).
std::expected<WorkspaceEntry, std::string> join_remote_workspace(
    const App& app, AppDb& app_db, const SecretStore& secrets, const RemoteJoin& join,
    const remote::HttpLimits& limits = remote::HttpLimits::total_only(std::chrono::seconds(8)));

void start_join_remote_workspace(
    TaskRuntime& runtime, const App& app, const std::shared_ptr<AppDb>& app_db,
    const std::shared_ptr<SecretStore>& secrets, const RemoteJoin& join, remote::Later<WorkspaceEntry> done,
    const remote::HttpLimits& limits = remote::HttpLimits::total_only(std::chrono::seconds(8)));

std::vector<CommandEntry> sync_commands();

}  // namespace ombrel::app
