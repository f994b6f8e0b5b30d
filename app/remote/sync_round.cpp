#include "app/remote/sync_round.hpp"

#include <sqlite3.h>

#include <iostream>
#include <map>
#include <mutex>
#include <utility>

#include "app/platform/log.hpp"
#include "app/remote/asset_upload.hpp"
#include "app/remote/requests.hpp"
#include "app/remote/resume.hpp"
#include "app/remote/routes.hpp"
#include "core/access/members.hpp"
#include "core/records/replies.hpp"
#include "core/schema/protocol_level.hpp"
#include "core/sync/requests.hpp"
#include "core/sync/snapshot_apply.hpp"

namespace ombrel::app::remote {

namespace {

using platform::format_log_line;
using platform::outside;

constexpr std::uint32_t kAssumedServerLevel = 4;

struct ProtocolTable {
  std::mutex mutex;
  std::map<std::string, std::uint32_t, std::less<>> levels;
};
ProtocolTable& protocol_table() {
  static ProtocolTable table;
  return table;
}

struct ForgetCounts {
  std::mutex mutex;
  std::map<std::string, std::uint64_t, std::less<>> counts;
};
ForgetCounts& forget_counts() {
  static ForgetCounts counts;
  return counts;
}

bool tab_or_visible_ascii(std::string_view value) {
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

std::string_view trim_blanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

std::expected<void, std::string> as_text(Status status) {
  if (!status) return std::unexpected(status.error().display());
  return {};
}

MetadataSyncResult blocked_result(std::string reason, std::optional<std::uint32_t> required = std::nullopt) {
  MetadataSyncResult r;
  r.blocked = std::move(reason);
  r.required = required;
  return r;
}

struct Cursors {
  std::int64_t pulled_revision = 0;
  EventCursor events;
  std::int64_t thinning_id = 0;
};

std::expected<void, std::string> read_cursors(db::Connection& conn, bool force, Cursors& c) {
  if (!force) {
    auto rev = read_last_pulled_revision(conn);
    if (!rev) return std::unexpected(rev.error().display());
    c.pulled_revision = *rev;
  }
  auto events = read_last_pulled_event_cursor(conn);
  if (!events) return std::unexpected(events.error().display());
  c.events = std::move(*events);
  auto thinning = read_last_pulled_thinning_id(conn);
  if (!thinning) return std::unexpected(thinning.error().display());
  c.thinning_id = *thinning;
  return {};
}

// What the round reads before its first request, in one database step: the
// pull's cursors and, when the push gate is open, the push's body.
struct RoundStart {
  Cursors cursors;
  std::optional<PushBody> push;
};

std::expected<RoundStart, std::string> read_round_start(const WorkspaceDb& db, bool force, bool gate_open) {
  RoundStart start;
  auto run = db([&](db::Connection& conn) -> std::expected<void, std::string> {
    if (auto read = read_cursors(conn, force, start.cursors); !read) return read;
    if (!gate_open) return {};
    auto body = build_push_body(conn);
    if (!body) return std::unexpected(body.error().display());
    start.push = std::move(*body);
    return {};
  });
  if (!run) return std::unexpected(run.error());
  return start;
}

// The body is the queue's text as read: moved in, never copied.
std::expected<HttpRequest, std::string> push_request(const SyncRoundInput& in, const std::string& base,
                                                     std::string body) {
  auto url = workspace_route(base, in.workspace_id, {"push"});
  if (!url) return std::unexpected(url.error());
  HttpRequest request;
  request.method = "POST";
  request.url = *url;
  request.query_pair("pv", std::to_string(kClientProtocolLevel)).query_pair("uid", in.profile_id);
  request = with_bearer_token(std::move(request), in.auth_token);
  request.json(std::move(body));
  return request;
}

// What the push decided: go on to the pull, or end the round with a result.
using PushEnd = std::optional<std::expected<MetadataSyncResult, std::string>>;

PushEnd push_outcome(const SyncRoundInput& in, const WorkspaceDb& db, const PushBody& batch,
                     const HttpOutcome& outcome, const LogSink& log) {
  const std::string& ws = in.workspace_id;
  if (!outcome) {
    log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"push de ", outside(ws), " injoignable : ",
                                                                    outside(outcome.error().text), " — retentera"}));
    return std::nullopt;
  }
  const HttpReply& reply = *outcome;
  record_server_protocol(ws, reply);
  const auto status = reply.status;
  const std::string count = std::to_string(batch.op_count);
  auto acknowledge = [&]() -> PushEnd {
    auto ack = db([&](db::Connection& conn) { return as_text(acknowledge_push(conn, batch)); });
    if (!ack) return std::unexpected(ack.error());
    return std::nullopt;
  };
  if (status == 426) {
    log(LogStream::Error,
        format_log_line(platform::kAppLogPrefix, {"push de ", outside(ws), " refusé : client trop ancien"}));
    return blocked_result("client_outdated", read_outdated_client_reply(reply));
  }
  if (status >= 200 && status <= 299) {
    log(LogStream::Output,
        format_log_line(platform::kAppLogPrefix, {"push de ", outside(ws), " : ", std::string_view(count), " ops acceptées"}));
    return acknowledge();
  }
  if (status == 403) {
    // A viewer's operations will never be accepted: they leave the queue.
    log(LogStream::Error, format_log_line(platform::kAppLogPrefix,
                                          {"push de ", outside(ws), " refusé (viewer) : ", std::string_view(count), " ops abandonnées"}));
    return acknowledge();
  }
  if (status == 401) {
    if (is_access_revoked_refusal(reply)) {
      log(LogStream::Error,
          format_log_line(platform::kAppLogPrefix, {"push de ", outside(ws), " refusé : accès révoqué"}));
      return blocked_result("access_revoked");
    }
    return std::unexpected(std::string("401 : token invalide ou révoqué"));
  }
  const std::string status_text = status_line(status);
  log(LogStream::Error, format_log_line(platform::kAppLogPrefix,
                                        {"push de ", outside(ws), " : HTTP ", std::string_view(status_text), " — retentera"}));
  return std::nullopt;
}

RoundResult pull_outcome(const SyncRoundInput& in, const WorkspaceDb& db, HttpOutcome& outcome, const LogSink& log) {
  const std::string& ws = in.workspace_id;
  if (!outcome) {
    log(LogStream::Error, format_log_line(platform::kAppLogPrefix,
                                          {"snapshot de ", outside(ws), " injoignable : ", outside(outcome.error().text)}));
    return MetadataSyncResult{};
  }
  HttpReply& reply = *outcome;
  if (reply.status == 401) {
    if (is_access_revoked_refusal(reply)) {
      log(LogStream::Error,
          format_log_line(platform::kAppLogPrefix, {"snapshot de ", outside(ws), " refusé : accès révoqué"}));
      return blocked_result("access_revoked");
    }
    return std::unexpected(std::string("401 : token invalide ou révoqué"));
  }
  const std::uint32_t server_level = record_server_protocol(ws, reply);
  if (reply.status == 426) {
    log(LogStream::Error,
        format_log_line(platform::kAppLogPrefix, {"snapshot de ", outside(ws), " refusé : client trop ancien"}));
    return blocked_result("client_outdated", read_outdated_client_reply(reply));
  }
  if (server_level < static_cast<std::uint32_t>(kClientProtocolLevel)) {
    const std::string theirs = std::to_string(server_level);
    const std::string ours = std::to_string(kClientProtocolLevel);
    log(LogStream::Error,
        format_log_line(platform::kAppLogPrefix, {"serveur de ", outside(ws), " en retard : pv=",
                                                  std::string_view(theirs), ", le nôtre ", std::string_view(ours)}));
    return blocked_result("server_outdated");
  }
  if (reply.status == 204) {
    MetadataSyncResult r;
    r.synced = true;
    return r;
  }
  if (reply.status < 200 || reply.status > 299) {
    const std::string status_text = status_line(reply.status);
    log(LogStream::Error, format_log_line(platform::kAppLogPrefix,
                                          {"snapshot de ", outside(ws), " : HTTP ", std::string_view(status_text)}));
    return MetadataSyncResult{};
  }

  auto body = std::move(reply).text();
  if (!body) return std::unexpected("snapshot illisible : " + body.error());
  auto snapshot = read_workspace_snapshot(*body);
  if (!snapshot) return std::unexpected("snapshot illisible : " + snapshot.error().display());
  body->clear();
  const std::uint64_t count = snapshot->objects.size();
  auto applied = db([&](db::Connection& conn) { return as_text(apply_pulled_snapshot(conn, *snapshot)); });
  if (!applied) return std::unexpected(applied.error());

  if (snapshot->my_role != std::optional<std::string>("viewer") && in.member) {
    const MemberIdentity& me = *in.member;
    const bool present = std::ranges::any_of(snapshot->members, [&](const Member& m) {
      return m.username == me.username && m.profile_id == std::optional<std::string>(me.profile_id);
    });
    if (!present) {
      auto done = db([&](db::Connection& conn) { return reconcile_member_registration(conn, me, ws, log); });
      if (!done) return std::unexpected(done.error());
    }
  }
  if (in.collect_assets) in.collect_assets();

  MetadataSyncResult r;
  r.synced = true;
  r.changed = true;
  r.role = snapshot->my_role;
  r.applied_entity_count = count;
  return r;
}

}  // namespace

LogSink standard_log_sink() {
  return [](LogStream stream, const std::string& line) {
    auto& out = stream == LogStream::Output ? std::cout : std::cerr;
    out << line << std::flush;
  };
}

std::optional<std::uint32_t> known_server_protocol(std::string_view workspace_id) {
  auto& table = protocol_table();
  std::lock_guard lock(table.mutex);
  auto it = table.levels.find(workspace_id);
  if (it == table.levels.end()) return std::nullopt;
  return it->second;
}

std::uint32_t record_server_protocol(std::string_view workspace_id, const HttpReply& reply) {
  auto header = reply.header(kProtocolHeader);
  if (header && !tab_or_visible_ascii(*header)) header.reset();
  const std::uint32_t level = parse_protocol_header(header, kAssumedServerLevel);
  auto& table = protocol_table();
  std::lock_guard lock(table.mutex);
  table.levels.insert_or_assign(std::string(workspace_id), level);
  return level;
}

void forget_server_protocol(std::string_view workspace_id) {
  auto& table = protocol_table();
  std::lock_guard lock(table.mutex);
  if (auto it = table.levels.find(workspace_id); it != table.levels.end()) table.levels.erase(it);
}

std::uint64_t workspace_forget_count(std::string_view workspace_id) {
  auto& table = forget_counts();
  std::lock_guard lock(table.mutex);
  auto it = table.counts.find(workspace_id);
  return it == table.counts.end() ? 0 : it->second;
}

void note_workspace_forgotten(std::string_view workspace_id) {
  {
    auto& table = forget_counts();
    std::lock_guard lock(table.mutex);
    auto it = table.counts.find(workspace_id);
    if (it == table.counts.end())
      table.counts.emplace(std::string(workspace_id), 1);
    else
      ++it->second;
  }
  forget_asset_upload(workspace_id);
}

bool is_access_revoked_refusal(const HttpReply& reply) {
  if (reply.status != 401) return false;
  auto value = reply.header(kRefusalHeader);
  return value && tab_or_visible_ascii(*value) && trim_blanks(*value) == "access_revoked";
}

std::optional<std::uint32_t> read_outdated_client_reply(const HttpReply& reply) {
  auto text = reply.text();
  if (!text) return std::nullopt;
  auto decoded = json::from_text<OutdatedClient>(*text);
  if (!decoded) return std::nullopt;
  return decoded->required;
}

Status apply_pulled_snapshot(db::Connection& conn, const WorkspaceSnapshot& snapshot) {
  if (auto s = apply_snapshot(conn, snapshot); !s) return s;
  if (snapshot.revision > 0)
    if (auto s = set_last_pulled_revision(conn, snapshot.revision); !s) return s;
  if (snapshot.object_events_cursor) {
    EventCursor cursor{snapshot.object_events_cursor->revision, snapshot.object_events_cursor->event_id};
    if (auto s = set_last_pulled_event_cursor(conn, cursor); !s) return s;
  }
  if (snapshot.history_thinnings_cursor)
    if (auto s = set_last_pulled_thinning_id(conn, *snapshot.history_thinnings_cursor); !s) return s;
  return {};
}

std::expected<void, std::string> reconcile_member_registration(db::Connection& conn, const MemberIdentity& member,
                                                               std::string_view workspace_id, const LogSink& log) {
  auto statement =
      conn.prepare("SELECT EXISTS(SELECT 1 FROM sync_queue WHERE entity_kind = 'member' AND entity_id = ?1)");
  if (!statement) return std::unexpected(std::string(sqlite3_errmsg(conn.handle())));
  sqlite3_stmt* st = statement->handle();
  if (sqlite3_bind_text(st, 1, member.username.data(), static_cast<int>(member.username.size()), SQLITE_TRANSIENT) !=
          SQLITE_OK ||
      sqlite3_step(st) != SQLITE_ROW)
    return std::unexpected(std::string(sqlite3_errmsg(conn.handle())));
  // A member operation for this username still waits for its push.
  if (sqlite3_column_int(st, 0) == 1) return {};

  if (auto s = upsert_member_row(conn, member.username, member.display_name, member.email, "member",
                                 member.profile_id);
      !s)
    return std::unexpected(s.error().display());
  MetadataOp op{MetadataOp::UpsertMember{
      Member{member.username, member.display_name, member.email, "member", member.profile_id}}};
  if (auto s = enqueue_metadata_op(conn, op); !s) return std::unexpected(s.error().display());
  log(LogStream::Output,
      format_log_line(platform::kAppLogPrefix, {"réconciliation membre : inscription de « ", outside(member.username),
                                                " » (ré)émise vers ", outside(workspace_id)}));
  return {};
}

namespace {

// One round in flight. Each request is started from a step and its reply
// resumes the round through `resume`, so no thread waits on the server; the
// database steps run where `resume` runs them.
struct Round : std::enable_shared_from_this<Round> {
  Round(SyncRoundInput input, WorkspaceDb steps, LogSink sink, Resume resumer, RoundDone finish, HttpClient http)
      : in(std::move(input)), db(std::move(steps)), log(std::move(sink)), resume(std::move(resumer)),
        done(std::move(finish)), client(std::move(http)) {}

  SyncRoundInput in;
  WorkspaceDb db;
  LogSink log;
  Resume resume;
  RoundDone done;
  HttpClient client;
  std::string raw_base;
  std::string base;
  HttpRequest pull;
  std::optional<HttpRequest> push;  // absent: the gate is shut or the queue had nothing
  PushBody batch;                   // what the push read (its text moved into `push`)
  bool gate_open = false;           // the server announced a level that takes pushes

  void finish(RoundResult result) {
    auto end = std::move(done);
    done = nullptr;
    if (end) end(std::move(result));
  }

  // Starts the request; its outcome comes back as `then` on the round's Resume.
  template <class Then>
  void request(HttpRequest req, Then then) {
    // The round rides in the step, so it ends on the thread that runs it
    // (or where the step is dropped).
    client.start(std::move(req), resume, [self = shared_from_this(), then](HttpOutcome& reply) { then(*self, reply); });
  }

  void start() {
    if (!gate_open) return start_pull();
    if (!push) return after_push();
    request(std::move(*push), [](Round& round, HttpOutcome& outcome) {
      if (auto end = push_outcome(round.in, round.db, round.batch, outcome, round.log)) return round.finish(std::move(*end));
      round.after_push();
    });
  }

  void after_push() {
    if (in.start_asset_upload) in.start_asset_upload(raw_base);
    start_pull();
  }

  void start_pull() {
    pull = with_bearer_token(std::move(pull), in.auth_token);
    request(std::move(pull), [](Round& round, HttpOutcome& outcome) {
      round.finish(pull_outcome(round.in, round.db, outcome, round.log));
    });
  }
};

}  // namespace

void start_metadata_sync_round(SyncRoundInput in, WorkspaceDb db, LogSink log, Resume resume, RoundDone done) {
  const std::string ws = in.workspace_id;
  // The upload task receives the base with its trailing "/" kept.
  std::string raw_base = in.server_url.starts_with("ws://")    ? "http://" + in.server_url.substr(5)
                         : in.server_url.starts_with("wss://") ? "https://" + in.server_url.substr(6)
                                                               : in.server_url;
  std::string base = http_base_of_server_url(in.server_url);

  auto snapshot_url = workspace_route(base, ws, {"snapshot"});
  if (!snapshot_url) return done(std::unexpected(snapshot_url.error()));
  const auto level = known_server_protocol(ws);
  const bool gate_open = level && *level >= static_cast<std::uint32_t>(kClientProtocolLevel);
  auto read = read_round_start(db, in.force, gate_open);
  if (!read) return done(std::unexpected(read.error()));
  const Cursors& cursors = read->cursors;
  HttpRequest pull;
  pull.url = *snapshot_url;
  pull.query_pair("pv", std::to_string(kClientProtocolLevel)).query_pair("uid", in.profile_id);
  if (!in.force && cursors.pulled_revision >= 1) pull.query_pair("since", std::to_string(cursors.pulled_revision));
  pull.query_pair("events_after_revision", std::to_string(cursors.events.revision));
  if (cursors.events.event_id) pull.query_pair("events_after_id", *cursors.events.event_id);
  pull.query_pair("thinnings_after", std::to_string(cursors.thinning_id));

  std::optional<HttpRequest> push;
  PushBody batch;
  if (read->push && (read->push->max_queue_id || read->push->op_count > 0)) {
    batch = std::move(*read->push);
    auto request = push_request(in, base, std::exchange(batch.text, {}));
    if (!request) return done(std::unexpected(request.error()));
    push = std::move(*request);
  }

  auto client = HttpClient::build(in.limits);
  if (!client) return done(std::unexpected(client.error()));

  auto round = std::make_shared<Round>(std::move(in), std::move(db), std::move(log), std::move(resume),
                                       std::move(done), std::move(*client));
  round->raw_base = std::move(raw_base);
  round->base = std::move(base);
  round->pull = std::move(pull);
  round->push = std::move(push);
  round->batch = std::move(batch);
  round->gate_open = gate_open;
  round->start();
}

RoundResult run_metadata_sync_round(const SyncRoundInput& in, const WorkspaceDb& db, const LogSink& log) {
  std::optional<RoundResult> result;
  run_here([&](const Resume& resume, std::function<void()> finished) {
    start_metadata_sync_round(in, db, log, resume, [&result, finished](RoundResult r) {
      result = std::move(r);
      finished();
    });
  });
  return std::move(*result);
}

}  // namespace ombrel::app::remote
