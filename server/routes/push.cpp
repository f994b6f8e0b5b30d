#include "server/routes/push.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <unordered_set>

#include "core/records/replies.hpp"
#include "core/sync/apply_ops.hpp"
#include "core/sync/late_edits.hpp"
#include "core/sync/push_batches.hpp"
#include "server/gate.hpp"
#include "server/http/log.hpp"
#include "server/routes/common.hpp"
#include "server/server.hpp"
#include "server/sync/room.hpp"
#include "server/wire/push.hpp"
#include "server/workspaces.hpp"
#include "json/record.hpp"

namespace ombrel::server {

namespace asio = boost::asio;

namespace {

MemberRole member_role_of(AccessRole role) {
  switch (role) {
    case AccessRole::Owner:
      return MemberRole::Owner;
    case AccessRole::Admin:
      return MemberRole::Admin;
    case AccessRole::Editor:
      return MemberRole::Editor;
    case AccessRole::Viewer:
    case AccessRole::Host:
      break;
  }
  return MemberRole::Viewer;
}

// The verdict on a batch applied before, whole or its start, names besides
// what the last applied batch set aside the journal lines it carries of
// edits set aside then: the guest holds them again only when its copy was
// put back since. A line the verdict names already is named once.
Status name_lines_set_aside_before(db::Connection& conn, const std::vector<MetadataOp>& ops,
                                   PushBatchVerdict& verdict) {
  const bool whole = verdict.kind == PushBatchVerdict::Kind::AlreadyApplied;
  auto lines = lines_set_aside_before(conn, ops, whole ? BatchApplied::Whole : BatchApplied::Start);
  if (!lines) return std::unexpected(lines.error());
  std::unordered_set<std::string> named;
  if (verdict.set_aside)
    for (const auto& edit : verdict.set_aside->set_aside)
      if (edit.events) named.insert(edit.events->begin(), edit.events->end());
  for (auto& edit : *lines) {
    std::erase_if(*edit.events, [&](const std::string& id) { return named.contains(id); });
    if (edit.events->empty()) continue;
    if (!verdict.set_aside) verdict.set_aside.emplace();
    verdict.set_aside->set_aside.push_back(std::move(edit));
  }
  return {};
}

// The batch in one immediate transaction: every operation or none, and the
// record of a named batch with them, so that a kill between the commit and
// the reply leaves a batch both applied and known as applied. A named batch
// applied before (wholly or in part), or one that reaches rows applied
// before from a guest that `cuts` batches, is not applied: the verdict says
// so.
Result<std::uint64_t> apply_batch(db::Connection& conn, std::vector<MetadataOp>& ops,
                                  const ResolvedAccess& access, const std::optional<PushBatchName>& name, bool cuts,
                                  PushBatchVerdict& verdict, std::vector<SetAsideEdit>& set_aside) {
  auto tx = db::Transaction::begin(conn, db::TransactionMode::Immediate);
  if (!tx) return std::unexpected(tx.error());
  if (name) {
    auto judged = judge_push_batch(conn, *name);
    if (!judged) return std::unexpected(judged.error());
    verdict = *judged;
    // A guest that cannot cut the batch would send it whole again.
    if (verdict.kind == PushBatchVerdict::Kind::ReachesApplied && !cuts) verdict.kind = PushBatchVerdict::Kind::Fresh;
    if (verdict.kind == PushBatchVerdict::Kind::ReachesApplied) return 0;  // nothing written
    if (verdict.kind != PushBatchVerdict::Kind::Fresh) {
      if (auto named = name_lines_set_aside_before(conn, ops, verdict); !named) return std::unexpected(named.error());
      return 0;  // nothing written: the transaction rolls back
    }
  }
  auto applied = access.role == AccessRole::Host
                     ? stamp_push_actor(conn, ops, access.profile_id, &set_aside)
                     : apply_push_for_role(conn, ops, access.profile_id, member_role_of(access.role), &set_aside);
  if (!applied) return applied;  // the transaction rolls back as it goes
  if (name)
    if (auto recorded = record_applied_push_batch(conn, *name, set_aside); !recorded)
      return std::unexpected(recorded.error());
  if (auto done = tx->commit(); !done) return std::unexpected(done.error());
  return applied;
}

// The batch's name, when the guest gave one that reads.
std::optional<PushBatchName> batch_name(const Request& request) {
  auto value = request.headers.first(kPushBatchHeader);
  if (!value) return std::nullopt;
  return parse_push_batch_header(*value);
}

// The reply to a named batch applied before: 204 when all of it was (the
// guest drops it), 409 with what was when only its start was. Either names
// the edits the applied batch set aside, as its own reply did, when it is
// the reply that takes that batch off the guest's queue. A batch that
// reaches rows applied before gets a 409 with where they start: the guest
// sends what comes before alone.
Response already_applied(const std::string& workspace_id, const Endpoint& client, const PushBatchName& name,
                         const PushBatchVerdict& verdict) {
  if (verdict.kind == PushBatchVerdict::Kind::ReachesApplied) {
    const std::string from = std::to_string(verdict.applied_from);
    server_log(LogStream::Err, {"push sur ", outside(workspace_id), " (", endpoint_text(client), ") : lot ",
                                outside(push_batch_header_value(name)), " déjà appliqué à partir de ", from,
                                ", renvoyé au client pour ce qui précède"});
    Response reply = Response::empty(409);
    reply.set(std::string(kAppliedFromHeader), from);
    return reply;
  }
  const std::string through = std::to_string(verdict.applied_through);
  if (verdict.kind == PushBatchVerdict::Kind::AlreadyApplied) {
    server_log(LogStream::Out, {"push déjà appliqué : ", outside(workspace_id), " ← ", endpoint_text(client),
                                " (lot ", outside(push_batch_header_value(name)), "), rien de réappliqué"});
    if (verdict.set_aside) return Response::json(200, json::to_text(*verdict.set_aside));
    return Response::empty(204);
  }
  server_log(LogStream::Err, {"push sur ", outside(workspace_id), " (", endpoint_text(client), ") : lot ",
                              outside(push_batch_header_value(name)), " déjà appliqué jusqu'à ", through,
                              ", renvoyé au client"});
  Response reply = verdict.set_aside ? Response::json(409, json::to_text(*verdict.set_aside)) : Response::empty(409);
  reply.set(std::string(kAppliedThroughHeader), through);
  return reply;
}

asio::awaitable<Response> push(const ServerState& state, RouteInputs& in) {
  const std::string& workspace_id = in.params[0];
  const Endpoint& client = in.request.peer;
  auto opened = co_await server_open_workspace(state, workspace_id);
  if (!opened) {
    server_log(LogStream::Err, {"push refusé : ", outside(opened.error())});
    co_return Response::empty(404);
  }
  auto checked =
      co_await check_bearer_token(state.admission(), *opened, in.request.headers, in.query, client);
  if (auto* refusal = std::get_if<RefusalKind>(&checked)) {
    log_token_refusal(workspace_id, client, *refusal);
    co_return refusal_response(*refusal);
  }
  const auto access = std::get<ResolvedAccess>(std::move(checked));
  if (access.role == AccessRole::Viewer) {
    server_log(LogStream::Err,
               {"push viewer refusé sur ", outside(workspace_id), " (", endpoint_text(client), ")"});
    co_return Response::empty(403);
  }
  if (auto outdated = co_await check_client_protocol(state, *opened, in.query, workspace_id, client))
    co_return std::move(*outdated);

  auto read = wire::read_push_request(in.request.body);
  in.request.body = std::string();  // the operations hold what they need
  if (!read) {
    server_log(LogStream::Err, {"push illisible sur ", outside(workspace_id), " (", endpoint_text(client),
                                ") : ", read.error().label()});
    co_return Response::text(read.error().status(), read.error().text);
  }
  std::vector<MetadataOp> ops = std::move(*read);
  const std::size_t sent = ops.size();
  const auto name = batch_name(in.request);
  const bool cuts = in.request.headers.first(kPushCutsHeader).has_value();

  Result<std::uint64_t> applied = 0;
  PushBatchVerdict verdict;
  std::vector<SetAsideEdit> set_aside;
  Result<std::optional<PulledLineage>> reached = std::nullopt;
  {
    auto conn = co_await lock_workspace_connection(*opened);
    if (!conn) co_return Response::empty(503);  // the request was abandoned
    applied = apply_batch(**conn, ops, access, name, cuts, verdict, set_aside);
    if (!applied) {
      server_log(LogStream::Err,
                 {"push sur ", outside(workspace_id), " échoué : ", outside(applied.error().display())});
      co_return Response::empty(500);
    }
    reached = server_revision_reached(**conn);
  }
  // The batch is applied: a revision that cannot be read is only not named.
  if (!reached) {
    server_log(LogStream::Err, {"push sur ", outside(workspace_id), " : révision illisible, non donnée : ",
                                outside(reached.error().display())});
    reached = std::nullopt;
  }
  if (verdict.kind != PushBatchVerdict::Kind::Fresh)
    co_return naming_revision(already_applied(workspace_id, client, *name, verdict), *reached);
  // The content rooms of deleted nodes are forgotten, after the connection
  // lock and never under it (rooms map before connection is the lock order).
  if (const auto gone = deleted_node_ids(ops); !gone.empty()) co_await sync::forget_rooms(*state.rooms, workspace_id, gone);

  // The batch's memory goes back once the reply is on its way: freeing ten
  // thousand operations is a good part of a millisecond the pusher need not
  // wait for.
  const std::size_t kept = ops.size();
  // The executor apart: g++ 12 mishandles a temporary in an expression that
  // also suspends.
  const auto executor = co_await asio::this_coro::executor;
  asio::post(executor, [released = std::move(ops)] {});

  const std::string role(role_log_name(access.role));
  if (sent > kept)
    server_log(LogStream::Err,
               {"push sur ", outside(workspace_id), " (", endpoint_text(client),
                ") : ", std::to_string(sent - kept), " opération·s écartée·s, non permise·s au rôle ", role});
  server_log(LogStream::Out, {"push appliqué : ", outside(workspace_id), " ← ", endpoint_text(client), " (",
                              std::to_string(*applied), " ops, rôle : ", role, ")"});
  // The pusher is told which objects' edits did not land: a client from
  // before takes any 2xx as the batch accepted and reads no body.
  if (!set_aside.empty())
    co_return naming_revision(Response::json(200, json::to_text(PushReply{std::move(set_aside)})), *reached);
  co_return naming_revision(Response::empty(204), *reached);
}

}  // namespace

std::vector<std::string> deleted_node_ids(const std::vector<MetadataOp>& ops) {
  std::vector<std::string> ids;
  for (const auto& op : ops) {
    if (const auto* o = std::get_if<MetadataOp::DeleteObject>(&op.data))
      ids.push_back(o->id);
    else if (const auto* w = std::get_if<MetadataOp::DeleteWhiteboard>(&op.data))
      ids.push_back(w->id);
    else if (const auto* f = std::get_if<MetadataOp::DeleteFolder>(&op.data))
      ids.push_back(f->id);
    else if (const auto* t = std::get_if<MetadataOp::DeletePmTask>(&op.data))
      ids.push_back(t->id);
  }
  return ids;
}

Handler serve_push(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    co_return with_protocol_header(co_await push(state, in));
  };
}

}  // namespace ombrel::server
