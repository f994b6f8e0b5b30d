/*
 * Connects the app's sharing, version, presence, trash, asset and embed commands to the remote
 * requests behind them. Commands about a workspace first find its row in the local app database,
 * turn it into a server address and token, add the local sync secret or profile where the request
 * needs them, then hand over to the `remote` functions. Several operations come in two forms: a
 * blocking one that returns its result, and a resumable one that starts the request, returns at
 * once and answers from a callback. The command table at the end binds the page's argument names
 * to these bodies. The database is read under `app_db.mutex`, which the lookup helpers take
 * themselves and release before a request goes out.
 */
#include "app/commands/remote_sharing.hpp"

#include <span>

#include "app/commands/assets.hpp"
#include "app/commands/embed.hpp"
#include "app/commands/server_link.hpp"
#include "app/commands/sync.hpp"
#include "app/platform/log.hpp"
#include "app/remote/access_requests.hpp"
#include "app/remote/asset_fetch.hpp"
#include "app/remote/origin_probe.hpp"
#include "app/remote/version_requests.hpp"
#include "app/remote/version_resend.hpp"
#include "app/state/local_sync_secret.hpp"
#include "core/sync/kept_versions.hpp"

namespace ombrel::app {

namespace {

// Gathers what an access request needs: the server of the workspace, the id of the local profile
// and the sync secret. The row and the profile are read under two separate locks, one after the
// other, so call this without holding `app_db.mutex`. The first failure is returned and the later
// lookups are skipped.
TextResult<remote::AccessCaller> access_caller(AppDb& app_db, const SecretStore& secrets,
                                               const std::string& workspace_id) {
  auto server = resolve_workspace_server(app_db, secrets, workspace_id);
  if (!server) return std::unexpected(std::move(server.error()));
  auto profile = load_local_profile(app_db);
  if (!profile) return std::unexpected(std::move(profile.error()));
  return remote::AccessCaller{std::move(*server), std::move(profile->id), local_sync_secret()};
}

// Like `access_caller` but without a profile, so reading or deleting a version does not touch the
// profile table. The two paths that create a version load the profile themselves and pass its id
// as the author argument.
TextResult<remote::VersionCaller> version_caller(AppDb& app_db, const SecretStore& secrets,
                                                 const std::string& workspace_id) {
  auto server = resolve_workspace_server(app_db, secrets, workspace_id);
  if (!server) return std::unexpected(std::move(server.error()));
  return remote::VersionCaller{std::move(*server), local_sync_secret()};
}

// The steps on the copy of `workspace_id`, as a round takes them; none
// without an open session.
std::optional<remote::WorkspaceDb> copy_steps(App& app, AppDb& app_db, const SecretStore& secrets,
                                              const std::string& workspace_id) {
  // The returned callable keeps `session` captured next to the steps built from `*session`,
  // because it runs from request callbacks, after the function that asked for it has returned.
  auto session = app.states.find<WorkspaceSession>();
  if (!session) return std::nullopt;
  // A lookup that fails gives the same nullopt as a local workspace, and its error is dropped.
  // Callers then skip the bookkeeping on the copy but still carry out the server request.
  auto row = find_workspace_entry(app_db, secrets, workspace_id);
  if (!row || !row->server_url) return std::nullopt;
  return [session, steps = sync_db_steps(*session, app_db.listed, workspace_id, row->db_path, nullptr)](
             const remote::DbStep& step) { return steps(step); };
}

// Bridges the database layer's `Status` to the text errors that a `DbStep` reports, so the version
// steps below can return a core call's result directly.
std::expected<void, std::string> status_text(Status status) {
  if (!status) return std::unexpected(status.error().display());
  return {};
}

void log_unkept_version(const std::string& version_id, const std::string& why) {
  platform::write_log_line(platform::kAppLogPrefix, {"version ", platform::outside(version_id),
                                                     " non gardée sur cette copie : ", platform::outside(why)});
}

// The version the server made, read back whole and kept on the copy, so
// that a server put back to before it gets it again; the making is
// answered whatever the keeping did. One whose reading back fails is read
// back by a later round. One too large to go in one body could never be
// sent again and is not kept.
void keep_made_version(const remote::VersionCaller& caller, const std::string& workspace_id,
                       std::optional<remote::WorkspaceDb> steps, const remote::Resume& resume, VersionMeta made,
                       std::function<void()> then) {
  // Each path through this function ends in one call of `then`, because the command's answer hangs
  // on it: a path that returned without calling it would leave the page waiting. With no copy to
  // write to, it is called straight away and nothing is read back.
  if (!steps) return then();
  // `made` is a by-value parameter that dies when this function returns, so the callback takes its
  // own copy of the id, and moves in `steps` and `then` for the same reason.
  remote::start_get_version(
      caller, workspace_id, made.id, resume,
      [steps = std::move(*steps), id = made.id, then = std::move(then)](TextResult<Version> read) {
        if (!read) {
          platform::write_log_line(platform::kAppLogPrefix,
                                   {"version ", platform::outside(id), " relue au prochain tour : ",
                                    platform::outside(read.error())});
          // Noting the id as unread is what lets a later round pick this version up again. If even
          // the note fails, only a log line remains, and the command is still answered as a
          // success.
          if (auto noted = steps([&](db::Connection& conn) { return status_text(note_unread_version(conn, id)); });
              !noted)
            log_unkept_version(id, noted.error());
          return then();
        }
        // The size is tested on the whole version as read back, content included, since the
        // metadata returned by the creation does not carry what would have to be sent again. It
        // comes before the write so that an oversized version leaves no row.
        if (!remote::fits_one_body(*read)) {
          log_unkept_version(id, "contenu trop grand pour être renvoyé");
          return then();
        }
        // The inner lambdas can capture by reference because `steps` hands back the result of the
        // write, so it has finished before `read` goes out of scope.
        auto kept = steps([&](db::Connection& conn) { return status_text(keep_version(conn, *read)); });
        if (!kept) log_unkept_version(id, kept.error());
        then();
      });
}

// Resumable creation shared by the milestone and restore commands, which differ only in the `kind`
// they pass. It makes up to two requests in a row: create the version, then read it back through
// `keep_made_version`. The page gets its answer after the second one, so a created version is
// answered a little later than the server made it.
void start_remote_version(const Answerer& answer, App& app, AppDb& app_db, const SecretStore& secrets,
                          const std::string& workspace_id, const std::string& target_id, const std::string& label,
                          const std::string& kind) {
  auto caller = version_caller(app_db, secrets, workspace_id);
  if (!caller) return answer.reject(caller.error());
  auto profile = load_local_profile(app_db);
  if (!profile) return answer.reject(profile.error());
  auto resume = resume_on(app.runtime->link());
  // `copy_steps` is evaluated while the callback is being built, so the session and database path
  // are those at the time of the request, not those at the time of the reply. It also means the
  // callback needs neither `app_db` nor `secrets`, which are only references here.
  remote::start_create_version(
      *caller, workspace_id, target_id, label, kind, profile->id, resume,
      [answer, caller = *caller, workspace_id, steps = copy_steps(app, app_db, secrets, workspace_id),
       resume](TextResult<VersionMeta> created) {
        // A refused or failed creation is answered as it is; there is no id to read back, so
        // nothing is kept or noted.
        if (!created) return answer.answer(std::move(created));
        // `*created` is copied into the `made` parameter while the closure holds its own copy of
        // the whole result for the answer. The closure is `mutable` because it moves that copy
        // out, which is right only as long as it runs once.
        keep_made_version(caller, workspace_id, steps, resume, *created,
                          [answer, created]() mutable { answer.answer(std::move(created)); });
      });
}

EmbedAddress embed_address(const remote::EmbedTarget& target) {
  return EmbedAddress{target.scheme, target.host, target.path};
}

}  // namespace

// Lists the workspaces and scans for the id, holding the lock until the row has been moved out. An
// unknown id is an error here, whereas `host_row` below reports it as an empty optional; choose
// between them by whether a missing workspace is a normal case for the caller.
TextResult<WorkspaceEntry> find_workspace_entry(AppDb& app_db, const SecretStore& secrets,
                                                const std::string& workspace_id) {
  auto lock = lock_state(app_db.mutex);
  if (!lock) return std::unexpected(lock.error());
  auto rows = list_workspaces(app_db.conn, secrets);
  if (!rows) return std::unexpected(rows.error().display());
  for (auto& row : *rows)
    if (row.id == workspace_id) return std::move(row);
  // `start_fetch_remote_asset` recognises this case by the start of the text. For the id "w1" the
  // message is "workspace inconnu dans app.db : w1", which its prefix test matches. Rewording it
  // here alone would turn a quiet "no asset" into an error there.
  return std::unexpected("workspace inconnu dans app.db : " + workspace_id);
}

// Finds the row, then lets `workspace_server_of` judge the optional address and token, so a
// workspace without a server is dealt with there and not in this lookup.
TextResult<remote::WorkspaceServer> resolve_workspace_server(AppDb& app_db, const SecretStore& secrets,
                                                             const std::string& workspace_id) {
  auto row = find_workspace_entry(app_db, secrets, workspace_id);
  if (!row) return std::unexpected(std::move(row.error()));
  return remote::workspace_server_of(row->server_url, row->auth_token);
}

// The call underneath gets or creates the profile, so even a listing command can be the one that
// creates it. That is why it runs under the lock although most callers only want to read an id.
TextResult<UserProfile> load_local_profile(AppDb& app_db) {
  auto lock = lock_state(app_db.mutex);
  if (!lock) return std::unexpected(lock.error());
  auto profile = get_or_create_user_profile(app_db.conn);
  if (!profile) return std::unexpected(profile.error().display());
  return std::move(*profile);
}

TextResult<InvitationCreated> create_workspace_invitation(App& app, AppDb& app_db, const SecretStore& secrets,
                                                          const InvitationInput& input) {
  const InvitationCreateRequest body{input.label, input.role, input.lifetime_seconds, input.max_uses};
  // The request is checked before any lookup, so invalid input costs neither a database read nor a
  // round trip. The command of the same name in the table below repeats this order.
  if (auto valid = remote::check_invitation_request(body); !valid) return std::unexpected(std::move(valid.error()));
  auto caller = access_caller(app_db, secrets, input.workspace_id);
  if (!caller) return std::unexpected(std::move(caller.error()));
  auto created = remote::send_create_invitation(*caller, input.workspace_id, body);
  if (!created) return std::unexpected(std::move(created.error()));
  // Runs only once the server has accepted the invitation; every earlier return leaves network
  // sharing as it was. The revocations below follow the same rule.
  refresh_network_sharing(app);
  return std::move(*created);
}

TextResult<std::vector<Invitation>> list_workspace_invitations(AppDb& app_db, const SecretStore& secrets,
                                                               const std::string& workspace_id) {
  auto caller = access_caller(app_db, secrets, workspace_id);
  if (!caller) return std::unexpected(std::move(caller.error()));
  return remote::send_list_invitations(*caller, workspace_id);
}

TextResult<void> revoke_workspace_invitation(App& app, AppDb& app_db, const SecretStore& secrets,
                                             const std::string& workspace_id, const std::string& invitation_id) {
  auto caller = access_caller(app_db, secrets, workspace_id);
  if (!caller) return std::unexpected(std::move(caller.error()));
  // A failed revocation is passed on unchanged and skips the refresh, since nothing is known to
  // have changed on the server.
  if (auto done = remote::send_revoke_invitation(*caller, workspace_id, invitation_id); !done) return done;
  refresh_network_sharing(app);
  return {};
}

TextResult<std::vector<AccessGrant>> list_workspace_accesses(AppDb& app_db, const SecretStore& secrets,
                                                             const std::string& workspace_id) {
  auto caller = access_caller(app_db, secrets, workspace_id);
  if (!caller) return std::unexpected(std::move(caller.error()));
  return remote::send_list_accesses(*caller, workspace_id);
}

TextResult<void> revoke_workspace_access(App& app, AppDb& app_db, const SecretStore& secrets,
                                         const std::string& workspace_id, const std::string& access_id) {
  auto caller = access_caller(app_db, secrets, workspace_id);
  if (!caller) return std::unexpected(std::move(caller.error()));
  if (auto done = remote::send_revoke_access(*caller, workspace_id, access_id); !done) return done;
  refresh_network_sharing(app);
  return {};
}

// Unlike the revocations, a role change does not refresh network sharing, which is why this
// function takes no `App`.
TextResult<void> set_workspace_access_role(AppDb& app_db, const SecretStore& secrets,
                                           const std::string& workspace_id, const std::string& access_id,
                                           const std::string& role) {
  auto caller = access_caller(app_db, secrets, workspace_id);
  if (!caller) return std::unexpected(std::move(caller.error()));
  return remote::send_set_access_role(*caller, workspace_id, access_id, role);
}

// Blocking creation that stops at the server's answer: it does not read the version back or keep
// it on the local copy, as `start_remote_version` does. A version made this way is therefore not
// noted here for sending again.
TextResult<VersionMeta> create_remote_version(AppDb& app_db, const SecretStore& secrets,
                                              const std::string& workspace_id, const std::string& target_id,
                                              const std::string& label, const std::string& kind) {
  auto caller = version_caller(app_db, secrets, workspace_id);
  if (!caller) return std::unexpected(std::move(caller.error()));
  auto profile = load_local_profile(app_db);
  if (!profile) return std::unexpected(std::move(profile.error()));
  return remote::send_create_version(*caller, workspace_id, target_id, label, kind, profile->id);
}

TextResult<std::vector<VersionMeta>> list_versions(AppDb& app_db, const SecretStore& secrets,
                                                   const std::string& workspace_id, const std::string& target_id) {
  auto caller = version_caller(app_db, secrets, workspace_id);
  if (!caller) return std::unexpected(std::move(caller.error()));
  return remote::send_list_versions(*caller, workspace_id, target_id);
}

TextResult<Version> get_version(AppDb& app_db, const SecretStore& secrets, const std::string& workspace_id,
                                const std::string& version_id) {
  auto caller = version_caller(app_db, secrets, workspace_id);
  if (!caller) return std::unexpected(std::move(caller.error()));
  return remote::send_get_version(*caller, workspace_id, version_id);
}

TextResult<void> delete_version(AppDb& app_db, const SecretStore& secrets, const std::string& workspace_id,
                                const std::string& version_id) {
  auto caller = version_caller(app_db, secrets, workspace_id);
  if (!caller) return std::unexpected(std::move(caller.error()));
  return remote::send_delete_version(*caller, workspace_id, version_id);
}

// Success can carry an empty optional, which is distinct from an error: callers have to test the
// result first and the view inside it second.
TextResult<std::optional<remote::PresenceView>> presence_heartbeat(AppDb& app_db, const SecretStore& secrets,
                                                                   const std::string& workspace_id) {
  auto server = resolve_workspace_server(app_db, secrets, workspace_id);
  if (!server) return std::unexpected(std::move(server.error()));
  auto profile = load_local_profile(app_db);
  if (!profile) return std::unexpected(std::move(profile.error()));
  return remote::send_presence_heartbeat(*server, local_sync_secret(), workspace_id,
                                         remote::PresenceIdentity{profile->id, profile->name, profile->color});
}

// `done` receives one of three outcomes. False means there is nothing to fetch: missing
// application state, an unknown or local workspace, or a server that returned no asset. An error
// means the question could not be settled, as when the database or the request failed. Otherwise
// it gets the result of storing the bytes. The early exits call `done` before this function
// returns, so callers must be ready for an immediate callback.
void start_fetch_remote_asset(App& app, const std::string& workspace_id, const std::string& asset_id,
                              const remote::Resume& resume, std::function<void(TextResult<bool>)> done) {
  auto app_db = app.states.find<AppDb>();
  auto secrets = app.states.find<SecretStore>();
  auto session = app.states.find<WorkspaceSession>();
  if (!app_db || !secrets || !session) return done(false);
  auto row = find_workspace_entry(*app_db, *secrets, workspace_id);
  if (!row) {
    // Only the text tells an unknown workspace from a database failure, since both come back as a
    // string error. The first becomes a plain false, the second is reported.
    if (row.error().starts_with("workspace inconnu dans app.db")) return done(false);
    return done(std::unexpected(std::move(row.error())));
  }
  if (!row->server_url) return done(false);
  // The two ids are parameters held by reference, so the callback copies them. `session` is
  // captured to be usable when the reply arrives, while `app` is kept by reference and must
  // outlive the pending request.
  remote::start_fetch_asset_bytes(
      *row->server_url, row->auth_token, workspace_id, asset_id, resume,
      [&app, session, workspace_id, asset_id,
       done = std::move(done)](std::expected<std::optional<remote::FetchedAsset>, std::string> fetched) {
        if (!fetched) return done(std::unexpected(std::move(fetched.error())));
        if (!*fetched) return done(false);
        // Two layers are opened here: the outer one for a failed request, the inner one for an
        // asset the server does not have. `bytes` refers into `fetched`, and the span built from
        // it below is a view and not a copy, so it is valid only until this callback returns.
        const auto& bytes = (*fetched)->bytes;
        done(ensure_asset_cached_store(
            app, *session, workspace_id, asset_id, (*fetched)->type,
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
      });
}

// Blocking form built on the resumable one: `wait_here` supplies the resume hook and the callback,
// then returns the value given to `done`. Capturing by reference is fine because this frame stays
// in place until that value has arrived. It holds up the calling thread for the whole fetch.
TextResult<bool> fetch_remote_asset(App& app, const std::string& workspace_id, const std::string& asset_id) {
  return remote::wait_here<bool>([&](const remote::Resume& resume, remote::Later<bool> done) {
    start_fetch_remote_asset(app, workspace_id, asset_id, resume, std::move(done));
  });
}

// Registers the fetch as a hook on the assets side, which can then ask for a missing asset without
// calling this code by name. It has to run before an asset is first wanted from a server. Replies
// resume on the runtime link of the `App` passed with each request.
void install_remote_asset_fetch() {
  set_remote_asset_fetch([](App& app, const std::string& workspace_id, const std::string& asset_id,
                            AssetFetched done) {
    start_fetch_remote_asset(app, workspace_id, asset_id, resume_on(app.runtime->link()), std::move(done));
  });
}

namespace {

// The server row of a workspace that has one; nullopt otherwise.
TextResult<std::optional<WorkspaceEntry>> host_row(AppDb& app_db, const SecretStore& secrets,
                                                   const std::string& workspace_id) {
  // Returns an error only when the lock or the listing fails. An unknown id and a local workspace
  // both end as an empty optional, so callers need a single test for "no server to ask".
  std::optional<WorkspaceEntry> row;
  auto lock = lock_state(app_db.mutex);
  if (!lock) return std::unexpected(lock.error());
  auto rows = list_workspaces(app_db.conn, secrets);
  if (!rows) return std::unexpected(rows.error().display());
  for (auto& r : *rows)
    if (r.id == workspace_id) {
      // The row is moved out of the list, so the loop must stop here and not look at that element
      // again.
      row = std::move(r);
      break;
    }
  // This is what lets callers dereference `server_url` without testing it: a row that leaves this
  // function has one.
  if (row && !row->server_url) row.reset();
  return row;
}

}  // namespace

TextResult<TrashEntry> fetch_host_trash_entry(AppDb& app_db, const SecretStore& secrets,
                                              const std::string& workspace_id, const std::string& trash_id) {
  auto row = host_row(app_db, secrets, workspace_id);
  if (!row) return std::unexpected(std::move(row.error()));
  // Unknown and local workspaces get the same error as missing application state in the overload
  // below, so callers can compare against one constant.
  if (!*row) return std::unexpected(std::string(remote::kHostTrashMissing));
  // `*row` opens the result, the second dereference reaches the entry, and the outermost one opens
  // its `server_url`, which `host_row` has made sure is set.
  return remote::fetch_host_trash_entry(*(*row)->server_url, (*row)->auth_token, workspace_id, trash_id);
}

// For callers that hold only the `App`. It blocks like the overload it forwards to;
// `start_fetch_host_trash_entry` is the form that does not.
TextResult<TrashEntry> fetch_host_trash_entry(App& app, const std::string& workspace_id,
                                              const std::string& trash_id) {
  auto app_db = app.states.find<AppDb>();
  auto secrets = app.states.find<SecretStore>();
  if (!app_db || !secrets) return std::unexpected(std::string(remote::kHostTrashMissing));
  return fetch_host_trash_entry(*app_db, *secrets, workspace_id, trash_id);
}

namespace {

// The host row of a remote workspace from the application's AppDb and
// secrets, or why its trash rows cannot be asked.
TextResult<WorkspaceEntry> trash_host_row(App& app, const std::string& workspace_id) {
  auto app_db = app.states.find<AppDb>();
  auto secrets = app.states.find<SecretStore>();
  if (!app_db || !secrets) return std::unexpected(std::string(remote::kHostTrashMissing));
  auto row = host_row(*app_db, *secrets, workspace_id);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(std::string(remote::kHostTrashMissing));
  // Unwraps the result and then the optional, both tested above, so the two starters below get a
  // plain row whose `server_url` is set.
  return std::move(**row);
}

}  // namespace

// A workspace that cannot be asked is reported through `done` at once, within this call, and no
// request is started. Otherwise `done` is handed on and the remote side calls it with the outcome.
void start_fetch_host_trash_entry(App& app, const std::string& workspace_id, const std::string& trash_id,
                                  const remote::Resume& resume, std::function<void(TextResult<TrashEntry>)> done) {
  auto row = trash_host_row(app, workspace_id);
  if (!row) return done(std::unexpected(std::move(row.error())));
  remote::start_fetch_host_trash_entry(*row->server_url, row->auth_token, workspace_id, trash_id, resume,
                                       std::move(done));
}

// Looks the workspace up once for the whole list, so one lookup failure answers for all the ids
// with a single error and not one per entry.
void start_fetch_host_trash_entries(App& app, const std::string& workspace_id,
                                    const std::vector<std::string>& trash_ids, const remote::Resume& resume,
                                    std::function<void(TextResult<std::vector<TrashEntry>>)> done) {
  auto row = trash_host_row(app, workspace_id);
  if (!row) return done(std::unexpected(std::move(row.error())));
  remote::start_fetch_host_trash_entries(*row->server_url, row->auth_token, workspace_id, trash_ids, resume,
                                         std::move(done));
}

// Supplies the address rules that the remote resolver applies as it goes. The resolver works with
// its own `EmbedTarget` and the rules with `EmbedAddress`, hence the conversion in the lambdas.
remote::EmbedChecks embed_checks() {
  remote::EmbedChecks checks;
  checks.address_allowed = [](const remote::EmbedTarget& target) { return embed_address_allowed(embed_address(target)); };
  checks.ip_allowed = [](std::string_view ip) { return embed_ip_allowed(ip); };
  // This text comes back as the resolver's error for a refused address, and `resolve_embed_url`
  // compares against the same constant. If the two differed, a refusal would reach the page as an
  // ordinary failure.
  checks.ip_refused = std::string(kEmbedLocalAddress);
  checks.stop_without_fetch = [](const remote::EmbedTarget& target) {
    return embed_url_host_check(embed_address(target));
  };
  checks.frameable = [](const remote::Headers& headers) { return csp_allows_framing(headers); };
  return checks;
}

TextResult<remote::EmbedResolution> resolve_embed_url(const std::string& url) {
  auto resolved = remote::resolve_embed_address(url, embed_checks());
  // A local or private address (also one a redirect leads to) may never be
  // framed: that is an answer, not a failure, which the page would take as
  // "could not ask" and frame the address anyway.
  if (!resolved && resolved.error() == kEmbedLocalAddress) return remote::EmbedResolution{url, false};
  // Other errors stay errors, so the page can tell "must not be framed" from "could not find out".
  // A refused address "u" has already left above as a success holding "u" and false.
  return resolved;
}

// Builds the command table. The descriptors after each body fill its parameters in order,
// following the `Answerer` where there is one. Several parameters are plain strings, so swapping,
// say, "targetId" and "label" would still compile and send each value to the wrong place. Change a
// lambda's parameter list and its descriptors together.
std::vector<CommandEntry> remote_sharing_commands() {
  using S = std::string;
  using Db = std::shared_ptr<AppDb>;
  using Secrets = std::shared_ptr<SecretStore>;
  // These three descriptors are shared by the entries below. The quoted names are part of the
  // contract with the page, so renaming one changes what the page has to send.
  const arg::State<AppDb> app_state{"appState"};
  const arg::State<SecretStore> secrets{"secrets"};
  const arg::Json<S> workspace{"workspaceId"};
  return {
      // The access requests wait on the server without a worker: each body
      // looks up its caller, starts the request and returns.
      resumable_command(
          "create_workspace_invitation",
          [](const Answerer& answer, App& app, const S& ws, const S& label, const S& role,
             const std::optional<std::int64_t>& lifetime, const std::optional<std::int64_t>& max_uses, const Db& db,
             const Secrets& keys) {
            // Same sequence as the blocking `create_workspace_invitation`: check, look up, send. A
            // change to the rules in one has to be made in the other.
            const InvitationCreateRequest body{label, role, lifetime, max_uses};
            if (auto valid = remote::check_invitation_request(body); !valid) return answer.reject(valid.error());
            auto caller = access_caller(*db, *keys, ws);
            if (!caller) return answer.reject(caller.error());
            // `answer` is copied into the callback because this body returns long before the
            // reply. `app` is captured by reference for the refresh and has to be alive when the
            // reply comes.
            remote::start_create_invitation(*caller, ws, body, resume_on(app.runtime->link()),
                                            [answer, &app](TextResult<InvitationCreated> created) {
                                              // The refresh comes before the answer, because
                                              // `created` is moved away on the next line and can
                                              // no longer be tested after that.
                                              if (created) refresh_network_sharing(app);
                                              answer.answer(std::move(created));
                                            });
          },
          arg::AppHandle{}, workspace, arg::Json<S>{"label"}, arg::Json<S>{"role"},
          arg::Json<std::optional<std::int64_t>>{"lifetimeSeconds"}, arg::Json<std::optional<std::int64_t>>{"maxUses"},
          app_state, secrets),
      resumable_command(
          "list_workspace_invitations",
          [](const Answerer& answer, App& app, const S& ws, const Db& db, const Secrets& keys) {
            auto caller = access_caller(*db, *keys, ws);
            if (!caller) return answer.reject(caller.error());
            remote::start_list_invitations(*caller, ws, resume_on(app.runtime->link()),
                                           [answer](TextResult<std::vector<Invitation>> listed) {
                                             answer.answer(std::move(listed));
                                           });
          },
          arg::AppHandle{}, workspace, app_state, secrets),
      resumable_command(
          "revoke_workspace_invitation",
          [](const Answerer& answer, App& app, const S& ws, const S& id, const Db& db, const Secrets& keys) {
            auto caller = access_caller(*db, *keys, ws);
            if (!caller) return answer.reject(caller.error());
            remote::start_revoke_invitation(*caller, ws, id, resume_on(app.runtime->link()),
                                            [answer, &app](TextResult<void> done) {
                                              // Tested before the move below, and only a confirmed
                                              // revocation triggers the refresh; a failure goes to
                                              // the page unchanged.
                                              if (done) refresh_network_sharing(app);
                                              answer.answer(std::move(done));
                                            });
          },
          arg::AppHandle{}, workspace, arg::Json<S>{"invitationId"}, app_state, secrets),
      resumable_command(
          "list_workspace_accesses",
          [](const Answerer& answer, App& app, const S& ws, const Db& db, const Secrets& keys) {
            auto caller = access_caller(*db, *keys, ws);
            if (!caller) return answer.reject(caller.error());
            remote::start_list_accesses(*caller, ws, resume_on(app.runtime->link()),
                                        [answer](TextResult<std::vector<AccessGrant>> listed) {
                                          answer.answer(std::move(listed));
                                        });
          },
          arg::AppHandle{}, workspace, app_state, secrets),
      resumable_command(
          "revoke_workspace_access",
          [](const Answerer& answer, App& app, const S& ws, const S& id, const Db& db, const Secrets& keys) {
            auto caller = access_caller(*db, *keys, ws);
            if (!caller) return answer.reject(caller.error());
            remote::start_revoke_access(*caller, ws, id, resume_on(app.runtime->link()),
                                        [answer, &app](TextResult<void> done) {
                                          if (done) refresh_network_sharing(app);
                                          answer.answer(std::move(done));
                                        });
          },
          arg::AppHandle{}, workspace, arg::Json<S>{"accessId"}, app_state, secrets),
      resumable_command(
          "set_workspace_access_role",
          [](const Answerer& answer, App& app, const S& ws, const S& id, const S& role, const Db& db,
             const Secrets& keys) {
            auto caller = access_caller(*db, *keys, ws);
            if (!caller) return answer.reject(caller.error());
            // As in the blocking form, no refresh follows a role change, so the callback needs
            // only `answer`.
            remote::start_set_access_role(*caller, ws, id, role, resume_on(app.runtime->link()),
                                          [answer](TextResult<void> done) { answer.answer(std::move(done)); });
          },
          arg::AppHandle{}, workspace, arg::Json<S>{"accessId"}, arg::Json<S>{"role"}, app_state, secrets),
      resumable_command(
          "create_milestone_version",
          [](const Answerer& answer, App& app, const S& ws, const S& target, const S& label, const Db& db,
             const Secrets& keys) { start_remote_version(answer, app, *db, *keys, ws, target, label, "milestone"); },
          arg::AppHandle{}, workspace, arg::Json<S>{"targetId"}, arg::Json<S>{"label"}, app_state, secrets),
      resumable_command(
          "create_restore_version",
          [](const Answerer& answer, App& app, const S& ws, const S& target, const S& label, const Db& db,
             const Secrets& keys) { start_remote_version(answer, app, *db, *keys, ws, target, label, "restore"); },
          arg::AppHandle{}, workspace, arg::Json<S>{"targetId"}, arg::Json<S>{"label"}, app_state, secrets),
      resumable_command(
          "list_versions",
          [](const Answerer& answer, App& app, const S& ws, const S& target, const Db& db, const Secrets& keys) {
            auto caller = version_caller(*db, *keys, ws);
            if (!caller) return answer.reject(caller.error());
            remote::start_list_versions(*caller, ws, target, resume_on(app.runtime->link()),
                                        [answer](TextResult<std::vector<VersionMeta>> listed) {
                                          answer.answer(std::move(listed));
                                        });
          },
          arg::AppHandle{}, workspace, arg::Json<S>{"targetId"}, app_state, secrets),
      resumable_command(
          "get_version",
          [](const Answerer& answer, App& app, const S& ws, const S& id, const Db& db, const Secrets& keys) {
            auto caller = version_caller(*db, *keys, ws);
            if (!caller) return answer.reject(caller.error());
            remote::start_get_version(*caller, ws, id, resume_on(app.runtime->link()),
                                      [answer](TextResult<Version> read) { answer.answer(std::move(read)); });
          },
          arg::AppHandle{}, workspace, arg::Json<S>{"versionId"}, app_state, secrets),
      resumable_command(
          "delete_version",
          [](const Answerer& answer, App& app, const S& ws, const S& id, const Db& db, const Secrets& keys) {
            auto caller = version_caller(*db, *keys, ws);
            if (!caller) return answer.reject(caller.error());
            // The steps on the copy are prepared as the request starts and used only if the server
            // confirms the deletion. Noting it earlier would record a deletion that may have been
            // refused.
            remote::start_delete_version(
                *caller, ws, id, resume_on(app.runtime->link()),
                [answer, id, steps = copy_steps(app, *db, *keys, ws)](TextResult<void> done) {
                  // Kept, so that a server put back to before it deletes it again.
                  if (done && steps)
                    if (auto noted = (*steps)([&](db::Connection& conn) { return status_text(note_version_deleted(conn, id)); });
                        !noted)
                      platform::write_log_line(platform::kAppLogPrefix,
                                               {"suppression de la version ", platform::outside(id),
                                                " non notée sur cette copie : ", platform::outside(noted.error())});
                  // The page gets the server's result whatever happened to the note: the version
                  // is already gone there, so a failed note is logged and not turned into a
                  // command error.
                  answer.answer(std::move(done));
                });
          },
          arg::AppHandle{}, workspace, arg::Json<S>{"versionId"}, app_state, secrets),
      resumable_command(
          "presence_heartbeat",
          [](const Answerer& answer, App& app, const S& ws, const Db& db, const Secrets& keys) {
            auto server = resolve_workspace_server(*db, *keys, ws);
            if (!server) return answer.reject(server.error());
            auto profile = load_local_profile(*db);
            if (!profile) return answer.reject(profile.error());
            // The limit covers the request as a whole, with no separate limit per phase, so a
            // heartbeat to a slow server ends after `kPresenceTimeLimit`.
            remote::start_presence_heartbeat(
                *server, local_sync_secret(), ws, remote::PresenceIdentity{profile->id, profile->name, profile->color},
                remote::HttpLimits::total_only(remote::kPresenceTimeLimit), resume_on(app.runtime->link()),
                [answer](TextResult<std::optional<remote::PresenceView>> seen) { answer.answer(std::move(seen)); });
          },
          arg::AppHandle{}, workspace, app_state, secrets),
      command(
          "resolve_embed_url", Execution::Async, [](const S& url) { return resolve_embed_url(url); },
          arg::Json<S>{"url"}),
      // Asked by a page whose rooms on a server never open: whether that
      // server refuses the page's origin. A local workspace never does.
      command(
          "check_server_origin", Execution::Async,
          [](const S& ws, const S& origin, const Db& db, const Secrets& keys) -> TextResult<bool> {
            // An unknown workspace is an error here, while a known one without a server answers
            // false. This body blocks on its request, so it is registered as an async command and
            // not as a resumable one.
            auto row = find_workspace_entry(*db, *keys, ws);
            if (!row) return std::unexpected(std::move(row.error()));
            // An empty address counts as no server, as a missing one does, so neither leads to a
            // client being built or a request being sent.
            if (!row->server_url || row->server_url->empty()) return false;
            auto client = remote::build_http_client();
            if (!client) return std::unexpected(std::move(client.error()));
            // The stored address is first reduced to its HTTP base, since the origin question is
            // put over plain HTTP requests and not over the connection the rooms use.
            return remote::server_refuses_origin(*client, remote::http_base_of_server_url(*row->server_url), origin);
          },
          workspace, arg::Json<S>{"origin"}, app_state, secrets),
  };
}

}  // namespace ombrel::app
