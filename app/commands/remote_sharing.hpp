// The commands that talk to a workspace's server apart from the sync round:
// invitations, accesses, versions, presence, the fetch of a missing asset,
// the fetch of a trash entry held whole by the host only, and the embed
// resolution (app/remote holds the requests themselves).
//
// The invitation, access, version and presence commands find the
// workspace's server anew in app.db at each call; a workspace hosted here is
// reached on the embedded server with the local secret. The asset and trash
// fetches read the workspace row themselves and send a token only when the
// row has one. AppDb is held for one short read at a time, never across a
// request. A guest's copy keeps each named version its making command made,
// read back whole, and each version its deletion command deleted
// (core/sync/kept_versions.hpp), for a server put back to before them.
//
// Thread safety: every function runs on its caller's thread and waits there
// for its replies.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/remote/embed_resolution.hpp"
#include "app/remote/presence.hpp"
#include "app/remote/resume.hpp"
#include "app/remote/requests.hpp"
#include "app/state/app_db.hpp"
#include "app/state/app_handle.hpp"
#include "app/state/workspace_session.hpp"
#include "core/appdb/app_db.hpp"
#include "core/appdb/secret_store.hpp"
#include "core/records/access.hpp"
#include "core/records/history.hpp"
#include "core/records/object_model.hpp"
#include "core/records/replies.hpp"

namespace ombrel::app {

// "workspace inconnu dans app.db : " and the id when no row has it.
TextResult<WorkspaceEntry> find_workspace_entry(AppDb& app_db, const SecretStore& secrets,
                                                const std::string& workspace_id);
TextResult<remote::WorkspaceServer> resolve_workspace_server(AppDb& app_db, const SecretStore& secrets,
                                                             const std::string& workspace_id);
TextResult<UserProfile> load_local_profile(AppDb& app_db);

struct InvitationInput {
  std::string workspace_id;
  std::string label;
  std::string role;
  std::optional<std::int64_t> lifetime_seconds;
  std::optional<std::int64_t> max_uses;
};
TextResult<InvitationCreated> create_workspace_invitation(App& app, AppDb& app_db, const SecretStore& secrets,
                                                          const InvitationInput& input);
TextResult<std::vector<Invitation>> list_workspace_invitations(AppDb& app_db, const SecretStore& secrets,
                                                               const std::string& workspace_id);
TextResult<void> revoke_workspace_invitation(App& app, AppDb& app_db, const SecretStore& secrets,
                                             const std::string& workspace_id, const std::string& invitation_id);
TextResult<std::vector<AccessGrant>> list_workspace_accesses(AppDb& app_db, const SecretStore& secrets,
                                                             const std::string& workspace_id);
TextResult<void> revoke_workspace_access(App& app, AppDb& app_db, const SecretStore& secrets,
                                         const std::string& workspace_id, const std::string& access_id);
TextResult<void> set_workspace_access_role(AppDb& app_db, const SecretStore& secrets,
                                           const std::string& workspace_id, const std::string& access_id,
                                           const std::string& role);

// `kind` "milestone" or "restore".
TextResult<VersionMeta> create_remote_version(AppDb& app_db, const SecretStore& secrets,
                                              const std::string& workspace_id, const std::string& target_id,
                                              const std::string& label, const std::string& kind);
TextResult<std::vector<VersionMeta>> list_versions(AppDb& app_db, const SecretStore& secrets,
                                                   const std::string& workspace_id, const std::string& target_id);
TextResult<Version> get_version(AppDb& app_db, const SecretStore& secrets, const std::string& workspace_id,
                                const std::string& version_id);
TextResult<void> delete_version(AppDb& app_db, const SecretStore& secrets, const std::string& workspace_id,
                                const std::string& version_id);

TextResult<std::optional<remote::PresenceView>> presence_heartbeat(AppDb& app_db, const SecretStore& secrets,
                                                                   const std::string& workspace_id);

// Steps after the local check: the row, the request, the store (which
// checks the bytes). False for every way the asset is not available.
// The start form hands the outcome to `done` once; the request waits on no
// thread and the store runs where `resume` puts it. The other form waits.
void start_fetch_remote_asset(App& app, const std::string& workspace_id, const std::string& asset_id,
                              const remote::Resume& resume, std::function<void(TextResult<bool>)> done);
TextResult<bool> fetch_remote_asset(App& app, const std::string& workspace_id, const std::string& asset_id);
// Makes the asset commands fetch through `start_fetch_remote_asset`, going
// on on the application's runtime.
void install_remote_asset_fetch();

// The whole trash row from the host of a remote workspace.
TextResult<TrashEntry> fetch_host_trash_entry(AppDb& app_db, const SecretStore& secrets,
                                              const std::string& workspace_id, const std::string& trash_id);
// The same with the application's managed AppDb and secrets.
TextResult<TrashEntry> fetch_host_trash_entry(App& app, const std::string& workspace_id,
                                              const std::string& trash_id);
// Its start form: the app.db row is read on the calling thread, the reply
// goes to `done` through `resume`.
void start_fetch_host_trash_entry(App& app, const std::string& workspace_id, const std::string& trash_id,
                                  const remote::Resume& resume, std::function<void(TextResult<TrashEntry>)> done);
// The same for many rows in one request (remote::start_fetch_host_trash_entries).
void start_fetch_host_trash_entries(App& app, const std::string& workspace_id,
                                    const std::vector<std::string>& trash_ids, const remote::Resume& resume,
                                    std::function<void(TextResult<std::vector<TrashEntry>>)> done);

// The embed checks of app/commands/embed.hpp, for the resolver.
remote::EmbedChecks embed_checks();
TextResult<remote::EmbedResolution> resolve_embed_url(const std::string& url);

std::vector<CommandEntry> remote_sharing_commands();

}  // namespace ombrel::app
