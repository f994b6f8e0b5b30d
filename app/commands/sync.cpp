/*
 * Runs sync rounds of a remote workspace against its server, and creates or joins such workspaces.
 * Each of these goes through a prepare step that reads app.db and can refuse or answer at once,
 * then a request, then local writes. The run and plain forms block their caller, while the start
 * forms return early and go on through tasks posted on the runtime. A round touches the
 * workspace's database in separate steps, each taking the session lock anew. A creation or join
 * the server accepted but which could not be written here is kept in app.db under a key, where the
 * next identical try finds it.
 */
#include "app/commands/sync.hpp"

#include "app/commands/frame.hpp"
#include "app/commands/members.hpp"
#include "app/commands/remote_sharing.hpp"
#include "app/commands/workspaces.hpp"
#include "app/remote/asset_upload.hpp"
#include "app/remote/remote_workspaces.hpp"
#include "core/base/text.hpp"
#include "core/base/uuid.hpp"
#include "core/appdb/accepted_remote.hpp"
#include "core/appdb/app_db.hpp"
#include "core/content/asset_gc.hpp"
#include "core/model/settings.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/workspace_db.hpp"

#include <variant>

#include "app/platform/log.hpp"

namespace ombrel::app {

namespace {

// One day: 24 * 3600 seconds between two collections of the same workspace's assets.
constexpr std::int64_t kAssetGcIntervalSeconds = 86400;

// Looks at bytes and knows four ASCII blanks: "" and " \t" give false, while a no-break space
// counts as text. The creation path trims Unicode spaces instead, so the two do not agree on such
// a name.
bool has_non_blank(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
}

// The id under which this computer's user is sent to servers, as round profile and as owner of a
// creation. A profile that cannot be loaded stops both before any request.
std::expected<std::string, std::string> local_profile_id(AppDb& app_db) {
  auto profile = load_local_profile(app_db);
  if (!profile) return std::unexpected(std::move(profile.error()));
  return std::move(profile->id);
}

}  // namespace

// Gives a function that runs one database step on the workspace, whether it is open in the session
// or not. It keeps a plain reference to the session, so whoever stores it must also hold the
// session's shared_ptr, as the wrappers in prepare_round do. An empty `wanted` means no check.
remote::WorkspaceDb sync_db_steps(WorkspaceSession& session, std::shared_ptr<const ListedWorkspaces> listed,
                                  std::string workspace_id, std::string db_path, std::function<bool()> wanted) {
  return [&session, listed = std::move(listed), workspace_id = std::move(workspace_id), db_path = std::move(db_path),
          wanted = std::move(wanted)](const remote::DbStep& step) -> std::expected<void, std::string> {
    // Held until the step returns, so the open workspace cannot be switched under it by code that
    // takes this lock. Between two steps the lock is free, and a round waiting on the server
    // blocks nobody.
    auto lock = lock_state(session.mutex);
    if (!lock) return std::unexpected(lock.error());
    // Checked under the session lock, which forgetting the workspace takes
    // before it deletes the file: a step never opens (and so recreates) the
    // file of a workspace that is gone.
    if (wanted && !wanted()) return std::unexpected("workspace retiré de Ombrel : " + workspace_id);
    // Decided again at each step: a round may begin on the open connection and go on through the
    // file once the user has opened another workspace.
    if (session.open && session.open->workspace_id == workspace_id) {
      // A refusal here ends the step before it touches the connection; the text goes back to the
      // round as its error.
      if (auto moved = moved_file_refusal(*session.open)) return std::unexpected(std::move(*moved));
      // What the queue refused to a change goes in first: the round never
      // reads the queue without it, nor takes the copy for one that sent all.
      if (auto queued = queue_unqueued(*session.open); !queued)
        return std::unexpected("modifications de cet appareil pas encore en file d'envoi : " +
                               queued.error().display());
      return step(session.open->conn);
    }
    // For a workspace that is not open, the connection lives for this one step and is released
    // with it, before the session lock.
    auto conn = open_workspace_file(*listed, workspace_id, db_path);
    if (!conn) return std::unexpected(std::move(conn.error()));
    return step(*conn);
  };
}

namespace {

// A round ready to start: its input and its database steps, or the result
// that answers at once.
struct PreparedRound {
  // What the round sends and which callbacks it runs, filled by prepare_round and handed over to
  // the remote layer.
  remote::SyncRoundInput in;
  // Holds the session's shared_ptr, so it can be moved into a round that goes on after its caller
  // returned.
  remote::WorkspaceDb steps;
};

// Shared by the blocking and the resumable round. It yields an error, a finished result for a
// workspace without server, or a PreparedRound. A null `runtime` is allowed: the round then gets
// no asset upload, since that needs a runtime to post on.
std::expected<std::variant<PreparedRound, remote::MetadataSyncResult>, std::string> prepare_round(
    TaskRuntime* runtime, AppDb& app_db, const SecretStore& secrets, const std::shared_ptr<WorkspaceSession>& session,
    const SyncRoundRequest& request, const remote::LogSink& log, const remote::HttpLimits& limits) {
  auto row = find_workspace_entry(app_db, secrets, request.workspace_id);
  if (!row) return std::unexpected(row.error());
  // A local workspace has nothing to sync: the default result goes back as a success, with no
  // request sent and no profile needed.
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
  // The member identity goes along when both names were given; a username or an email alone is
  // left out, and the round runs without it. A display name of "  " is replaced by the derived
  // username, so the member is not sent with a blank name.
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
  // The steps hold the session: a resumed round may outlive its caller.
  remote::WorkspaceDb steps = [session, steps = sync_db_steps(*session, app_db.listed, request.workspace_id,
                                                               row->db_path, still_known)](const remote::DbStep& step) {
    return steps(step);
  };
  if (runtime) {
    remote::AssetUploadInput upload;
    upload.workspace_id = request.workspace_id;
    upload.token = row->auth_token;
    // Without a listener `refused` stays unset. The workspace name is copied from the row read
    // above, so the message uses the name it had when the round was prepared.
    if (request.upload_refused)
      upload.refused = [told = request.upload_refused, ws = request.workspace_id,
                        name = row->name](const remote::AssetRefusal& refusal) {
        told(AssetUploadRefused{ws, refusal.asset_id, refusal.file_name, remote::asset_refusal_message(refusal, name)});
      };
    // Called by the round with the base address to upload to. It only posts a task and returns, so
    // the round does not wait for the assets. The captures are copies or shared handles, since
    // nothing of prepare_round's frame is left by then.
    in.start_asset_upload = [runtime, link = runtime->link(), session, listed = app_db.listed,
                             ws = request.workspace_id, db_path = row->db_path, upload = std::move(upload), log,
                             still_known](const std::string& base) {
      // No marker means no upload is started by this round; the round itself goes on.
      auto marker = remote::begin_asset_upload(ws);
      if (!marker) return;
      // The task owns the session handle and its marker: it outlives the round.
      auto held = std::make_shared<remote::AssetUploadMarker>(std::move(*marker));
      // Mutable because the task fills in `upload.base` and moves the marker out of its shared
      // holder when it runs.
      link.post([link, session, listed, held, ws, db_path, upload, base, log, still_known]() mutable {
        upload.base = base;
        // The check is taken from the marker before the marker is moved into start_asset_upload
        // below; this order must stay. A step of the upload runs while both hold: the marker is
        // still the current one and the workspace was not forgotten.
        auto steps = sync_db_steps(*session, listed, ws, db_path,
                                   [current = held->current_check(), still_known] { return current() && still_known(); });
        remote::WorkspaceDb owned = [session, steps](const remote::DbStep& step) { return steps(step); };
        remote::start_asset_upload(std::move(*held), upload, std::move(owned), log, resume_on(link));
      });
    };
  }
  // The collection keeps the assets still queued for upload: on a guest
  // they are the only copy until the upload ran.
  in.collect_assets = [steps] {
    (void)steps([](db::Connection& conn) -> std::expected<void, std::string> {
      // The grace period is read from the workspace's own database, in the same step as the
      // collection that uses it.
      auto days = read_asset_gc_grace_days(conn);
      if (!days) return std::unexpected(days.error().display());
      auto run = run_asset_gc_if_due(conn, *days, kAssetGcIntervalSeconds, QueuedUploads::Kept);
      if (!run) return std::unexpected(run.error().display());
      return {};
    });
  };
  // `steps` was copied into collect_assets above, so moving it here leaves that callback intact.
  return PreparedRound{std::move(in), std::move(steps)};
}

}  // namespace

// Turns a runtime link into the way network code continues: each continuation it is given becomes
// a task posted on the link, instead of running on the thread that saw the reply. The second catch
// is there for what does not derive from std::exception.
remote::Resume resume_on(RuntimeLink link) {
  return [link = std::move(link)](remote::Continuation step) {
    link.post([step = std::move(step)] {
      // A step that throws ends its task (what it held answers or is
      // released) but never the worker.
      try {
        step();
      } catch (const std::exception& e) {
        platform::write_log_line(platform::kAppLogPrefix, {"tâche réseau interrompue : ", platform::outside(e.what())});
      } catch (...) {
        platform::write_log_line(platform::kAppLogPrefix, {"tâche réseau interrompue : exception inconnue"});
      }
    });
  };
}

// The blocking form: the calling thread stays in the round until it has its result. `runtime` may
// be null here, unlike in the start form, which takes a reference because its continuations need
// it.
std::expected<remote::MetadataSyncResult, std::string> run_metadata_sync_round(
    TaskRuntime* runtime, AppDb& app_db, const SecretStore& secrets, const std::shared_ptr<WorkspaceSession>& session,
    const SyncRoundRequest& request, const remote::LogSink& log, const remote::HttpLimits& limits) {
  auto prepared = prepare_round(runtime, app_db, secrets, session, request, log, limits);
  if (!prepared) return std::unexpected(prepared.error());
  if (auto* at_once = std::get_if<remote::MetadataSyncResult>(&*prepared)) return *at_once;
  auto& round = std::get<PreparedRound>(*prepared);
  return remote::run_metadata_sync_round(round.in, round.steps, log);
}

// The resumable form. `app_db` and `secrets` are used during preparation alone; what later steps
// need, such as the list of workspaces, was captured as shared handles, so these references need
// not last until `done` is called.
void start_metadata_sync_round(TaskRuntime& runtime, AppDb& app_db, const SecretStore& secrets,
                               const std::shared_ptr<WorkspaceSession>& session, const SyncRoundRequest& request,
                               remote::RoundDone done, const remote::LogSink& log, const remote::HttpLimits& limits) {
  auto prepared = prepare_round(&runtime, app_db, secrets, session, request, log, limits);
  // A refusal, like the local result below, calls `done` on the caller's thread before this
  // function returns. Callers must be ready for `done` to run that early.
  if (!prepared) return done(std::unexpected(prepared.error()));
  if (auto* at_once = std::get_if<remote::MetadataSyncResult>(&*prepared)) return done(*at_once);
  auto& round = std::get<PreparedRound>(*prepared);
  remote::start_metadata_sync_round(std::move(round.in), std::move(round.steps), log, resume_on(runtime.link()),
                                    std::move(done));
}

namespace {

// 0 with no workspace open.
std::expected<std::int64_t, std::string> revision_in_session(WorkspaceSession& session,
                                                             Result<std::int64_t> (*read)(db::Connection&)) {
  // The session lock covers both the look at `open` and the read, so the connection cannot be
  // closed in between by code that takes the same lock.
  auto lock = lock_state(session.mutex);
  if (!lock) return std::unexpected(lock.error());
  // A success, not an error: the caller sees the same 0 for no open workspace as for a revision
  // that is 0.
  if (!session.open) return 0;
  auto revision = read(session.open->conn);
  if (!revision) return std::unexpected(revision.error().display());
  return *revision;
}

}  // namespace

// Both public readers differ just by the function they pass: this one reads the peer's revision,
// the next the local one. Each speaks of the workspace open at that moment, whichever it is.
std::expected<std::int64_t, std::string> peer_metadata_revision_in_session(WorkspaceSession& session) {
  return revision_in_session(session, read_peer_revision);
}

std::expected<std::int64_t, std::string> local_metadata_revision_in_session(WorkspaceSession& session) {
  return revision_in_session(session, read_metadata_revision);
}

namespace {

// A creation or a join checked and ready for its request; what follows the
// server's acceptance runs on the workers (files and app.db).
struct Creation {
  // Chosen on this computer, not by the server: either a new UUID or the id of an earlier accepted
  // try.
  std::string workspace_id;
  std::string name;
  std::string server_url;
  // Goes with the creation request and is not stored with the workspace. It is distinct from
  // `body.token`, which becomes the entry's auth token.
  std::string secret;
  // The owner and the token the server is asked to record. creation_key reads the owner, so it
  // must be filled before the key is built.
  CreateWorkspaceRequest body;
  bool sent_before = false;  // the id and token of a try the server may have taken
};

// What names a creation: the same workspace name, owner and server, tried
// again on this computer.
std::string creation_key(const Creation& plan) {
  // Newlines keep the parts apart: name "ab" with owner id "c" does not give the key of "a" with
  // "bc". The first word separates creations from joins, which are kept in the same place. The
  // secret is left out, so a try with a corrected secret still finds the earlier one.
  const auto& owner = plan.body.owner;
  return "création\n" + plan.server_url + '\n' + plan.name + '\n' + owner.id + '\n' + owner.username + '\n' +
         owner.display_name + '\n' + owner.email;
}

// Checks the input and settles the id and token before anything is sent. Nothing is written to
// app.db here, so a request that fails later leaves no row behind.
std::expected<Creation, std::string> prepare_creation(AppDb& app_db, const SecretStore& secrets,
                                                      const RemoteCreation& creation) {
  const std::string name(trim_unicode_space(creation.name));
  if (name.empty()) return std::unexpected(std::string("Le nom du workspace est requis."));
  // The address is reduced before it enters the key: "host" and "host//" become the same one, so a
  // try again typed with a slash is still recognised. An address made of slashes ends up empty and
  // is refused.
  std::string address(trim_unicode_space(creation.server_url));
  while (!address.empty() && address.back() == '/') address.pop_back();
  if (address.empty()) return std::unexpected(std::string("L'URL ou l'IP du serveur est requise."));
  Creation out;
  out.name = name;
  out.server_url = remote::websocket_form_of_address(address);

  auto uid = local_profile_id(app_db);
  if (!uid) return std::unexpected(uid.error());
  out.body.owner.id = *uid;
  out.body.owner.username = derive_member_username(creation.username, creation.display_name);
  const std::string display(trim_unicode_space(creation.display_name));
  // A blank display name falls back to the derived username, the same rule as for a round's
  // member.
  out.body.owner.display_name = display.empty() ? out.body.owner.username : display;
  out.body.owner.email = std::string(trim_unicode_space(creation.email));
  out.body.owner.color = std::string(kOwnerColor);

  {
    // One lock for the kept acceptance and the list of workspaces, so the id is checked against
    // the same state it was read from. The owner was filled in before, as the key needs it.
    auto lock = lock_state(app_db.mutex);
    if (!lock) return std::unexpected(lock.error());
    // A try whose file could not be written: the server has its workspace.
    auto kept = read_accepted_remote_workspace(app_db.conn, secrets, creation_key(out));
    if (!kept) return std::unexpected(kept.error().display());
    // With an acceptance kept, the same id and token are sent again, so the request names the
    // workspace the server may already have. Otherwise both are new.
    if (*kept) {
      out.workspace_id = std::move((*kept)->workspace_id);
      out.body.token = std::move((*kept)->token);
      out.sent_before = true;
    } else {
      out.workspace_id = new_uuid_v4();
      // From the system's random source; kept only in protected app.db rows.
      out.body.token = generate_secret_token();
    }
    // Applies to a kept id as much as to a new one: an id already in the list must not be sent, as
    // its row and file belong to a workspace in use.
    auto rows = list_workspaces(app_db.conn, secrets);
    if (!rows) return std::unexpected(rows.error().display());
    for (const auto& row : *rows)
      if (row.id == out.workspace_id) return std::unexpected(std::string("Collision d'identifiant — réessaie."));
  }
  out.secret = std::string(trim_unicode_space(creation.secret));
  return out;
}

// The local database and the app.db row of a workspace the server accepted.
std::expected<WorkspaceEntry, std::string> record_accepted_workspace(const App& app, AppDb& app_db,
                                                                     const SecretStore& secrets,
                                                                     const std::string& workspace_id,
                                                                     const std::string& name,
                                                                     const std::string& server_url,
                                                                     std::string token) {
  // The file is made first and the row last. A failure on the way leaves no row that points to a
  // missing or unmigrated database; the caller then keeps the id and token for another try.
  auto path = workspace_db_path(app, workspace_id);
  if (!path) return std::unexpected(path.error());
  // The copy starts empty, whatever a removal of the workspace left there.
  if (auto aside = set_aside_left_file(*path, workspace_id); !aside) return std::unexpected(aside.error());
  {
    // The block closes this connection before the workspace is listed, so whoever opens it next
    // finds a migrated file with no connection left over from here.
    auto conn = open_workspace_db(*path);
    if (!conn) return std::unexpected(conn.error().display());
    if (auto migrated = migrate_workspace_db(*conn); !migrated) return std::unexpected(migrated.error().display());
  }
  WorkspaceEntry entry;
  entry.id = workspace_id;
  entry.name = name;
  entry.db_path = workspace_path_text(*path);
  entry.server_url = server_url;
  entry.auth_token = std::move(token);
  {
    auto lock = lock_state(app_db.mutex);
    if (!lock) return std::unexpected(lock.error());
    // Listed, the workspace needs no acceptance kept for a try again.
    auto scope = db::TransactionScope::begin(app_db.conn);
    // The new row and the forgotten acceptance are committed together. A row alone would leave an
    // acceptance whose id the next identical creation picks up, only to be refused as a collision;
    // forgetting alone would lose the id and token. An early return skips the commit.
    if (!scope) return std::unexpected(scope.error().display());
    if (auto inserted = insert_workspace(app_db.conn, secrets, entry); !inserted)
      return std::unexpected(inserted.error().display());
    if (auto forgotten = forget_accepted_remote_workspace(app_db.conn, workspace_id); !forgotten)
      return std::unexpected(forgotten.error().display());
    if (auto committed = scope->commit(); !committed) return std::unexpected(committed.error().display());
    // After the commit and still under the lock, so the shared list does not name a workspace
    // whose row was refused. The steps of sync_db_steps use this same list to open files.
    app_db.listed->add(entry.id);
  }
  return entry;
}

// A workspace the server accepted whose file or row could not be written
// here: its id and token wait in app.db for the try again of the same
// request. What to tell: `told`, why, then what the try again does, or
// that nothing could be kept.
std::string keep_for_a_try_again(AppDb& app_db, const SecretStore& secrets, const std::string& request,
                                 const AcceptedRemoteWorkspace& accepted, const std::string& told,
                                 const std::string& why, const std::string& again, const std::string& lost) {
  // Set when the acceptance could not be kept either, because of the lock or of the write. It
  // decides which ending the user reads.
  std::optional<std::string> failure;
  {
    auto lock = lock_state(app_db.mutex);
    if (!lock)
      failure = lock.error();
    else if (auto kept = keep_accepted_remote_workspace(app_db.conn, secrets, request, accepted); !kept)
      failure = kept.error().display();
  }
  // The second failure goes to the log; the message to the user carries the first one, `why`,
  // which is what has to be put right.
  if (failure)
    platform::write_log_line(platform::kAppLogPrefix,
                             {"acceptation du serveur non gardée : ", platform::outside(*failure)});
  // Reads as, say, "accepted but not saved: disk full" followed by `again` when a new try will
  // pick the workspace up, or by `lost` when it cannot.
  return told + why + " " + (failure ? lost : again);
}

// A creation the server made, or may have made: listed either way with
// the owner token it was sent, so that what the server made is never left
// in nobody's list; its rounds find it once the server has it (and say,
// until then, that the server does not know it). A perhaps is told as such.
std::expected<WorkspaceEntry, std::string> recorded_creation(const App& app, AppDb& app_db, const SecretStore& secrets,
                                                             Creation& plan, const remote::CreationAnswer& answer) {
  // The token is copied, not moved: if recording fails, the plan must still hold it for
  // keep_for_a_try_again.
  auto entry =
      record_accepted_workspace(app, app_db, secrets, plan.workspace_id, plan.name, plan.server_url, plan.body.token);
  if (!entry)
    return std::unexpected(keep_for_a_try_again(
        app_db, secrets, creation_key(plan), {plan.workspace_id, plan.body.token},
        answer.unknown_outcome
            ? *answer.unknown_outcome + " Le workspace n'a pas pu être enregistré sur cet ordinateur : "
            : std::string("Le serveur a créé le workspace, mais il n'a pas pu être enregistré sur cet ordinateur : "),
        entry.error(),
        "Une fois la cause levée, refais la même création (même nom, même serveur) : elle reprendra ce workspace.",
        "Refaire la création en fera un autre sur le serveur."));
  // The plain success. Past this point the workspace is recorded too, but the server's answer was
  // not conclusive.
  if (!answer.unknown_outcome) return entry;
  // An error is returned although the row and file now exist: callers must not take an error from
  // here to mean that nothing was added to the list.
  return std::unexpected(*answer.unknown_outcome +
                         " Le workspace est gardé dans la liste : il se synchronisera dès que le serveur le "
                         "connaîtra, sinon retire-le.");
}

// A join whose input passed the checks, with what the request needs. Unlike a creation, the
// workspace id comes from the user and the token from the server.
struct Joining {
  std::string server_url;
  std::string workspace_id;
  // Holds the invitation as `secret`, with the local profile's id and name.
  JoinRequest body;
  std::optional<std::string> accepted_token;  // the server's, from a try whose write failed
};

// What names a join: the same invitation of the same workspace on the same server.
std::string join_key(const Joining& plan) {
  // The invitation is part of the key, so a token kept for one link is not used for another link
  // to the same workspace.
  return "invitation\n" + plan.server_url + '\n' + plan.workspace_id + '\n' + plan.body.secret;
}

// The workspace of a join the server accepted, written here; when it cannot
// be, its token waits for the next try of the same invitation, and the user
// is told why and that the invitation still goes.
std::expected<WorkspaceEntry, std::string> record_accepted_join(const App& app, AppDb& app_db,
                                                                const SecretStore& secrets, const Joining& plan,
                                                                const std::string& name, std::string token) {
  // Passed as a copy because the failure path below still needs the token. The server has accepted
  // by now, so losing it would cost the user the invitation.
  auto entry = record_accepted_workspace(app, app_db, secrets, plan.workspace_id, name, plan.server_url, token);
  if (entry) return entry;
  return std::unexpected(keep_for_a_try_again(
      app_db, secrets, join_key(plan), {plan.workspace_id, std::move(token)},
      "Le serveur a accepté l'invitation, mais le workspace n'a pas pu être enregistré sur cet ordinateur : ",
      entry.error(), "Une fois la cause levée, réessaie avec la même invitation : elle reste valable sur cet ordinateur.",
      "L'invitation est utilisée : demande un nouveau lien."));
}

// Refuses bad input first, then a workspace already listed, and touches the profile after that, so
// a refused join does not create one.
std::expected<Joining, std::string> prepare_join(AppDb& app_db, const SecretStore& secrets, const RemoteJoin& join) {
  Joining out;
  out.server_url = std::string(trim_unicode_space(join.server_url));
  while (!out.server_url.empty() && out.server_url.back() == '/') out.server_url.pop_back();
  if (!(out.server_url.starts_with("ws://") || out.server_url.starts_with("wss://")))
    return std::unexpected(std::string("L'URL du serveur doit commencer par ws:// ou wss://"));
  out.workspace_id = std::string(trim_unicode_space(join.workspace_id));
  if (!remote::is_joinable_workspace_id(out.workspace_id))
    return std::unexpected(std::string("Le workspace ID doit être un UUID"));
  const std::string invite(trim_unicode_space(join.invite));
  if (invite.empty()) return std::unexpected(std::string("Le lien ne contient pas d'invitation."));
  {
    // Joining a listed id would end in set_aside_left_file moving its database away, so this is
    // refused before any request.
    auto lock = lock_state(app_db.mutex);
    if (!lock) return std::unexpected(lock.error());
    auto rows = list_workspaces(app_db.conn, secrets);
    if (!rows) return std::unexpected(rows.error().display());
    for (const auto& row : *rows)
      if (row.id == out.workspace_id)
        return std::unexpected("Le workspace " + out.workspace_id +
                               " existe déjà sur cette machine — impossible de le rejoindre comme workspace distant.");
  }
  {
    // The profile is created if there is none yet, which a creation does not do: that path loads
    // it and fails on an error.
    auto lock = lock_state(app_db.mutex);
    if (!lock) return std::unexpected(lock.error());
    auto profile = get_or_create_user_profile(app_db.conn);
    if (!profile) return std::unexpected(profile.error().display());
    out.body.profile_id = profile->id;
    out.body.display_name = profile->name;
  }
  // Set before the key is built below: join_key reads `body.secret`, and with it empty a kept
  // token would not be found.
  out.body.secret = invite;
  {
    auto lock = lock_state(app_db.mutex);
    if (!lock) return std::unexpected(lock.error());
    auto kept = read_accepted_remote_workspace(app_db.conn, secrets, join_key(out));
    if (!kept) return std::unexpected(kept.error().display());
    // Present when an earlier try was accepted but could not be written. The callers then go
    // straight to recording, with no request.
    if (*kept) out.accepted_token = std::move((*kept)->token);
  }
  return out;
}

}  // namespace

// The blocking creation: prepare, send, record, all on the calling thread. It follows the same
// steps as the start form below, so a change to one belongs in the other too.
std::expected<WorkspaceEntry, std::string> create_remote_workspace(const App& app, AppDb& app_db,
                                                                   const SecretStore& secrets,
                                                                   const RemoteCreation& creation,
                                                                   const remote::HttpLimits& limits) {
  auto plan = prepare_creation(app_db, secrets, creation);
  if (!plan) return std::unexpected(plan.error());
  auto client = remote::HttpClient::build(limits);
  if (!client) return std::unexpected(client.error());
  // `sent_before` tells the request that the server may already have this id from an earlier try.
  auto sent = remote::send_create_request(*client, plan->server_url, plan->workspace_id, plan->secret, plan->body,
                                         plan->sent_before);
  // Nothing is recorded on an error. A creation the server may have made does not come this way:
  // it arrives as a value with `unknown_outcome` set, and is recorded.
  if (!sent) return std::unexpected(sent.error());
  return recorded_creation(app, app_db, secrets, *plan, *sent);
}

// Takes shared pointers to app.db and the secrets because the recording happens after this
// function returned. `app` is captured by reference and must outlive the request. `done` may run
// before the return when the preparation fails.
void start_create_remote_workspace(TaskRuntime& runtime, const App& app, const std::shared_ptr<AppDb>& app_db,
                                   const std::shared_ptr<SecretStore>& secrets, const RemoteCreation& creation,
                                   remote::Later<WorkspaceEntry> done, const remote::HttpLimits& limits) {
  auto plan = prepare_creation(*app_db, *secrets, creation);
  if (!plan) return done(std::unexpected(plan.error()));
  auto client = remote::HttpClient::build(limits);
  if (!client) return done(std::unexpected(client.error()));
  // Shared with the completion, which needs the id, name and token that were sent in order to
  // record that same workspace.
  auto held = std::make_shared<Creation>(std::move(*plan));
  remote::start_create_request(*client, held->server_url, held->workspace_id, held->secret, held->body,
                               resume_on(runtime.link()),
                               [&app, app_db, secrets, held,
                                done](std::expected<remote::CreationAnswer, std::string> sent) {
                                 if (!sent) return done(std::unexpected(sent.error()));
                                 // Runs as a task on the runtime through resume_on: creating the
                                 // file and writing app.db happen there, not on the thread that
                                 // handles the reply.
                                 done(recorded_creation(app, *app_db, *secrets, *held, *sent));
                               },
                               held->sent_before);
}

std::expected<WorkspaceEntry, std::string> join_remote_workspace(const App& app, AppDb& app_db,
                                                                 const SecretStore& secrets, const RemoteJoin& join,
                                                                 const remote::HttpLimits& limits) {
  auto plan = prepare_join(app_db, secrets, join);
  if (!plan) return std::unexpected(plan.error());
  // The server took this invitation in an earlier try, so no request is sent: the kept token is
  // written with the name given now, as the name is not part of the key.
  if (plan->accepted_token)
    return record_accepted_join(app, app_db, secrets, *plan, join.name, std::move(*plan->accepted_token));
  auto client = remote::HttpClient::build(limits);
  if (!client) return std::unexpected(client.error());
  auto token = remote::send_join_request(*client, plan->server_url, plan->workspace_id, plan->body);
  if (!token) return std::unexpected(token.error());
  return record_accepted_join(app, app_db, secrets, *plan, join.name, std::move(*token));
}

// The resumable join, with the same ownership as the creation: shared app.db and secrets, `app` by
// reference.
void start_join_remote_workspace(TaskRuntime& runtime, const App& app, const std::shared_ptr<AppDb>& app_db,
                                 const std::shared_ptr<SecretStore>& secrets, const RemoteJoin& join,
                                 remote::Later<WorkspaceEntry> done, const remote::HttpLimits& limits) {
  auto plan = prepare_join(*app_db, *secrets, join);
  if (!plan) return done(std::unexpected(plan.error()));
  // File and row are written on the caller's thread here, and `done` is called before the return,
  // as no reply is awaited.
  if (plan->accepted_token)
    return done(record_accepted_join(app, *app_db, *secrets, *plan, join.name, std::move(*plan->accepted_token)));
  auto client = remote::HttpClient::build(limits);
  if (!client) return done(std::unexpected(client.error()));
  // The completion needs the plan for the id, the address and, if the write fails, the key. `name`
  // is copied apart because it belongs to `join`, which may be gone by then.
  auto held = std::make_shared<Joining>(std::move(*plan));
  remote::start_join_request(*client, held->server_url, held->workspace_id, held->body, resume_on(runtime.link()),
                             [&app, app_db, secrets, held, name = join.name,
                              done](std::expected<std::string, std::string> token) {
                               if (!token) return done(std::unexpected(token.error()));
                               done(record_accepted_join(app, *app_db, *secrets, *held, name, std::move(*token)));
                             });
}

// The revision readers answer in place; the three commands that talk to a server are resumable and
// answer through an Answerer. The arg list after each handler follows the order of its parameters,
// the Answerer aside, so both must be changed together.
std::vector<CommandEntry> sync_commands() {
  return {
      command("peer_metadata_revision", Execution::Sync,
              [](const std::shared_ptr<WorkspaceSession>& session) { return peer_metadata_revision_in_session(*session); },
              arg::State<WorkspaceSession>{"nodesState"}),
      command("local_metadata_revision", Execution::Sync,
              [](const std::shared_ptr<WorkspaceSession>& session) { return local_metadata_revision_in_session(*session); },
              arg::State<WorkspaceSession>{"nodesState"}),
      resumable_command(
          "sync_workspace_metadata",
          [](const Answerer& answer, const std::string& workspace_id, const std::optional<std::string>& username,
             const std::optional<std::string>& display_name, const std::optional<std::string>& email,
             const std::optional<bool>& force, const std::shared_ptr<WorkspaceSession>& session,
             const std::shared_ptr<AppDb>& app_db, const std::shared_ptr<SecretStore>& secrets, App& app) {
            // A missing `force` counts as false. The identity parts stay optional and are judged
            // in prepare_round.
            SyncRoundRequest request{workspace_id, username, display_name, email, force.value_or(false)};
            // Captures the events handle, not the app: an upload may report a refusal after this
            // command was answered. The handle may be null, in which case the refusal is not
            // announced.
            request.upload_refused = [events = app.events](const AssetUploadRefused& refused) {
              if (events) events->emit(kAssetUploadRefusedEvent, json::to_text(refused));
            };
            // The secrets store and app.db are only read before the first request.
            start_metadata_sync_round(*app.runtime, *app_db, *secrets, session, request,
                                      [answer](remote::RoundResult result) { answer.answer(std::move(result)); });
          },
              arg::Json<std::string>{"workspaceId"}, arg::Json<std::optional<std::string>>{"username"},
              arg::Json<std::optional<std::string>>{"displayName"}, arg::Json<std::optional<std::string>>{"email"},
              arg::Json<std::optional<bool>>{"force"}, arg::State<WorkspaceSession>{"nodesState"},
              arg::State<AppDb>{"appState"}, arg::State<SecretStore>{"secrets"}, arg::AppHandle{}),
      resumable_command(
          "create_remote_workspace",
          [](const Answerer& answer, App& app, const std::shared_ptr<AppDb>& app_db,
             const std::shared_ptr<SecretStore>& secrets, const std::string& name, const std::string& server_url,
             const std::string& secret, const std::string& username, const std::string& display_name,
             const std::string& email) {
            start_create_remote_workspace(*app.runtime, app, app_db, secrets,
                                          RemoteCreation{name, server_url, secret, username, display_name, email},
                                          [answer](std::expected<WorkspaceEntry, std::string> entry) {
                                            // The Answerer is copied into the completion, which
                                            // lets the worker go while the server is awaited.
                                            answer.answer(std::move(entry));
                                          });
          },
          arg::AppHandle{}, arg::State<AppDb>{"state"}, arg::State<SecretStore>{"secrets"},
          arg::Json<std::string>{"name"}, arg::Json<std::string>{"serverUrl"}, arg::Json<std::string>{"secret"},
          arg::Json<std::string>{"username"}, arg::Json<std::string>{"displayName"}, arg::Json<std::string>{"email"}),
      resumable_command(
          "join_remote_workspace",
          [](const Answerer& answer, App& app, const std::shared_ptr<AppDb>& app_db,
             const std::shared_ptr<SecretStore>& secrets, const std::string& name, const std::string& server_url,
             const std::string& workspace_id, const std::string& invite) {
            start_join_remote_workspace(*app.runtime, app, app_db, secrets,
                                        RemoteJoin{name, server_url, workspace_id, invite},
                                        [answer](std::expected<WorkspaceEntry, std::string> entry) {
                                          // A refused input comes through here as well, before the
                                          // handler returns: the command is answered by one path
                                          // for every outcome.
                                          answer.answer(std::move(entry));
                                        });
          },
          arg::AppHandle{}, arg::State<AppDb>{"state"}, arg::State<SecretStore>{"secrets"},
          arg::Json<std::string>{"name"}, arg::Json<std::string>{"serverUrl"}, arg::Json<std::string>{"workspaceId"},
          arg::Json<std::string>{"invite"}),
  };
}

}  // namespace ombrel::app
