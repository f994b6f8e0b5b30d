#include "app/remote/sync_round.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "app/platform/log.hpp"
#include "app/remote/asset_upload.hpp"
#include "app/remote/requests.hpp"
#include "app/remote/resume.hpp"
#include "app/remote/routes.hpp"
#include "app/remote/version_resend.hpp"
#include "core/access/members.hpp"
#include "core/db/rows.hpp"
#include "core/journal/event_exchange.hpp"
#include "core/records/access.hpp"
#include "core/records/replies.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/schema/protocol_level.hpp"
#include "core/sync/push_batches.hpp"
#include "core/sync/requests.hpp"
#include "core/sync/server_put_back.hpp"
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

// Per workspace and access (two desktops of one workspace in one process, as
// in the tests, pause apart), how long a push that did not go through waits
// before it is tried again (the pulls go on meanwhile), and why it waits.
struct PushPause {
  unsigned failures = 0;
  std::chrono::steady_clock::time_point until;
  std::string reason;
};
struct PushPauses {
  std::mutex mutex;
  std::map<std::string, PushPause, std::less<>> by_access;
};
PushPauses& push_pauses() {
  static PushPauses pauses;
  return pauses;
}

constexpr char kPauseKeySeparator = '\x1f';

std::string pause_key(const SyncRoundInput& in) {
  return in.workspace_id + kPauseKeySeparator + in.auth_token.value_or("");
}

// The reason the queue waits, when a pause holds the push back now.
std::optional<std::string> paused_push(const SyncRoundInput& in) {
  auto& table = push_pauses();
  std::lock_guard lock(table.mutex);
  auto it = table.by_access.find(pause_key(in));
  if (it == table.by_access.end() || std::chrono::steady_clock::now() >= it->second.until) return std::nullopt;
  return it->second.reason;
}

// One more push that did not go through: the pause doubles, up to its cap.
void pause_push(const SyncRoundInput& in, std::string reason) {
  auto& table = push_pauses();
  std::lock_guard lock(table.mutex);
  PushPause& pause = table.by_access[pause_key(in)];
  const unsigned doublings = std::min(pause.failures, 16u);
  ++pause.failures;
  const auto wait = std::min<std::chrono::milliseconds>(kFirstPushPause * (1u << doublings), kLongestPushPause);
  pause.until = std::chrono::steady_clock::now() + wait;
  pause.reason = std::move(reason);
}

// Ends the pause, or only one of this reason.
void end_push_pause(const SyncRoundInput& in, std::optional<std::string_view> reason = std::nullopt) {
  auto& table = push_pauses();
  std::lock_guard lock(table.mutex);
  auto it = table.by_access.find(pause_key(in));
  if (it == table.by_access.end() || (reason && it->second.reason != *reason)) return;
  table.by_access.erase(it);
}

// What a failed round leaves for the next round of the same key to settle,
// kept for the program's life.
class LeftForNextRound {
 public:
  std::vector<std::string> take(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = by_key_.find(key);
    if (it == by_key_.end()) return {};
    auto items = std::move(it->second);
    by_key_.erase(it);
    return items;
  }
  void keep(std::string_view key, std::vector<std::string> items) {
    if (items.empty()) return;
    std::lock_guard lock(mutex_);
    auto it = by_key_.find(key);
    if (it == by_key_.end()) it = by_key_.try_emplace(std::string(key)).first;
    std::ranges::move(items, std::back_inserter(it->second));
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>, std::less<>> by_key_;
};

// The refusals of pushes whose round then failed, by workspace: those pushes
// moved the queue or the watermark past what they refused, so no later push
// finds it again, and the next round that ends tells it.
LeftForNextRound& unsaid_refusals() {
  static LeftForNextRound unsaid;
  return unsaid;
}

// The journal lines of edits set aside by pushes whose round then failed,
// by workspace and access: the round ended before it could find whether the
// server was put back, so the next round decides for them as for its own.
LeftForNextRound& undecided_lines() {
  static LeftForNextRound undecided;
  return undecided;
}

// A round that ends with a result tells what earlier rounds left unsaid, then
// its own refusals; one that fails keeps its refusals for the next.
void tell_refusals(std::string_view workspace_id, std::vector<std::string>& refused, RoundResult& result) {
  if (!result) {
    unsaid_refusals().keep(workspace_id, std::move(refused));
    return;
  }
  auto told = unsaid_refusals().take(workspace_id);
  std::ranges::move(result->refused, std::back_inserter(told));
  std::ranges::move(refused, std::back_inserter(told));
  refused.clear();
  result->refused = std::move(told);
}

bool tab_or_visible_ascii(std::string_view value) {
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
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
  std::optional<PulledLineage> lineage;
  std::optional<PulledLineage> pushed;  // a revision a push reached under another lineage
  std::optional<PulledLineage> latest_pushed;  // and under the latest lineage past that one
  std::vector<PulledLineage> runs_reached;     // every run a push reached since a pull covered it
  std::int64_t content_marks = 0;  // the room text marks made before the pull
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
  // Named even by a forced pull: a server put back is found on every road.
  auto lineage = read_last_pulled_lineage(conn);
  if (!lineage) return std::unexpected(lineage.error().display());
  c.lineage = std::move(*lineage);
  auto pushed = read_pushed_lineage(conn);
  if (!pushed) return std::unexpected(pushed.error().display());
  c.pushed = std::move(*pushed);
  auto latest = read_latest_pushed_lineage(conn);
  if (!latest) return std::unexpected(latest.error().display());
  c.latest_pushed = std::move(*latest);
  auto runs = list_server_runs_reached(conn);
  if (!runs) return std::unexpected(runs.error().display());
  c.runs_reached = std::move(*runs);
  auto marks = read_content_marks(conn);
  if (!marks) return std::unexpected(marks.error().display());
  c.content_marks = *marks;
  return {};
}

// What the round reads before its first request, in one database step: the
// pull's cursors and, when the push gate is open, the push's first body and
// the name this database gives its batches.
struct RoundStart {
  Cursors cursors;
  std::optional<PushBody> push;
  std::string client_id;
};

std::expected<RoundStart, std::string> read_round_start(const WorkspaceDb& db, bool force, bool gate_open,
                                                        PushBodyLimits limits) {
  RoundStart start;
  auto run = db([&](db::Connection& conn) -> std::expected<void, std::string> {
    if (auto read = read_cursors(conn, force, start.cursors); !read) return read;
    if (!gate_open) return {};
    auto client = read_sync_client_id(conn);
    if (!client) return std::unexpected(client.error().display());
    start.client_id = std::move(*client);
    auto body = build_push_body(conn, limits);
    if (!body) return std::unexpected(body.error().display());
    start.push = std::move(*body);
    return {};
  });
  if (!run) return std::unexpected(run.error());
  return start;
}

bool takes_pushes(std::optional<std::uint32_t> level) {
  return level && *level >= static_cast<std::uint32_t>(kClientProtocolLevel);
}

// A body of refusals alone still goes: its acknowledgement moves the queue
// or the watermark past what no server takes.
bool has_something_to_send(const PushBody& body) {
  return body.max_queue_id || body.op_count > 0 || !body.refused.empty();
}

// The user's own member registration among the rows a refused batch read.
std::expected<void, std::string> drop_own_registration(db::Connection& conn, const std::string& username,
                                                       std::optional<std::int64_t> through) {
  if (!through) return {};
  return as_text(drop_queued_member_registration(conn, username, *through));
}

// A role whose pushes the server takes: any known role but a reader's.
bool can_edit(const std::optional<std::string>& role) {
  const auto known = role ? member_role_from_name(*role) : std::nullopt;
  return known && *known != MemberRole::Viewer;
}

// The body is the queue's text as read: moved in, never copied. A body that
// carries queue rows is named, so that a server that applied it already
// does not apply it again.
std::expected<HttpRequest, std::string> push_request(const SyncRoundInput& in, const std::string& base,
                                                     const std::string& client_id, PushBody& body) {
  auto url = workspace_route(base, in.workspace_id, {"push"});
  if (!url) return std::unexpected(url.error());
  HttpRequest request;
  request.method = "POST";
  request.url = *url;
  request.query_pair("pv", std::to_string(kClientProtocolLevel)).query_pair("uid", in.profile_id);
  request = with_bearer_token(std::move(request), in.auth_token);
  if (body.first_queue_id && body.max_queue_id && !client_id.empty()) {
    request.header(std::string(kPushBatchHeader),
                   push_batch_header_value(PushBatchName{client_id, *body.first_queue_id, *body.max_queue_id}));
    request.header(std::string(kPushCutsHeader), "1");
  }
  request.json(std::exchange(body.text, {}));
  return request;
}

// The queue id a 409 to a batch of rows names in `header`, as it reads.
std::optional<std::int64_t> queue_id_named(const HttpReply& reply, const PushBody& batch, std::string_view header) {
  if (reply.status != 409 || !batch.first_queue_id || !batch.max_queue_id) return std::nullopt;
  auto value = reply.header(header);
  if (!value) return std::nullopt;
  std::int64_t id = 0;
  const auto text = trim_blanks(*value);
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return id;
}

// The last queue id a 409 says the server applied, when it is one of the batch's.
std::optional<std::int64_t> applied_through(const HttpReply& reply, const PushBody& batch) {
  auto through = queue_id_named(reply, batch, kAppliedThroughHeader);
  if (!through || *through < *batch.first_queue_id || *through >= *batch.max_queue_id) return std::nullopt;
  return through;
}

// The first queue id a 409 says the server applied already when the batch's
// start is not, when it is one of the batch's past its first: the rows
// before it go alone.
std::optional<std::int64_t> applied_from(const HttpReply& reply, const PushBody& batch) {
  auto from = queue_id_named(reply, batch, kAppliedFromHeader);
  if (!from || *from <= *batch.first_queue_id || *from > *batch.max_queue_id) return std::nullopt;
  return from;
}

// What a push reply decided.
struct PushStep {
  enum class Kind : std::uint8_t {
    Sent,     // acknowledged (wholly, or the part a 409 named): the next body may follow
    Waiting,  // not taken: the queue stays, the push pauses
    End,      // the round ends with `end`
  };
  Kind kind = Kind::Sent;
  std::optional<std::expected<MetadataSyncResult, std::string>> end;
  std::string reason;       // Waiting: "viewer" or "server"
  bool rest_waits = false;  // Sent: only the start of the body was taken
  std::optional<std::int64_t> cut_before = {};  // Sent: nothing taken, the rows before this id go alone
  bool rows_left = false;   // Sent: queue rows left the queue
  std::vector<std::string> set_aside = {};  // Sent: what the user is told of edits the server passed over
  std::vector<std::string> lines_set_aside = {};  // Sent: the journal lines of those edits, sent with them
  bool journal_again = false;  // Sent: lines of those edits forgotten unnamed, the journal's cursor at its start
  std::optional<PulledLineage> reached = {};  // Sent: the highest revision known since, with its lineage
  std::optional<PulledLineage> pushed = {};   // Sent: the one reached under another lineage, if any
  std::optional<PulledLineage> latest_pushed = {};  // Sent: the one reached under the latest lineage past it
  std::optional<std::vector<PulledLineage>> runs_reached = {};  // Sent: every run reached since a pull covered it
};

// The edits a push reply says the server set aside (a server from before
// answers a bare 204: none).
std::vector<SetAsideEdit> set_aside_in(const HttpReply& reply) {
  auto text = reply.text();
  if (!text || text->empty()) return {};
  auto answer = json::from_text<PushReply>(*text);
  if (!answer) return {};
  return std::move(answer->set_aside);
}

// The sentences for those edits.
std::vector<std::string> told_set_aside(const WorkspaceDb& db, const std::vector<SetAsideEdit>& set_aside) {
  if (set_aside.empty()) return {};
  std::vector<std::string> told;
  auto said = db([&](db::Connection& conn) -> std::expected<void, std::string> {
    for (const auto& edit : set_aside) {
      auto sentence = describe_set_aside_edit(conn, edit);
      if (!sentence) return std::unexpected(sentence.error().display());
      told.push_back(std::move(*sentence));
    }
    return {};
  });
  if (!said) return {};
  return told;
}

// The line of an answer that is not the server's.
std::string path_answer_line(std::string_view what, std::string_view ws, std::uint16_t status) {
  const std::string status_text = status_line(status);
  return format_log_line(platform::kAppLogPrefix, {what, outside(ws), " : réponse sans l'en-tête du serveur, HTTP ",
                                                   std::string_view(status_text), " — retentera"});
}

PushStep push_outcome(const SyncRoundInput& in, const WorkspaceDb& db, const PushBody& batch,
                      const HttpOutcome& outcome, const LogSink& log) {
  const std::string& ws = in.workspace_id;
  auto waiting = [](std::string reason) { return PushStep{PushStep::Kind::Waiting, std::nullopt, std::move(reason)}; };
  auto ended = [](std::expected<MetadataSyncResult, std::string> end) {
    return PushStep{PushStep::Kind::End, std::move(end), {}};
  };
  if (!outcome) {
    log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"push de ", outside(ws), " injoignable : ",
                                                                    outside(outcome.error().text), " — retentera"}));
    return waiting("server");
  }
  const HttpReply& reply = *outcome;
  record_server_protocol(ws, reply);
  const auto status = reply.status;
  const Answerer from = answerer_of(reply);
  const std::string count = std::to_string(batch.op_count);
  // The revision the server names with an applied batch is one this copy
  // knows it reached: a server found below it later went back, even before
  // this copy pulled what its push made.
  const auto reached = server_revision_named(reply);
  // The journal lines of edits set aside: those of a body the server
  // applied now are forgotten once the round found the server not put back
  // (else a restore it lost goes again with the row, and they with it);
  // those of a body that carried none of them (its events wait for the next
  // body, or a batch applied earlier whose reply was lost) at once, before a
  // later body takes them, and the journal is read again for those the
  // server held already.
  auto acknowledge = [&](const PushBody& part, const std::vector<SetAsideEdit>& set_aside) -> PushStep {
    PushStep sent;
    auto ack = db([&](db::Connection& conn) -> std::expected<void, std::string> {
      auto scope = db::TransactionScope::begin(conn);
      if (!scope) return std::unexpected(scope.error().display());
      if (part.events_watermark || !set_aside.empty()) {
        auto lines = list_lines_set_aside(conn, set_aside, part.events_watermark, in.profile_id);
        if (!lines) return std::unexpected(lines.error().display());
        if (part.events_watermark) {
          sent.lines_set_aside = std::move(*lines);
        } else {
          auto forgot = forget_journal_lines_unnamed(conn, *lines);
          if (!forgot) return std::unexpected(forgot.error().display());
          sent.journal_again = *forgot;
        }
      }
      if (auto s = acknowledge_push(conn, part, reached); !s) return std::unexpected(s.error().display());
      if (reached) {
        if (auto s = note_server_revision_reached(conn, *reached); !s) return std::unexpected(s.error().display());
        auto kept = read_last_pulled_lineage(conn);
        if (!kept) return std::unexpected(kept.error().display());
        sent.reached = std::move(*kept);
        auto beside = read_pushed_lineage(conn);
        if (!beside) return std::unexpected(beside.error().display());
        sent.pushed = std::move(*beside);
        auto latest = read_latest_pushed_lineage(conn);
        if (!latest) return std::unexpected(latest.error().display());
        sent.latest_pushed = std::move(*latest);
        auto runs = list_server_runs_reached(conn);
        if (!runs) return std::unexpected(runs.error().display());
        sent.runs_reached = std::move(*runs);
      }
      return as_text(scope->commit());
    });
    if (!ack) return ended(std::unexpected(ack.error()));
    sent.rows_left = part.max_queue_id.has_value();
    return sent;
  };
  if (status == 426) {
    log(LogStream::Error,
        format_log_line(platform::kAppLogPrefix, {"push de ", outside(ws), " refusé : client trop ancien"}));
    return ended(blocked_result("client_outdated", read_outdated_client_reply(reply)));
  }
  // Only the server's own answer takes the batch: a server from before the
  // header never got a push, and anything else on the path (a portal's page,
  // a bare 204, a proxy's refusal) took nothing.
  if (from == Answerer::Path || (from != Answerer::Server && status >= 200 && status <= 299)) {
    log(LogStream::Error, path_answer_line("push de ", ws, status));
    return waiting("server");
  }
  if (status >= 200 && status <= 299) {
    log(LogStream::Output,
        format_log_line(platform::kAppLogPrefix, {"push de ", outside(ws), " : ", std::string_view(count), " ops acceptées"}));
    const auto set_aside = set_aside_in(reply);
    PushStep sent = acknowledge(batch, set_aside);
    if (sent.kind == PushStep::Kind::Sent) sent.set_aside = told_set_aside(db, set_aside);
    return sent;
  }
  // What a 409 says the server holds of the batch, on the log.
  auto said_received = [&](std::string_view held, std::int64_t id, std::string_view then) {
    const std::string id_text = std::to_string(id);
    log(LogStream::Error, format_log_line(platform::kAppLogPrefix,
                                          {"push de ", outside(ws), held, std::string_view(id_text), then}));
  };
  if (auto through = applied_through(reply, batch)) {
    // The batch's start went through in an earlier push whose reply was
    // lost: that part leaves the queue, the rest goes again.
    said_received(" : déjà reçu jusqu'à l'opération n° ", *through, ", le reste repart");
    PushBody part;
    part.max_queue_id = *through;
    const auto set_aside = set_aside_in(reply);
    PushStep step = acknowledge(part, set_aside);
    step.rest_waits = true;
    if (step.kind == PushStep::Kind::Sent) step.set_aside = told_set_aside(db, set_aside);
    return step;
  }
  if (auto from = applied_from(reply, batch)) {
    // A copy put back holds rows the server lost before rows it applied
    // since: those before go alone, the rest meets what was applied.
    said_received(" : déjà reçu à partir de l'opération n° ", *from, ", ce qui précède part seul");
    PushStep step;
    step.rest_waits = true;
    step.cut_before = *from;
    return step;
  }
  if (status == 403) {
    // The server says the role does not allow the push now: the operations
    // wait in the queue until it does, and the user is told. Only the user's
    // own registration as a member goes: the program queued it, and queues it
    // again once the role allows it.
    std::int64_t left = 0;
    auto kept = db([&](db::Connection& conn) -> std::expected<void, std::string> {
      if (auto noted = write_copy_role(conn, "viewer"); !noted) return std::unexpected(noted.error().display());
      if (in.member)
        if (auto s = drop_own_registration(conn, in.member->username, batch.max_queue_id); !s) return s;
      auto n = count_queued_rows(conn);
      if (!n) return std::unexpected(n.error().display());
      left = *n;
      return {};
    });
    if (!kept) return ended(std::unexpected(kept.error()));
    if (left == 0) {
      log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"push de ", outside(ws),
                                                                      " refusé (viewer) : rien en attente hormis "
                                                                      "l'inscription du membre, abandonnée"}));
      return PushStep{};
    }
    log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"push de ", outside(ws), " refusé (viewer) : ",
                                                                    std::string_view(count), " ops gardées en attente"}));
    return waiting("viewer");
  }
  if (status == 401) {
    if (is_access_revoked_refusal(reply)) {
      log(LogStream::Error,
          format_log_line(platform::kAppLogPrefix, {"push de ", outside(ws), " refusé : accès révoqué"}));
      return ended(blocked_result("access_revoked"));
    }
    return ended(std::unexpected(std::string("401 : token invalide ou révoqué")));
  }
  const std::string status_text = status_line(status);
  log(LogStream::Error, format_log_line(platform::kAppLogPrefix,
                                        {"push de ", outside(ws), " : HTTP ", std::string_view(status_text), " — retentera"}));
  return waiting("server");
}

// A pull found the server put back to an earlier state: said on the log.
void log_server_put_back(const std::string& ws, const ServerPutBack& found, const LogSink& log) {
  const std::string now = std::to_string(found.server_revision);
  const std::string seen = std::to_string(found.revision_seen);
  const std::string queued = std::to_string(found.rows_queued);
  log(LogStream::Error,
      format_log_line(platform::kAppLogPrefix,
                      {"serveur de ", outside(ws), " remis à un état antérieur (révision ", std::string_view(now),
                       ", cette copie en avait reçu ", std::string_view(seen), ") : ", std::string_view(queued),
                       " opérations renvoyées"}));
}

// What a reply of the journal alone brought: the history moved, nothing else.
MetadataSyncResult journal_page_result(const WorkspaceSnapshot& page) {
  MetadataSyncResult r;
  r.synced = true;
  r.changed = !page.object_events.empty() || !page.history_thinnings.empty();
  r.role = page.my_role;
  return r;
}

// The round's result over the pages of one pull: what the last one said,
// with what the earlier ones applied.
MetadataSyncResult with_earlier_pages(const MetadataSyncResult& earlier, MetadataSyncResult last) {
  if (earlier.changed && !last.changed) last.role = earlier.role;
  last.changed = last.changed || earlier.changed;
  last.applied_entity_count += earlier.applied_entity_count;
  return last;
}

// `put_back`: set when the applied snapshot showed the server put back to
// below `revision_sent`, the highest revision the pull's cursors named or a
// push was acknowledged at.
RoundResult pull_outcome(const SyncRoundInput& in, const WorkspaceDb& db, HttpOutcome& outcome, const LogSink& log,
                         const Cursors& sent, std::optional<ServerPutBack>& put_back) {
  // The revision a push was acknowledged at counts too, under any lineage: a
  // server found below it went back, even before this copy pulled what its
  // push made.
  std::int64_t revision_sent =
      std::max({sent.pulled_revision, sent.events.revision, sent.lineage ? sent.lineage->revision : std::int64_t{0},
                sent.pushed ? sent.pushed->revision : std::int64_t{0},
                sent.latest_pushed ? sent.latest_pushed->revision : std::int64_t{0}});
  for (const auto& run : sent.runs_reached) revision_sent = std::max(revision_sent, run.revision);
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
  const auto announced = record_server_protocol(ws, reply);
  if (reply.status == 426) {
    log(LogStream::Error,
        format_log_line(platform::kAppLogPrefix, {"snapshot de ", outside(ws), " refusé : client trop ancien"}));
    return blocked_result("client_outdated", read_outdated_client_reply(reply));
  }
  if (!announced) {
    // An answer from the path (a portal's page, a proxy before a restarting
    // server): the server may be away, it is not outdated.
    log(LogStream::Error, path_answer_line("snapshot de ", ws, reply.status));
    return MetadataSyncResult{};
  }
  const std::string status_text = status_line(reply.status);
  if (*announced < static_cast<std::uint32_t>(kClientProtocolLevel)) {
    const std::string theirs = std::to_string(*announced);
    const std::string ours = std::to_string(kClientProtocolLevel);
    log(LogStream::Error,
        format_log_line(platform::kAppLogPrefix, {"serveur de ", outside(ws), " en retard : pv=",
                                                  std::string_view(theirs), ", le nôtre ", std::string_view(ours)}));
    return blocked_result("server_outdated");
  }
  // The server's own answer from here on: the run it names is followed.
  const auto run = server_run_header(reply);
  if (reply.status == 204) {
    // Nothing changed since the revision this copy holds, which then covers
    // the text it took before. The reply says no role: the one the copy was
    // last told stands, and the round tells it as every round does.
    std::optional<std::string> held_role;
    auto followed = db([&](db::Connection& conn) -> std::expected<void, std::string> {
      if (run)
        if (auto s = follow_server_run(conn, run, sent.content_marks, true); !s) return as_text(std::move(s));
      auto role = read_copy_role(conn);
      if (!role) return std::unexpected(role.error().display());
      held_role = std::move(*role);
      return {};
    });
    if (!followed) return std::unexpected(followed.error());
    MetadataSyncResult r;
    r.synced = true;
    r.role = std::move(held_role);
    return r;
  }
  if (reply.status == 404) {
    // The server itself does not hold the workspace (a move between nodes,
    // a workspace taken off it): named as such, the copy keeps what waits.
    log(LogStream::Error,
        format_log_line(platform::kAppLogPrefix, {"snapshot de ", outside(ws),
                                                  " : ce serveur ne connaît pas ce workspace pour l'instant (HTTP 404)"}));
    MetadataSyncResult r;
    r.workspace_unknown = true;
    return r;
  }
  if (reply.status < 200 || reply.status > 299) {
    log(LogStream::Error, format_log_line(platform::kAppLogPrefix,
                                          {"snapshot de ", outside(ws), " : HTTP ", std::string_view(status_text)}));
    return MetadataSyncResult{};
  }
  if (reply.body_failure == std::optional<std::string>(kTimedOut)) {
    // A body that stopped arriving is a server out of reach, not a body that cannot be read.
    log(LogStream::Error, format_log_line(platform::kAppLogPrefix,
                                          {"snapshot de ", outside(ws), " injoignable : ", kTimedOut}));
    return MetadataSyncResult{};
  }

  auto body = std::move(reply).text();
  if (!body) return std::unexpected("snapshot illisible : " + body.error());
  auto snapshot = read_workspace_snapshot(*body);
  if (!snapshot) return std::unexpected("snapshot illisible : " + snapshot.error().display());
  body->clear();
  const std::uint64_t count = snapshot->objects.size();
  auto applied = db([&](db::Connection& conn) -> std::expected<void, std::string> {
    // Another run's text marks count as unsent before the apply, so that it
    // spares their objects as it spares any unsent text.
    if (auto s = follow_server_run(conn, run, sent.content_marks, false); !s)
      return std::unexpected(s.error().display());
    auto held_role = read_copy_role(conn);
    if (!held_role) return std::unexpected(held_role.error().display());
    auto done = apply_pulled_snapshot(conn, *snapshot, revision_sent, in.profile_id);
    if (!done) return std::unexpected(done.error().display());
    put_back = std::move(*done);
    if (auto s = write_copy_role(conn, snapshot->my_role); !s) return std::unexpected(s.error().display());
    // A reader's copy may send again: the text it kept of the pages that
    // went to the trash meanwhile goes (a put-back found sends it already).
    const auto viewer = std::optional<std::string>("viewer");
    if (!put_back && *held_role == viewer && snapshot->my_role && snapshot->my_role != viewer)
      if (auto s = send_text_kept_while_a_reader(conn); !s) return std::unexpected(s.error().display());
    auto pulled = read_last_pulled_revision(conn);
    if (!pulled) return std::unexpected(pulled.error().display());
    const bool covered = snapshot->revision > 0 && *pulled == snapshot->revision;
    return as_text(follow_server_run(conn, run, sent.content_marks, covered));
  });
  if (!applied) return std::unexpected(applied.error());
  if (put_back) log_server_put_back(ws, *put_back, log);
  // A page of the journal alone lists no member and changes no asset.
  if (snapshot->events_alone.value_or(false)) return journal_page_result(*snapshot);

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

std::optional<std::uint32_t> record_server_protocol(std::string_view workspace_id, const HttpReply& reply) {
  // Only the server's own reply tells its level: one with the header, or a
  // success from a server from before it. An answer from the path, or a
  // refusal without the header, says nothing of it.
  const auto header = server_protocol_header(reply);
  const bool success = reply.status >= 200 && reply.status <= 299;
  if (!header && !(success && answerer_of(reply) == Answerer::OlderServer)) return std::nullopt;
  const std::uint32_t level = parse_protocol_header(header, kAssumedServerLevel);
  auto& table = protocol_table();
  std::lock_guard lock(table.mutex);
  table.levels.insert_or_assign(std::string(workspace_id), level);
  return level;
}

void forget_push_pause(std::string_view workspace_id) {
  auto& table = push_pauses();
  std::lock_guard lock(table.mutex);
  const std::string prefix = std::string(workspace_id) + kPauseKeySeparator;
  std::erase_if(table.by_access, [&](const auto& entry) { return entry.first.starts_with(prefix); });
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
  forget_push_pause(workspace_id);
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

namespace {

// Whether this copy still holds an object the snapshot no longer lists
// because its cached text waits to be sent: the pull then spared it.
Result<bool> spares_unsent_text(db::Connection& conn, const WorkspaceSnapshot& snapshot) {
  auto unsent = db::read_all_rows(
      conn, "SELECT c.target_id FROM content_cache c JOIN objects o ON o.id = c.target_id WHERE c.dirty = 1", {},
      db::column_text);
  if (!unsent) return fail(unsent.error());
  if (unsent->empty()) return false;
  std::unordered_set<std::string_view> listed;
  listed.reserve(snapshot.objects.size());
  for (const auto& o : snapshot.objects) listed.insert(o.id);
  return std::any_of(unsent->begin(), unsent->end(), [&](const std::string& id) { return !listed.contains(id); });
}

}  // namespace

Result<std::optional<ServerPutBack>> apply_pulled_snapshot(db::Connection& conn, const WorkspaceSnapshot& snapshot,
                                                           std::int64_t revision_sent, std::string_view author) {
  // A page of the journal alone comes only from a server still at the
  // revision asked, on the lineage named: it was not put back.
  const bool journal_alone = snapshot.events_alone.value_or(false);
  // Before the apply: what the server lost is queued again, and so spared.
  Result<std::optional<ServerPutBack>> put_back = std::optional<ServerPutBack>{};
  if (!journal_alone)
    if (auto s = drop_text_rows_the_host_let_go(conn, snapshot); !s) return fail(s.error());
  if (!journal_alone) put_back = send_again_what_the_server_lost(conn, snapshot, revision_sent, author);
  if (!put_back) return fail(put_back.error());
  if (!journal_alone)
    if (auto s = send_again_deletions_undone(conn, snapshot, author); !s) return fail(s.error());
  if (auto s = journal_alone ? apply_journal_page(conn, snapshot) : apply_snapshot(conn, snapshot); !s)
    return fail(s.error());
  // A server put back keeps the cursors at the start: the whole journal comes again.
  // An object spared for its unsent text keeps the revision pulled before:
  // once its text is sent, the next pull is whole again and lets it go.
  auto spared = journal_alone ? Result<bool>(false) : spares_unsent_text(conn, snapshot);
  if (!spared) return fail(spared.error());
  if (snapshot.revision > 0 && !*put_back && !*spared)
    if (auto s = set_last_pulled_revision(conn, snapshot.revision); !s) return fail(s.error());
  if (snapshot.object_events_cursor && !*put_back) {
    EventCursor cursor{snapshot.object_events_cursor->revision, snapshot.object_events_cursor->event_id};
    if (auto s = set_last_pulled_event_cursor(conn, cursor); !s) return fail(s.error());
    // The journal read to its end: since a put-back was found the cursors
    // started from the beginning (a pull with cursors from before it finds
    // it again), so the events still waiting to be seen are ones it lost.
    if (!cursor.event_id)
      if (auto s = drop_pulled_events_unseen(conn); !s) return fail(s.error());
  }
  if (snapshot.history_thinnings_cursor)
    if (auto s = set_last_pulled_thinning_id(conn, *snapshot.history_thinnings_cursor); !s) return fail(s.error());
  if (snapshot.revision_lineage)
    if (auto s = write_last_pulled_lineage(conn, PulledLineage{*snapshot.revision_lineage, snapshot.revision}); !s)
      return fail(s.error());
  // What a push reached under another run is covered by a pull past it, or
  // already sent again when the server was found put back.
  if (snapshot.revision > 0)
    if (auto s = forget_pushed_lineage_up_to(
            conn, *put_back ? std::numeric_limits<std::int64_t>::max() : snapshot.revision);
        !s)
      return fail(s.error());
  if (auto s = rewind_journal_of_revived_objects(conn); !s) return fail(s.error());
  return put_back;
}

std::expected<void, std::string> reconcile_member_registration(db::Connection& conn, const MemberIdentity& member,
                                                               std::string_view workspace_id, const LogSink& log) {
  auto queued = member_change_queued(conn, member.username);
  if (!queued) return std::unexpected(queued.error().display());
  // A member operation for this username still waits for its push.
  if (*queued) return {};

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
  std::string client_id;
  std::string snapshot_url;
  Cursors cursors;                  // read before the push
  std::optional<HttpRequest> push;  // absent: the gate is shut or the queue had nothing
  PushBody batch;                   // what the push read (its text moved into `push`)
  std::optional<EventsPart> batch_resume;  // the journal's part `batch` was built from
  bool rest_after_cut = false;             // `batch` is a batch's rows before those the server holds
  bool gate_open = false;           // the server announced a level that takes pushes
  // The pull before the push, when the gate opened on its reply.
  std::optional<MetadataSyncResult> first_pull;
  // The pages of this pull applied so far, while its journal comes in several.
  std::optional<MetadataSyncResult> earlier_pages;
  // Why the queue still waits after the push (empty: nothing waits that
  // this round had to send).
  std::string waiting;
  std::vector<std::string> refused;
  // Forgotten at the end, or at a put-back found but those that go again
  // with their field; kept for the next round when this one fails.
  std::vector<std::string> lines_set_aside;

  void finish(RoundResult result) {
    tell_refusals(in.workspace_id, refused, result);
    if (!result) undecided_lines().keep(pause_key(in), std::move(lines_set_aside));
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
    send_push(std::move(*push));
  }

  void send_push(HttpRequest request_sent) {
    request(std::move(request_sent), [](Round& round, HttpOutcome& outcome) {
      PushStep step = push_outcome(round.in, round.db, round.batch, outcome, round.log);
      if (step.kind == PushStep::Kind::End) return round.finish(std::move(*step.end));
      if (step.kind == PushStep::Kind::Waiting) {
        pause_push(round.in, step.reason);
        round.waiting = std::move(step.reason);
        return round.after_push();
      }
      if (step.rows_left) round.cursors.pulled_revision = 0;
      // The pull of this round reads the journal again, as the next ones would.
      if (step.journal_again) round.cursors.events = EventCursor{};
      if (step.reached) round.cursors.lineage = std::move(step.reached);
      if (step.pushed) round.cursors.pushed = std::move(step.pushed);
      if (step.latest_pushed) round.cursors.latest_pushed = std::move(step.latest_pushed);
      if (step.runs_reached) round.cursors.runs_reached = std::move(*step.runs_reached);
      std::ranges::move(step.set_aside, std::back_inserter(round.batch.refused));
      std::ranges::move(step.lines_set_aside, std::back_inserter(round.lines_set_aside));
      round.after_sent(step.rest_waits, step.cut_before);
    });
  }

  // A body went through: its refusals are told, and the queue's next body
  // follows while this one left rows behind (cut at its size, or the part a
  // 409 said was applied already). Rows queued after the body was built wait
  // for the next round. One the server took nothing of, as it holds its
  // rows from `cut_before` on, goes again without them; the rest follows,
  // and the journal after both, from where the body started: the server
  // applies nothing of a body it holds applied, and a line goes after its
  // row. The rest carries the lines of its edits too, so that the server
  // names those of edits it set aside when it applied them.
  void after_sent(bool rest_waits, std::optional<std::int64_t> cut_before = std::nullopt) {
    end_push_pause(in);
    for (auto& text : batch.refused) {
      log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"push de ", outside(in.workspace_id), " : ",
                                                                      outside(text)}));
      refused.push_back(std::move(text));
    }
    if (!batch.more && !rest_waits) return after_push();
    const auto resume = cut_before ? batch_resume : batch.events_part;
    const bool rest_of_cut = !cut_before && std::exchange(rest_after_cut, false);
    if (cut_before) rest_after_cut = true;
    auto built = db([&](db::Connection& conn) -> std::expected<void, std::string> {
      auto body = build_push_body(conn, in.push_limits, resume, cut_before, rest_of_cut);
      if (!body) return std::unexpected(body.error().display());
      batch = std::move(*body);
      return {};
    });
    if (!built) return finish(std::unexpected(built.error()));
    batch_resume = resume;
    if (!has_something_to_send(batch)) return after_push();
    auto next = push_request(in, base, client_id, batch);
    if (!next) return finish(std::unexpected(next.error()));
    send_push(std::move(*next));
  }

  void after_push() {
    // Files wait with the operations while the role forbids sending them.
    if (in.start_asset_upload && waiting != "viewer") in.start_asset_upload(raw_base);
    start_pull();
  }

  // Built once the push is done: an acknowledgement of queue rows forgets
  // the revision last pulled (see acknowledge_push), and so does this pull.
  HttpRequest pull_request() const {
    HttpRequest pull;
    pull.url = snapshot_url;
    pull.query_pair("pv", std::to_string(kClientProtocolLevel)).query_pair("uid", in.profile_id);
    if (!in.force && cursors.pulled_revision >= 1)
      pull.query_pair("since", std::to_string(cursors.pulled_revision)).query_pair("events_alone", "1");
    pull.query_pair("events_after_revision", std::to_string(cursors.events.revision));
    if (cursors.events.event_id) pull.query_pair("events_after_id", *cursors.events.event_id);
    pull.query_pair("thinnings_after", std::to_string(cursors.thinning_id));
    if (cursors.lineage)
      pull.query_pair("lineage", cursors.lineage->lineage)
          .query_pair("lineage_revision", std::to_string(cursors.lineage->revision));
    if (cursors.pushed)
      pull.query_pair("pushed_lineage", cursors.pushed->lineage)
          .query_pair("pushed_lineage_revision", std::to_string(cursors.pushed->revision));
    // A server from before this one ignores it, and finds a put-back by the others.
    if (cursors.latest_pushed)
      pull.query_pair("latest_pushed_lineage", cursors.latest_pushed->lineage)
          .query_pair("latest_pushed_lineage_revision", std::to_string(cursors.latest_pushed->revision));
    // Each run as a push reply names it, "revision lineage", a comma between two.
    if (!cursors.runs_reached.empty()) {
      std::string runs;
      for (const auto& run : cursors.runs_reached) {
        if (!runs.empty()) runs += ',';
        runs += server_revision_header_value(run);
      }
      pull.query_pair("runs_reached", std::move(runs));
    }
    return with_bearer_token(std::move(pull), in.auth_token);
  }

  void start_pull() {
    request(pull_request(), [](Round& round, HttpOutcome& outcome) {
      std::optional<ServerPutBack> put_back;
      auto result = pull_outcome(round.in, round.db, outcome, round.log, round.cursors, put_back);
      round.page_pulled(std::move(result), put_back);
    });
  }

  // A pull whose page left more of the journal on the server is followed by
  // the next page in the same round, from what this one applied (so with
  // `since`, and the server may send the journal alone): the round says
  // synced once the journal is whole, not at its first page. A server put
  // back ends the pages: what it lost is sent first.
  void page_pulled(RoundResult result, const std::optional<ServerPutBack>& put_back) {
    if (result && earlier_pages) result = with_earlier_pages(*earlier_pages, std::move(*result));
    earlier_pages.reset();
    if (put_back || !result || !result->synced || !result->changed) return pulled(std::move(result), put_back);
    Cursors next;
    auto read = db([&](db::Connection& conn) { return read_cursors(conn, false, next); });
    if (!read) return finish(std::unexpected(read.error()));
    if (!next.events.event_id) return pulled(std::move(result));
    if (next.events == cursors.events) {
      // A server that answers the same page again would hold the round forever.
      log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"journal de ", outside(in.workspace_id),
                                                                      " : la page suivante n'avance pas — retentera"}));
      result->synced = false;
      return pulled(std::move(result));
    }
    cursors = std::move(next);
    in.force = false;  // the pages after the first follow what it applied
    earlier_pages = std::move(*result);
    start_pull();
  }

  void pulled(RoundResult result, const std::optional<ServerPutBack>& put_back = std::nullopt) {
    if (!result) return finish(std::move(result));
    MetadataSyncResult& r = *result;
    if (r.changed && can_edit(r.role)) end_push_pause(in, "viewer");
    if (put_back) refused.push_back(describe_server_put_back(*put_back));
    if (put_back) {
      auto forgot = db([&](db::Connection& conn) {
        return as_text(forget_lines_set_aside_not_going_again(conn, lines_set_aside));
      });
      if (!forgot) return finish(std::unexpected(forgot.error()));
      lines_set_aside.clear();
    }
    // A reader's copy keeps what the server lost and waits, told, until the
    // role lets it send (nothing is tried meanwhile).
    if (put_back && !put_back->sends_again) {
      pause_push(in, "viewer");
      waiting = "viewer";
    }
    // What a server put back lost goes in this round, as the queue after a
    // first pull does.
    const bool send_again = put_back && put_back->sends_again && !first_pull;
    if ((!gate_open || send_again) && !r.blocked && takes_pushes(known_server_protocol(in.workspace_id)))
      return push_after_pull(std::move(r));
    if (first_pull && !r.changed && first_pull->changed) {
      r.changed = true;
      r.role = first_pull->role;
      r.applied_entity_count = first_pull->applied_entity_count;
    }
    conclude(std::move(r));
  }

  // The gate was shut (no level known: the first round of a run) and the
  // pull told a level that takes pushes: the queue goes in this round, then
  // a second pull follows as after any push, so that a round never calls
  // sent what it held back.
  void push_after_pull(MetadataSyncResult first) {
    gate_open = true;
    const auto paused = paused_push(in);
    auto read = read_round_start(db, in.force, !paused, in.push_limits);
    if (!read) return finish(std::unexpected(read.error()));
    cursors = std::move(read->cursors);
    client_id = std::move(read->client_id);
    if (paused) waiting = *paused;
    if (!read->push || !has_something_to_send(*read->push)) {
      if (in.start_asset_upload && waiting != "viewer") in.start_asset_upload(raw_base);
      return conclude(std::move(first));
    }
    first_pull = std::move(first);
    batch = std::move(*read->push);
    auto next = push_request(in, base, client_id, batch);
    if (!next) return finish(std::unexpected(next.error()));
    send_push(std::move(*next));
  }

  // The round's result, told what the push left waiting and refused.
  void conclude(MetadataSyncResult r) {
    if (!lines_set_aside.empty()) {
      auto forgot = db([&](db::Connection& conn) { return as_text(forget_journal_lines(conn, lines_set_aside)); });
      if (!forgot) return finish(std::unexpected(forgot.error()));
      lines_set_aside.clear();
    }
    // The pull's own outcome, before what waits makes the round unsynced.
    const bool pulled_whole = r.synced;
    if (!r.blocked && !waiting.empty()) {
      std::int64_t unsent = 0;
      auto counted = db([&](db::Connection& conn) -> std::expected<void, std::string> {
        auto n = count_unsent_changes(conn);
        if (!n) return std::unexpected(n.error().display());
        unsent = *n;
        return {};
      });
      if (!counted) return finish(std::unexpected(counted.error()));
      if (unsent > 0) {
        r.synced = false;
        r.unsent = static_cast<std::uint64_t>(unsent);
        r.waiting = waiting;
        r.unreached = !pulled_whole && !r.workspace_unknown;
      }
    }
    r.refused = std::move(refused);
    // The versions a server started again may have lost go once the push
    // went through (their targets with it) and the pull reached the server.
    if (r.blocked || !pulled_whole || !waiting.empty() || r.role == std::optional<std::string>("viewer"))
      return finish(std::move(r));
    start_version_resend(VersionResendInput{base, in.workspace_id, in.auth_token, in.profile_id}, db, log, client,
                         resume, [self = shared_from_this(), r = std::move(r)]() mutable { self->finish(std::move(r)); });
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
  const bool gate_open = takes_pushes(known_server_protocol(ws));
  // A push that did not go through waits out its pause; the queue is not even read.
  const auto paused = gate_open ? paused_push(in) : std::nullopt;
  auto read = read_round_start(db, in.force, gate_open && !paused, in.push_limits);
  if (!read) return done(std::unexpected(read.error()));
  std::optional<HttpRequest> push;
  PushBody batch;
  if (read->push && has_something_to_send(*read->push)) {
    batch = std::move(*read->push);
    auto request = push_request(in, base, read->client_id, batch);
    if (!request) return done(std::unexpected(request.error()));
    push = std::move(*request);
  }

  auto client = HttpClient::build(in.limits);
  if (!client) return done(std::unexpected(client.error()));

  auto round = std::make_shared<Round>(std::move(in), std::move(db), std::move(log), std::move(resume),
                                       std::move(done), std::move(*client));
  round->raw_base = std::move(raw_base);
  round->base = std::move(base);
  round->client_id = std::move(read->client_id);
  round->snapshot_url = std::move(*snapshot_url);
  round->cursors = std::move(read->cursors);
  round->push = std::move(push);
  round->batch = std::move(batch);
  round->gate_open = gate_open;
  round->lines_set_aside = undecided_lines().take(pause_key(round->in));
  if (paused) round->waiting = *paused;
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
