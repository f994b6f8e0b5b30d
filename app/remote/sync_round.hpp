// One metadata sync round of a workspace held on a server: push the queued
// operations, start the asset upload, pull the snapshot, apply it, and
// register the local user again when the pull showed them missing; then,
// once the push went through, hand the server the named versions and
// deletions of versions it may have lost (app/remote/version_resend.hpp). A journal
// longer than one page of the pull comes page after page in the same round,
// each page after the first asked for alone (the server sends it alone while
// the workspace did not move); the round says synced once it is whole.
//
// Refusals that the page acts on (revoked access, a client or server too
// old) come back as `blocked`, not as errors; an unreachable server or a
// refused push is logged and the round goes on or answers `synced` false.
//
// The server protocol table (workspace id to the level its server last
// announced) lives in memory only: the first round of a run pulls before it
// pushes, and sends the queue in the same round once that pull recorded a
// level of 12 or more.
//
// The round reaches the workspace database only through `WorkspaceDb`, one
// step at a time (the caller takes the session lock per step); it takes no
// lock across a network wait, and no thread waits on the network: each
// reply resumes the round through its Resume.
//
// Thread safety: rounds may run concurrently, also for one workspace; the
// protocol table is behind its own mutex.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/remote/http_client.hpp"
#include "app/remote/resume.hpp"
#include "core/db/db.hpp"
#include "core/records/metadata_sync_result.hpp"
#include "core/sync/queue.hpp"
#include "core/sync/server_put_back.hpp"
#include "core/sync/snapshot.hpp"
#include "json/record.hpp"

namespace ombrel::app::remote {

// What a round did, as the page receives it: the shared record.
using ombrel::MetadataSyncResult;

// Runs one step on the workspace's database; its failure is the step's text.
using DbStep = std::function<std::expected<void, std::string>(db::Connection&)>;
using WorkspaceDb = std::function<std::expected<void, std::string>(const DbStep&)>;

enum class LogStream { Error, Output };
// Receives whole log lines (line end included), outside values escaped.
using LogSink = std::function<void(LogStream, const std::string&)>;
LogSink standard_log_sink();

// Who the local user is in the workspace, when the page told (the member
// username already derived from its username and display name).
struct MemberIdentity {
  std::string username;
  std::string display_name;
  std::string email;
  std::string profile_id;
};

struct SyncRoundInput {
  std::string workspace_id;
  std::string server_url;  // the row's address (a round of a local workspace never gets here)
  std::optional<std::string> auth_token;
  std::string profile_id;  // `uid`
  std::optional<MemberIdentity> member;
  bool force = false;
  // The reply's head within 8 s; a body then takes as long as it keeps coming.
  HttpLimits limits = HttpLimits::head_then_inactivity(std::chrono::seconds(8));
  PushBodyLimits push_limits;
  // Called when the push gate is open, with the server's base address; starts
  // the asset upload unless one is running.
  std::function<void(const std::string& base)> start_asset_upload;
  // Runs the asset collection after an applied snapshot; its outcome is ignored.
  std::function<void()> collect_assets;
};

using RoundResult = std::expected<MetadataSyncResult, std::string>;
using RoundDone = std::function<void(RoundResult)>;

// Starts a round: its first steps run on the calling thread, each reply
// resumes it through `resume` (the workers, normally), and `done` receives
// its result once. No thread waits on the server meanwhile; when `resume`
// drops a step the round ends there and `done` is released uncalled.
void start_metadata_sync_round(SyncRoundInput input, WorkspaceDb db, LogSink log, Resume resume, RoundDone done);

// The waiting form: the same round, every step on the calling thread.
RoundResult run_metadata_sync_round(const SyncRoundInput& input, const WorkspaceDb& db, const LogSink& log);

// The process-wide protocol table.
std::optional<std::uint32_t> known_server_protocol(std::string_view workspace_id);
// Records and answers the level a reply announces: its header, or 4 for a
// server from before the header (see `answerer_of`). An answer from the
// path (a portal's page, a bare 204, a proxy's 502) announces nothing and
// leaves the level last announced.
std::optional<std::uint32_t> record_server_protocol(std::string_view workspace_id, const HttpReply& reply);
void forget_server_protocol(std::string_view workspace_id);

// A push that did not go through (no reply, a refusal) waits before it is
// tried again: 1 s, then twice as long each time, 60 s at most; the pulls go
// on. A push refused to the role ends its pause as soon as a pull shows a
// role that edits.
inline constexpr std::chrono::milliseconds kFirstPushPause{1000};
inline constexpr std::chrono::milliseconds kLongestPushPause{60'000};
void forget_push_pause(std::string_view workspace_id);

// How many times the workspace was forgotten in this run. A round records
// it at its start; its steps stop once the count moved, so that a round in
// flight never writes the file of a workspace forgotten meanwhile.
std::uint64_t workspace_forget_count(std::string_view workspace_id);
// Forgetting a workspace, before its files go: moves the count and ends its
// asset upload in flight.
void note_workspace_forgotten(std::string_view workspace_id);

bool is_access_revoked_refusal(const HttpReply& reply);
// `required` of a 426 body, or nothing when it cannot be read.
std::optional<std::uint32_t> read_outdated_client_reply(const HttpReply& reply);

// The core work of the steps, on one connection. Applying a pulled snapshot
// answers what it found of a server put back to an earlier state;
// `revision_sent` is the highest server revision the pull's cursors named;
// `author` the local user's profile, as the server names the pusher.
Result<std::optional<ServerPutBack>> apply_pulled_snapshot(db::Connection& conn, const WorkspaceSnapshot& snapshot,
                                                           std::int64_t revision_sent, std::string_view author = {});
// Queues the local user's registration again unless a member operation for
// that username is still queued.
std::expected<void, std::string> reconcile_member_registration(db::Connection& conn, const MemberIdentity& member,
                                                               std::string_view workspace_id, const LogSink& log);

}  // namespace ombrel::app::remote
