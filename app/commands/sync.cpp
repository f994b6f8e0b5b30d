#include "app/commands/sync.hpp"

#include "app/commands/members.hpp"
#include "app/commands/workspaces.hpp"
#include "app/remote/asset_upload.hpp"
#include "app/remote/remote_workspaces.hpp"
#include "core/base/text.hpp"
#include "core/base/uuid.hpp"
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

remote::WorkspaceDb sync_db_steps(WorkspaceSession& session, std::string workspace_id, std::string db_path,
                                  std::function<bool()> wanted) {
  return [&session, workspace_id = std::move(workspace_id), db_path = std::move(db_path),
          wanted = std::move(wanted)](const remote::DbStep& step) -> std::expected<void, std::string> {
    auto lock = lock_state(session.mutex);
    if (!lock) return std::unexpected(lock.error());
    // Checked under the session lock, which forgetting the workspace takes
    // before it deletes the file: a step never opens (and so recreates) the
    // file of a workspace that is gone.
    if (wanted && !wanted()) return std::unexpected("workspace retiré de Ombrel : " + workspace_id);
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
  // Forgotten while the round waits on the server: its later steps write nothing.
  const std::uint64_t forgotten = remote::workspace_forget_count(request.workspace_id);
  auto still_known = [ws = request.workspace_id, forgotten] { return remote::workspace_forget_count(ws) == forgotten; };
  auto steps = sync_db_steps(*session, request.workspace_id, row->db_path, still_known);
  if (runtime) {
    in.start_asset_upload = [runtime, session, ws = request.workspace_id, db_path = row->db_path,
                             token = row->auth_token, log, still_known](const std::string& base) {
      auto marker = remote::begin_asset_upload(ws);
      if (!marker) return;
      // The task owns the session handle and its marker: it outlives the round.
      auto held = std::make_shared<remote::AssetUploadMarker>(std::move(*marker));
      runtime->spawn([session, held, ws, db_path, token, base, log, still_known] {
        remote::AssetUploadInput upload;
        upload.base = base;
        upload.workspace_id = ws;
        upload.token = token;
        auto steps = sync_db_steps(*session, ws, db_path,
                                   [current = held->current_check(), still_known] { return current() && still_known(); });
        remote::upload_pending_assets(std::move(*held), upload, steps, log);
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

std::expected<WorkspaceEntry, std::string> create_remote_workspace(const App& app, AppDb& app_db,
                                                                   const SecretStore& secrets,
                                                                   const RemoteCreation& creation,
                                                                   const remote::HttpLimits& limits) {
  const std::string name(trim_unicode_space(creation.name));
  if (name.empty()) return std::unexpected(std::string("Le nom du workspace est requis."));
  std::string address(trim_unicode_space(creation.server_url));
  while (!address.empty() && address.back() == '/') address.pop_back();
  if (address.empty()) return std::unexpected(std::string("L'URL ou l'IP du serveur est requise."));
  const std::string server_url = remote::websocket_form_of_address(address);

  auto uid = local_profile_id(app_db);
  if (!uid) return std::unexpected(uid.error());
  CreateWorkspaceRequest body;
  body.owner.id = *uid;
  body.owner.username = derive_member_username(creation.username, creation.display_name);
  const std::string display(trim_unicode_space(creation.display_name));
  body.owner.display_name = display.empty() ? body.owner.username : display;
  body.owner.email = std::string(trim_unicode_space(creation.email));
  body.owner.color = std::string(kOwnerColor);

  const std::string workspace_id = new_uuid_v4();
  // From the system's random source; kept only in the protected app.db row.
  body.token = generate_secret_token();
  {
    auto lock = lock_state(app_db.mutex);
    if (!lock) return std::unexpected(lock.error());
    auto rows = list_workspaces(app_db.conn, secrets);
    if (!rows) return std::unexpected(rows.error().display());
    for (const auto& row : *rows)
      if (row.id == workspace_id) return std::unexpected(std::string("Collision d'identifiant — réessaie."));
  }

  auto client = remote::HttpClient::build(limits);
  if (!client) return std::unexpected(client.error());
  const std::string secret(trim_unicode_space(creation.secret));
  if (auto sent = remote::send_create_request(*client, server_url, workspace_id, secret, body); !sent)
    return std::unexpected(sent.error());

  auto path = workspace_db_path(app, workspace_id);
  if (!path) return std::unexpected(path.error());
  {
    auto conn = open_workspace_db(*path);
    if (!conn) return std::unexpected(conn.error().display());
    if (auto migrated = migrate_workspace_db(*conn); !migrated) return std::unexpected(migrated.error().display());
  }
  WorkspaceEntry entry;
  entry.id = workspace_id;
  entry.name = name;
  entry.db_path = workspace_path_text(*path);
  entry.server_url = server_url;
  entry.auth_token = std::move(body.token);
  {
    auto lock = lock_state(app_db.mutex);
    if (!lock) return std::unexpected(lock.error());
    if (auto inserted = insert_workspace(app_db.conn, secrets, entry); !inserted)
      return std::unexpected(inserted.error().display());
  }
  return entry;
}

std::expected<WorkspaceEntry, std::string> join_remote_workspace(const App& app, AppDb& app_db,
                                                                 const SecretStore& secrets, const RemoteJoin& join,
                                                                 const remote::HttpLimits& limits) {
  std::string server_url(trim_unicode_space(join.server_url));
  while (!server_url.empty() && server_url.back() == '/') server_url.pop_back();
  if (!(server_url.starts_with("ws://") || server_url.starts_with("wss://")))
    return std::unexpected(std::string("L'URL du serveur doit commencer par ws:// ou wss://"));
  const std::string workspace_id(trim_unicode_space(join.workspace_id));
  if (!remote::is_joinable_workspace_id(workspace_id))
    return std::unexpected(std::string("Le workspace ID doit être un UUID"));
  const std::string invite(trim_unicode_space(join.invite));
  if (invite.empty()) return std::unexpected(std::string("Le lien ne contient pas d'invitation."));
  {
    auto lock = lock_state(app_db.mutex);
    if (!lock) return std::unexpected(lock.error());
    auto rows = list_workspaces(app_db.conn, secrets);
    if (!rows) return std::unexpected(rows.error().display());
    for (const auto& row : *rows)
      if (row.id == workspace_id)
        return std::unexpected("Le workspace " + workspace_id +
                               " existe déjà sur cette machine — impossible de le rejoindre comme workspace distant.");
  }
  JoinRequest body;
  {
    auto lock = lock_state(app_db.mutex);
    if (!lock) return std::unexpected(lock.error());
    auto profile = get_or_create_user_profile(app_db.conn);
    if (!profile) return std::unexpected(profile.error().display());
    body.profile_id = profile->id;
    body.display_name = profile->name;
  }
  body.secret = invite;
  auto client = remote::HttpClient::build(limits);
  if (!client) return std::unexpected(client.error());
  auto token = remote::send_join_request(*client, server_url, workspace_id, body);
  if (!token) return std::unexpected(token.error());

  auto path = workspace_db_path(app, workspace_id);
  if (!path) return std::unexpected(path.error());
  {
    auto conn = open_workspace_db(*path);
    if (!conn) return std::unexpected(conn.error().display());
    if (auto migrated = migrate_workspace_db(*conn); !migrated) return std::unexpected(migrated.error().display());
  }
  WorkspaceEntry entry;
  entry.id = workspace_id;
  entry.name = join.name;
  entry.db_path = workspace_path_text(*path);
  entry.server_url = server_url;
  entry.auth_token = std::move(*token);
  {
    auto lock = lock_state(app_db.mutex);
    if (!lock) return std::unexpected(lock.error());
    if (auto inserted = insert_workspace(app_db.conn, secrets, entry); !inserted)
      return std::unexpected(inserted.error().display());
  }
  return entry;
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
      command("create_remote_workspace", Execution::Async,
              [](App& app, const std::shared_ptr<AppDb>& app_db, const std::shared_ptr<SecretStore>& secrets,
                 const std::string& name, const std::string& server_url, const std::string& secret,
                 const std::string& username, const std::string& display_name, const std::string& email) {
                return create_remote_workspace(app, *app_db, *secrets,
                                               RemoteCreation{name, server_url, secret, username, display_name, email});
              },
              arg::AppHandle{}, arg::State<AppDb>{"state"}, arg::State<SecretStore>{"secrets"},
              arg::Json<std::string>{"name"}, arg::Json<std::string>{"serverUrl"}, arg::Json<std::string>{"secret"},
              arg::Json<std::string>{"username"}, arg::Json<std::string>{"displayName"},
              arg::Json<std::string>{"email"}),
      command("join_remote_workspace", Execution::Async,
              [](App& app, const std::shared_ptr<AppDb>& app_db, const std::shared_ptr<SecretStore>& secrets,
                 const std::string& name, const std::string& server_url, const std::string& workspace_id,
                 const std::string& invite) {
                return join_remote_workspace(app, *app_db, *secrets, RemoteJoin{name, server_url, workspace_id, invite});
              },
              arg::AppHandle{}, arg::State<AppDb>{"state"}, arg::State<SecretStore>{"secrets"},
              arg::Json<std::string>{"name"}, arg::Json<std::string>{"serverUrl"},
              arg::Json<std::string>{"workspaceId"}, arg::Json<std::string>{"invite"}),
  };
}

}  // namespace ombrel::app
