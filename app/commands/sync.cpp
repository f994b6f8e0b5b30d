#include "app/commands/sync.hpp"

#include "app/commands/members.hpp"
#include "app/remote/asset_upload.hpp"
#include "core/appdb/app_db.hpp"
#include "core/content/asset_gc.hpp"
#include "core/model/settings.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::app {

namespace {

constexpr std::int64_t kAssetGcIntervalSeconds = 86400;

bool has_non_blank(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
}

std::expected<WorkspaceEntry, std::string> find_workspace_row(AppDb& app_db, const SecretStore& secrets,
                                                              const std::string& workspace_id) {
  auto lock = lock_state(app_db.mutex);
  if (!lock) return std::unexpected(lock.error());
  auto rows = list_workspaces(app_db.conn, secrets);
  if (!rows) return std::unexpected(rows.error().display());
  for (auto& row : *rows)
    if (row.id == workspace_id) return std::move(row);
  return std::unexpected("workspace inconnu dans app.db : " + workspace_id);
}

std::expected<std::string, std::string> local_profile_id(AppDb& app_db) {
  auto lock = lock_state(app_db.mutex);
  if (!lock) return std::unexpected(lock.error());
  auto profile = get_or_create_user_profile(app_db.conn);
  if (!profile) return std::unexpected(profile.error().display());
  return std::move(profile->id);
}

}  // namespace

remote::WorkspaceDb sync_db_steps(WorkspaceSession& session, std::string workspace_id, std::string db_path) {
  return [&session, workspace_id = std::move(workspace_id),
          db_path = std::move(db_path)](const remote::DbStep& step) -> std::expected<void, std::string> {
    auto lock = lock_state(session.mutex);
    if (!lock) return std::unexpected(lock.error());
    if (session.open && session.open->workspace_id == workspace_id) return step(session.open->conn);
    auto conn = open_workspace_db(db_path);
    if (!conn) return std::unexpected(conn.error().display());
    if (auto migrated = migrate_workspace_db(*conn); !migrated) return std::unexpected(migrated.error().display());
    return step(*conn);
  };
}

std::expected<remote::MetadataSyncResult, std::string> run_metadata_sync_round(
    TaskRuntime* runtime, AppDb& app_db, const SecretStore& secrets, const std::shared_ptr<WorkspaceSession>& session,
    const SyncRoundRequest& request, const remote::LogSink& log, const remote::HttpLimits& limits) {
  auto row = find_workspace_row(app_db, secrets, request.workspace_id);
  if (!row) return std::unexpected(row.error());
  if (!row->server_url) return remote::MetadataSyncResult{};
  auto uid = local_profile_id(app_db);
  if (!uid) return std::unexpected(uid.error());

  remote::SyncRoundInput in;
  in.workspace_id = request.workspace_id;
  in.server_url = *row->server_url;
  in.auth_token = row->auth_token;
  in.profile_id = *uid;
  in.force = request.force;
  in.limits = limits;
  if (request.username && request.display_name) {
    remote::MemberIdentity me;
    me.username = derive_member_username(*request.username, *request.display_name);
    me.display_name = has_non_blank(*request.display_name) ? *request.display_name : me.username;
    me.email = request.email.value_or("");
    me.profile_id = *uid;
    in.member = std::move(me);
  }
  auto steps = sync_db_steps(*session, request.workspace_id, row->db_path);
  if (runtime) {
    in.start_asset_upload = [runtime, session, ws = request.workspace_id, db_path = row->db_path,
                             token = row->auth_token, log](const std::string& base) {
      auto marker = remote::begin_asset_upload(ws);
      if (!marker) return;
      // The task owns the session handle and its marker: it outlives the round.
      auto held = std::make_shared<remote::AssetUploadMarker>(std::move(*marker));
      runtime->spawn([session, held, ws, db_path, token, base, log] {
        remote::AssetUploadInput upload;
        upload.base = base;
        upload.workspace_id = ws;
        upload.token = token;
        remote::upload_pending_assets(std::move(*held), upload, sync_db_steps(*session, ws, db_path), log);
      });
    };
  }
  // The collection keeps the assets still queued for upload: on a guest
  // they are the only copy until the upload ran.
  in.collect_assets = [&steps] {
    (void)steps([](db::Connection& conn) -> std::expected<void, std::string> {
      auto days = read_asset_gc_grace_days(conn);
      if (!days) return std::unexpected(days.error().display());
      auto run = run_asset_gc_if_due(conn, *days, kAssetGcIntervalSeconds, QueuedUploads::Kept);
      if (!run) return std::unexpected(run.error().display());
      return {};
    });
  };
  return remote::run_metadata_sync_round(in, steps, log);
}

std::expected<std::int64_t, std::string> peer_metadata_revision_in_session(WorkspaceSession& session) {
  auto lock = lock_state(session.mutex);
  if (!lock) return std::unexpected(lock.error());
  if (!session.open) return 0;
  auto revision = read_peer_revision(session.open->conn);
  if (!revision) return std::unexpected(revision.error().display());
  return *revision;
}

std::vector<CommandEntry> sync_commands() {
  return {
      command("peer_metadata_revision", Execution::Sync,
              [](const std::shared_ptr<WorkspaceSession>& session) { return peer_metadata_revision_in_session(*session); },
              arg::State<WorkspaceSession>{"nodesState"}),
      command("sync_workspace_metadata", Execution::Async,
              [](const std::string& workspace_id, const std::optional<std::string>& username,
                 const std::optional<std::string>& display_name, const std::optional<std::string>& email,
                 const std::optional<bool>& force, const std::shared_ptr<WorkspaceSession>& session,
                 const std::shared_ptr<AppDb>& app_db, const std::shared_ptr<SecretStore>& secrets, App& app) {
                SyncRoundRequest request{workspace_id, username, display_name, email, force.value_or(false)};
                return run_metadata_sync_round(app.runtime, *app_db, *secrets, session, request);
              },
              arg::Json<std::string>{"workspaceId"}, arg::Json<std::optional<std::string>>{"username"},
              arg::Json<std::optional<std::string>>{"displayName"}, arg::Json<std::optional<std::string>>{"email"},
              arg::Json<std::optional<bool>>{"force"}, arg::State<WorkspaceSession>{"nodesState"},
              arg::State<AppDb>{"appState"}, arg::State<SecretStore>{"secrets"}, arg::AppHandle{}),
  };
}

}  // namespace ombrel::app
