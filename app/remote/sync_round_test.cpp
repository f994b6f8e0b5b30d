#include "app/remote/sync_round.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

#include "app/testing/fake_workspace_server.hpp"
#include "core/content/content_cache.hpp"
#include "core/content/content_store.hpp"
#include "core/db/rows.hpp"
#include "core/history/trash.hpp"
#include "core/journal/events.hpp"
#include "core/model/objects.hpp"
#include "core/records/trash_snapshot.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/push_batches.hpp"
#include "core/sync/snapshot_build.hpp"
#include "core/testing/migrated_workspace.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::ScriptedReply;

constexpr std::string_view kToken = "tok-7f3a9c-secret";

HttpReply announcing(std::string level) {
  HttpReply reply;
  reply.status = 204;
  reply.headers.emplace_back("x-ombrel-protocol", std::move(level));
  return reply;
}

std::string empty_snapshot_json(std::optional<std::string> role, std::vector<Member> members = {},
                                std::int64_t revision = 5) {
  WorkspaceSnapshot snapshot;
  snapshot.my_role = std::move(role);
  snapshot.members = std::move(members);
  snapshot.revision = revision;
  snapshot.snapshot_at = 1;
  snapshot.history_thinnings_cursor = 9;
  std::string out;
  write_workspace_snapshot(out, snapshot);
  return out;
}

// An editor's snapshot of nothing at `revision`, which the run `lineage` wrote.
std::string snapshot_of_run_json(std::int64_t revision, std::string lineage, std::string role = "editor") {
  WorkspaceSnapshot snapshot;
  snapshot.revision = revision;
  snapshot.revision_lineage = std::move(lineage);
  snapshot.my_role = std::move(role);
  std::string out;
  write_workspace_snapshot(out, snapshot);
  return out;
}

class SyncRound : public testing::MigratedWorkspace {
 protected:
  void SetUp() override {
    MigratedWorkspace::SetUp();
    static int counter = 0;
    ws_ = "ws-round-" + std::to_string(++counter);
    forget_server_protocol(ws_);
  }
  void TearDown() override {
    for (const auto& [stream, line] : lines_) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
  }

  SyncRoundInput input(const FakeWorkspaceServer& server) {
    SyncRoundInput in;
    in.workspace_id = ws_;
    in.server_url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/";
    in.auth_token = std::string(kToken);
    in.profile_id = "p-1";
    in.start_asset_upload = [this](const std::string& base) { upload_bases_.push_back(base); };
    return in;
  }
  WorkspaceDb db() {
    return [this](const DbStep& step) { return step(conn()); };
  }
  LogSink sink() {
    return [this](LogStream stream, const std::string& line) { lines_.emplace_back(stream, line); };
  }
  void open_push_gate() { record_server_protocol(ws_, announcing("12")); }
  // This user's rename of "o1" at a revision of its own, as the change's
  // command makes it: a journal line waiting for the push. Its id.
  std::string record_own_rename() {
    ObjectEvent draft;
    draft.object_id = "o1";
    draft.event_kind = "name";
    draft.next_value = "\"Nom\"";
    const ChangeStamp stamp = ChangeStamp::at(std::string("p-1"), 1'700'000'000'000);
    auto id = record_object_event(conn(), &stamp, draft);
    EXPECT_TRUE(id && *id);
    EXPECT_TRUE(bump_metadata_revision(conn()));
    return id && *id ? **id : std::string();
  }
  void queue_setting(std::string key) {
    ASSERT_TRUE(enqueue_metadata_op(conn(), MetadataOp{MetadataOp::SetSetting{std::move(key), "\"v\""}}));
  }
  std::size_t queued() {
    auto q = load_queued_ops(conn());
    EXPECT_TRUE(q);
    return q ? q->ops.size() : 0;
  }
  bool logged(std::string_view piece) const {
    for (const auto& [stream, line] : lines_)
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }

  std::string ws_;
  std::vector<std::pair<LogStream, std::string>> lines_;
  std::vector<std::string> upload_bases_;
};

// A server that has nothing new answers 204 and says no role: the round
// tells the one the copy holds, so that the page follows the role it was
// last told even when no data changed.
TEST_F(SyncRound, UnchangedPullTellsTheRoleTheCopyHolds) {
  for (const std::optional<std::string>& held : {std::optional<std::string>("viewer"),
                                                std::optional<std::string>("editor"), std::optional<std::string>()}) {
    SCOPED_TRACE(held.value_or("(aucun)"));
    ASSERT_TRUE(write_copy_role(conn(), held));
    FakeWorkspaceServer server;
    server.set_handler([](const testing::RecordedRequest&) { return ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}}); });
    auto round = run_metadata_sync_round(input(server), db(), sink());
    ASSERT_TRUE(round) << round.error();
    EXPECT_TRUE(round->synced);
    EXPECT_FALSE(round->changed);
    EXPECT_EQ(round->role, held);
  }
}

// No level is known at the first round of a run: the round pulls first, and
// once that reply told a level that takes pushes the queue goes in the same
// round, followed by the pull that follows any push. A pull that told no such
// level sends nothing and does not call the queue sent.
TEST_F(SyncRound, FirstRoundPushesOnceItsPullToldTheLevel) {
  const struct {
    const char* name;
    ScriptedReply first_pull;
    bool queue;
    std::vector<std::string> seen;  // method of each request
    bool synced;
    bool changed;
    std::size_t left;  // queue rows after the round
    bool uploads;
  } cases[] = {
      {"level 12, queued ops", ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}}), true,
       {"GET", "POST", "GET"}, true, false, 0, true},
      {"level 12 with a snapshot, queued ops",
       ScriptedReply::of(200, empty_snapshot_json("editor"), {{"x-ombrel-protocol", "12"}}), true,
       {"GET", "POST", "GET"}, true, true, 0, true},
      {"level 12, nothing queued", ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}}), false, {"GET"}, true,
       false, 0, true},
      {"level 11", ScriptedReply::of(204, "", {{"x-ombrel-protocol", "11"}}), true, {"GET"}, false, false, 1, false},
      {"a gateway's 502", ScriptedReply::of(502, "", {}), true, {"GET"}, false, false, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue", {}));
    forget_server_protocol(ws_);
    upload_bases_.clear();
    if (c.queue) queue_setting("theme");
    FakeWorkspaceServer server;
    server.script(c.first_pull);
    server.set_handler([](const testing::RecordedRequest&) { return ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}}); });
    auto first = run_metadata_sync_round(input(server), db(), sink());
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->synced, c.synced);
    EXPECT_EQ(first->changed, c.changed);
    if (c.changed) {
      EXPECT_EQ(first->role, "editor");
    }
    EXPECT_EQ(first->unsent, 0u);
    EXPECT_EQ(first->waiting, std::nullopt);
    const auto seen = server.requests();
    std::vector<std::string> methods;
    for (const auto& r : seen) methods.push_back(r.method);
    EXPECT_EQ(methods, c.seen);
    EXPECT_TRUE(seen[0].target.starts_with("/workspace/" + ws_ + "/snapshot?pv=12&uid=p-1&")) << seen[0].target;
    EXPECT_EQ(seen[0].header("authorization"), "Bearer " + std::string(kToken));
    if (methods.size() == 3) {
      EXPECT_EQ(seen[1].target, "/workspace/" + ws_ + "/push?pv=12&uid=p-1");
      EXPECT_EQ(seen[1].header("content-type"), "application/json");
      EXPECT_TRUE(seen[1].body.starts_with("[{\"kind\":\"set_setting\"")) << seen[1].body;
      EXPECT_TRUE(logged("ops acceptées"));
    }
    EXPECT_EQ(queued(), c.left);
    EXPECT_EQ(upload_bases_, c.uploads ? std::vector<std::string>{"http://127.0.0.1:" + std::to_string(server.port()) + "/"}
                                       : std::vector<std::string>{});
  }
}

TEST_F(SyncRound, PushOutcomes) {
  const struct {
    unsigned status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool queue_dropped;
    bool pulls;
    std::optional<std::string> blocked;
    std::optional<std::uint32_t> required;
    std::optional<std::string> error;
    std::string log;
    std::optional<std::string> waiting = std::nullopt;
    bool from_server = true;  // the reply carries the server's protocol header
    ScriptedReply::Mode mode = ScriptedReply::Mode::Normal;
  } cases[] = {
      {200, {}, "", true, true, std::nullopt, std::nullopt, std::nullopt, "1 ops acceptées"},
      {299, {}, "", true, true, std::nullopt, std::nullopt, std::nullopt, "1 ops acceptées"},
      {300, {}, "", false, true, std::nullopt, std::nullopt, std::nullopt, "HTTP 300 ", "server"},
      // The role forbids the push now: the operations wait for it to allow them.
      {403, {}, "", false, true, std::nullopt, std::nullopt, std::nullopt, "refusé (viewer) : 1 ops gardées en attente",
       "viewer"},
      {500, {}, "", false, true, std::nullopt, std::nullopt, std::nullopt, "HTTP 500 Internal Server Error — retentera",
       "server"},
      {302, {{"Location", "http://127.0.0.1:1/"}}, "", false, true, std::nullopt, std::nullopt, std::nullopt,
       "HTTP 302 Found — retentera", "server"},
      {426, {}, "{\"required\":13,\"server\":12}", false, false, "client_outdated", 13u, std::nullopt,
       "client trop ancien"},
      {426, {}, "pas du json", false, false, "client_outdated", std::nullopt, std::nullopt, "client trop ancien"},
      {401, {{"x-ombrel-refusal", " access_revoked "}}, "", false, false, "access_revoked", std::nullopt,
       std::nullopt, "accès révoqué"},
      {401, {{"x-ombrel-refusal", "other"}}, "", false, false, std::nullopt, std::nullopt,
       "401 : token invalide ou révoqué", ""},
      {401, {}, "", false, false, std::nullopt, std::nullopt, "401 : token invalide ou révoqué", ""},
      // Without the server's header the refusal is the path's (a proxy's 403,
      // a router's body limit, a gateway's 5xx): not a reader's refusal, the
      // operations wait for the server and the files go on.
      {403, {}, "", false, true, std::nullopt, std::nullopt, std::nullopt, "HTTP 403 Forbidden — retentera", "server",
       false},
      {413, {}, "", false, true, std::nullopt, std::nullopt, std::nullopt, "HTTP 413 Payload Too Large — retentera",
       "server", false},
      {502, {}, "", false, true, std::nullopt, std::nullopt, std::nullopt, "HTTP 502 Bad Gateway — retentera", "server",
       false},
      // A success without it (a captive portal's page, a bare 204) took nothing either.
      {200, {{"Content-Type", "text/html"}}, "<html><body>Connexion au Wi-Fi</body></html>", false, true, std::nullopt,
       std::nullopt, std::nullopt, "réponse sans l'en-tête du serveur, HTTP 200 OK — retentera", "server", false},
      {204, {}, "", false, true, std::nullopt, std::nullopt, std::nullopt,
       "réponse sans l'en-tête du serveur, HTTP 204 No Content — retentera", "server", false},
      // Nor does JSON without it: no server from before the header got a push.
      {200, {}, "{}", false, true, std::nullopt, std::nullopt, std::nullopt, "HTTP 200 OK — retentera", "server", false},
      // No reply at all (the connection closed on the push): the operations
      // wait for the server, the pull goes on.
      {0, {}, "", false, true, std::nullopt, std::nullopt, std::nullopt, " injoignable : ", "server", true,
       ScriptedReply::Mode::Hangup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.from_server ? " du serveur" : " du chemin"));
    forget_push_pause(ws_);
    upload_bases_.clear();
    FakeWorkspaceServer server;
    auto headers = c.headers;
    if (c.from_server) headers.emplace_back("x-ombrel-protocol", "12");
    ScriptedReply push = ScriptedReply::of(c.status, c.body, headers);
    push.mode = c.mode;
    server.script(std::move(push));
    server.set_handler([](const testing::RecordedRequest&) { return ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}}); });
    open_push_gate();
    if (queued() == 0) queue_setting("k");
    lines_.clear();
    auto result = run_metadata_sync_round(input(server), db(), sink());
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->blocked, c.blocked);
      EXPECT_EQ(result->required, c.required);
      EXPECT_EQ(result->waiting, c.waiting);
      if (c.waiting) {
        EXPECT_FALSE(result->synced);
        EXPECT_EQ(result->unsent, 1u);
        // Files wait with the operations only while the role forbids them.
        EXPECT_EQ(upload_bases_.size(), c.waiting == "viewer" ? 0u : 1u);
      }
    }
    EXPECT_EQ(queued() == 0, c.queue_dropped);
    EXPECT_EQ(server.requests().size(), c.pulls ? 2u : 1u);
    if (!c.log.empty()) {
      EXPECT_TRUE(logged(c.log)) << c.log;
    }
    // One line at most tells what became of the push: none tells a reply that did not come.
    auto about_push = [](const auto& line) { return line.second.find("push de ") != std::string::npos; };
    EXPECT_LE(std::ranges::count_if(lines_, about_push), 1);
  }
}

// A push that refused what no server takes, then the round fails on its pull
// (a body that stops short): the refusal is not lost with the round, whose
// push moved past it; the next round that ends tells it, once.
TEST_F(SyncRound, ARefusalOfARoundThatFailedIsToldByTheNextRound) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  FakeWorkspaceServer server;
  server.script(ScriptedReply::of(200, "{}", level));             // the push
  server.script(ScriptedReply::of(200, "{\"objects\":", level));  // the pull
  server.set_handler([level](const testing::RecordedRequest&) { return ScriptedReply::of(204, "", level); });
  open_push_gate();
  std::string large(402, 'v');
  large.front() = large.back() = '"';
  ASSERT_TRUE(enqueue_metadata_op(conn(), MetadataOp{MetadataOp::SetSetting{"large", large}}));
  SyncRoundInput in = input(server);
  in.push_limits = PushBodyLimits{100, 200};

  auto failed = run_metadata_sync_round(in, db(), sink());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("snapshot illisible")) << failed.error();
  EXPECT_EQ(queued(), 0u);
  auto next = run_metadata_sync_round(in, db(), sink());
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->synced);
  EXPECT_EQ(next->refused, std::vector<std::string>{"Modification trop volumineuse pour le serveur (1 Mo) : celle de "
                                                    "« large » ne part pas vers les autres membres, et cet appareil "
                                                    "reprend ce que le serveur en connaît ; les autres modifications "
                                                    "partent."});
  auto after = run_metadata_sync_round(in, db(), sink());
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->refused.empty());
}

// The edits the server set aside are told whichever reply takes the batch
// off the queue: the push's own 2xx, or a 409 that says the start of the
// batch went through in a push whose reply was lost (the rest goes again);
// so are those of a body taken before a later one ends the round blocked.
TEST_F(SyncRound, TheEditsSetAsideAreToldByTheReplyThatTakesTheBatch) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  const std::string aside = R"({"set_aside":[{"object_id":"gone-object","reason":"purged"}]})";
  const struct {
    const char* name;
    bool through_first;  // a 409 names the batch's first row as applied
    bool then_outdated;  // a body a row, the second refused as from a client too old
    std::size_t pushes;
  } cases[] = {
      {"a 2xx", false, false, 1},
      {"a 409 through the first row", true, false, 2},
      {"a 2xx, then a client too old", false, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue", {}));
    forget_push_pause(ws_);
    open_push_gate();
    queue_setting("a");
    queue_setting("b");
    FakeWorkspaceServer server;
    std::mutex mutex;
    std::size_t pushes = 0;
    server.set_handler([&](const testing::RecordedRequest& request) {
      std::lock_guard lock(mutex);
      if (request.method != "POST") return ScriptedReply::of(204, "", level);
      if (++pushes > 1) return ScriptedReply::of(c.then_outdated ? 426 : 204, "", level);
      if (!c.through_first) return ScriptedReply::of(200, aside, level);
      auto batch = parse_push_batch_header(request.header(std::string(kPushBatchHeader)));
      EXPECT_TRUE(batch);
      auto headers = level;
      headers.emplace_back(std::string(kAppliedThroughHeader), std::to_string(batch ? batch->first_queue_id : 0));
      return ScriptedReply::of(409, aside, headers);
    });
    SyncRoundInput in = input(server);
    if (c.then_outdated) in.push_limits = PushBodyLimits{1, 100000};
    auto result = run_metadata_sync_round(in, db(), sink());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->synced, !c.then_outdated);
    EXPECT_EQ(result->blocked, c.then_outdated ? std::optional<std::string>("client_outdated") : std::nullopt);
    EXPECT_EQ(result->refused, std::vector<std::string>{"Vos modifications d'un objet n'ont pas été appliquées : "
                                                        "l'objet avait été supprimé définitivement entre-temps par "
                                                        "un autre membre."});
    EXPECT_EQ(pushes, c.pushes);
    EXPECT_EQ(queued(), c.then_outdated ? 1u : 0u);
  }
}

// A 409 that names the first queue id the server holds applied, past the
// batch's first one (a copy put back holds rows the server lost before rows
// it applied since), has the rows before it sent alone, then the rest, then
// the journal in a body of its own: the server applies nothing of a body it
// holds applied, and a line goes after its row. Every batch says it can be
// cut so. A 409 naming its first id or one past its last moves nothing: the
// queue waits.
TEST_F(SyncRound, A409NamingWhereAppliedRowsStartSendsTheRowsBeforeThemAlone) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  const struct {
    const char* name;
    int from;  // the row named: 0, 1, 2, or 3 for one past the last
    std::vector<std::string> batches;  // "first last" of each push, by row; "-" for one of the journal alone
    std::size_t queued_after;
  } cases[] = {
      {"from the second row", 1, {"0 2", "0 0", "1 2", "-"}, 0},
      {"from the first row", 0, {"0 2"}, 3},
      {"past the last row", 3, {"0 2"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue", {}));
    ASSERT_TRUE(db::run(conn(), "UPDATE metadata_revision SET last_pushed_event_revision = 0 WHERE id = 1", {}));
    forget_push_pause(ws_);
    open_push_gate();
    for (const char* key : {"a", "b", "c"}) queue_setting(key);
    record_own_rename();
    auto ids = db::read_all_rows(conn(), "SELECT id FROM sync_queue ORDER BY id", {}, db::column_integer);
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->size(), 3u);
    auto row_of = [&](std::int64_t id) { return std::to_string(std::ranges::find(*ids, id) - ids->begin()); };
    FakeWorkspaceServer server;
    std::mutex mutex;
    std::vector<std::string> batches;
    std::vector<std::string> bodies;
    server.set_handler([&](const testing::RecordedRequest& request) {
      std::lock_guard lock(mutex);
      if (request.method != "POST") return ScriptedReply::of(204, "", level);
      auto batch = parse_push_batch_header(request.header(std::string(kPushBatchHeader)));
      EXPECT_EQ(request.header(std::string(kPushCutsHeader)), batch ? "1" : "");
      batches.push_back(batch ? row_of(batch->first_queue_id) + " " + row_of(batch->last_queue_id) : "-");
      bodies.push_back(request.body);
      if (batches.size() > 1) return ScriptedReply::of(204, "", level);
      auto headers = level;
      const std::int64_t from = c.from < 3 ? (*ids)[static_cast<std::size_t>(c.from)] : ids->back() + 1;
      headers.emplace_back(std::string(kAppliedFromHeader), std::to_string(from));
      return ScriptedReply::of(409, "", headers);
    });
    auto result = run_metadata_sync_round(input(server), db(), sink());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->synced, c.queued_after == 0);
    EXPECT_EQ(batches, c.batches);
    EXPECT_EQ(queued(), c.queued_after);
    if (bodies.size() == 4) {
      EXPECT_EQ(bodies[1].find(R"("key":"b")"), std::string::npos) << bodies[1];
      for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(bodies[i].find("append_object_events"), std::string::npos) << bodies[i];
      EXPECT_NE(bodies[3].find("append_object_events"), std::string::npos) << bodies[3];
    }
  }
}

// A queue that takes several bodies sends the journal beside its last rows
// when it fits there: a body that follows another is no rest of a cut,
// whose journal would wait for a body of its own.
TEST_F(SyncRound, TheJournalGoesBesideTheLastRowsOfAQueueInSeveralBodies) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  open_push_gate();
  std::string large(450, 'v');
  large.front() = large.back() = '"';
  ASSERT_TRUE(enqueue_metadata_op(conn(), MetadataOp{MetadataOp::SetSetting{"large", large}}));
  queue_setting("b");
  record_own_rename();
  FakeWorkspaceServer server;
  std::mutex mutex;
  std::vector<std::string> bodies;
  server.set_handler([&](const testing::RecordedRequest& request) {
    std::lock_guard lock(mutex);
    if (request.method == "POST") bodies.push_back(request.body);
    return ScriptedReply::of(204, "", level);
  });
  SyncRoundInput in = input(server);
  in.push_limits = PushBodyLimits{480, 100000};  // the large row alone, then the other beside the journal
  auto result = run_metadata_sync_round(in, db(), sink());
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->synced);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].find("append_object_events"), std::string::npos) << bodies[0];
  EXPECT_NE(bodies[1].find(R"("key":"b")"), std::string::npos) << bodies[1];
  EXPECT_NE(bodies[1].find("append_object_events"), std::string::npos) << bodies[1];
  EXPECT_EQ(queued(), 0u);
}

// A revision's journal too large for one body goes in parts; rows queued
// while its first part was in flight go next, with the rest of the journal
// behind them. Cut there by a 409 that names where applied rows start, the
// rows go in two bodies and the journal goes on from the part it stopped
// at: no event goes twice (a revision's journal over a body's limit is a
// large import; sent again from its start, it would be sent whole again).
TEST_F(SyncRound, ACutAfterAPartOfTheJournalGoesOnFromThatPart) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  open_push_gate();
  std::vector<std::string> events;
  const ChangeStamp stamp = ChangeStamp::at(std::string("p-1"), 1'700'000'000'000);
  for (int i = 0; i < 3; ++i) {
    ObjectEvent draft;
    draft.object_id = "o1";
    draft.event_kind = "name";
    draft.next_value = "\"" + std::string(60, static_cast<char>('a' + i)) + "\"";
    auto id = record_object_event(conn(), &stamp, draft);
    ASSERT_TRUE(id && *id);
    events.push_back(**id);
  }
  ASSERT_TRUE(bump_metadata_revision(conn()));  // the three in one revision
  FakeWorkspaceServer server;
  std::mutex mutex;
  std::vector<std::string> bodies;
  bool cut = false;
  server.set_handler([&](const testing::RecordedRequest& request) {
    std::lock_guard lock(mutex);
    if (request.method != "POST") return ScriptedReply::of(204, "", level);
    bodies.push_back(request.body);
    if (bodies.size() == 1) {
      for (const char* key : {"a", "b"})
        EXPECT_TRUE(enqueue_metadata_op(conn(), MetadataOp{MetadataOp::SetSetting{key, "\"v\""}}));
      return ScriptedReply::of(204, "", level);
    }
    auto batch = parse_push_batch_header(request.header(std::string(kPushBatchHeader)));
    if (!batch || batch->first_queue_id == batch->last_queue_id || std::exchange(cut, true))
      return ScriptedReply::of(204, "", level);
    auto headers = level;
    headers.emplace_back(std::string(kAppliedFromHeader), std::to_string(batch->last_queue_id));
    return ScriptedReply::of(409, "", headers);
  });
  SyncRoundInput in = input(server);
  in.push_limits = PushBodyLimits{200, 400};  // a part holds one event, a body both rows
  auto result = run_metadata_sync_round(in, db(), sink());
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->synced);
  EXPECT_TRUE(cut);
  EXPECT_EQ(bodies.size(), 6u);  // a part; both rows, cut; the first; the second; two parts
  EXPECT_EQ(queued(), 0u);
  for (const auto& id : events) {
    std::size_t sent = 0;
    for (const auto& body : bodies)
      for (auto at = body.find(id); at != std::string::npos; at = body.find(id, at + 1)) ++sent;
    EXPECT_EQ(sent, 1u) << id;
  }
  auto pushed = read_last_pushed_event_revision(conn());
  ASSERT_TRUE(pushed);
  EXPECT_EQ(*pushed, read_metadata_revision(conn()).value());
}

// A 409 whose applied-through id is not one of the batch's but its last (a
// proxy's header, a server that numbers otherwise) moves nothing: taken, one
// before the batch would send it again for ever, and its last or one past it
// would drop rows the server never got. The queue waits for the next round.
TEST_F(SyncRound, A409NamingAnAppliedIdOutsideTheBatchMovesNothing) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  const struct {
    const char* name;
    int through;  // the row named: -1 for one before the first; each body holds one row
  } cases[] = {
      {"before the batch's first row", -1},
      {"the batch's last row", 0},
      {"a row past the batch", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue", {}));
    forget_push_pause(ws_);
    open_push_gate();
    for (const char* key : {"a", "b", "c"}) queue_setting(key);
    auto ids = db::read_all_rows(conn(), "SELECT id FROM sync_queue ORDER BY id", {}, db::column_integer);
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->size(), 3u);
    FakeWorkspaceServer server;
    std::mutex mutex;
    std::size_t pushes = 0;
    server.set_handler([&](const testing::RecordedRequest& request) {
      std::lock_guard lock(mutex);
      if (request.method != "POST" || ++pushes > 1) return ScriptedReply::of(204, "", level);
      auto headers = level;
      const std::int64_t through = c.through < 0 ? ids->front() - 1 : (*ids)[static_cast<std::size_t>(c.through)];
      headers.emplace_back(std::string(kAppliedThroughHeader), std::to_string(through));
      return ScriptedReply::of(409, "", headers);
    });
    SyncRoundInput in = input(server);
    in.push_limits = PushBodyLimits{1, 100000};
    auto result = run_metadata_sync_round(in, db(), sink());
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->synced);
    EXPECT_EQ(result->waiting, std::optional<std::string>("server"));
    EXPECT_EQ(pushes, 1u);
    EXPECT_EQ(queued(), 3u);
    EXPECT_TRUE(logged("HTTP 409")) << c.name;
  }
}

// Before its first request a round reaches the database once: the pull's
// cursors and the push's body come from one step (each step takes the
// session lock, and may open the file). A 204 takes one step for the role
// the copy holds (with the run a real server names, in the same step).
TEST_F(SyncRound, EachRequestFollowsOneDatabaseStep) {
  const struct {
    const char* name;
    bool gate_open;
    bool queue;
    std::vector<std::pair<std::string, int>> seen;  // method, steps taken when it arrived
  } cases[] = {
      {"first round of a run", false, true, {{"GET", 1}, {"POST", 3}, {"GET", 4}}},
      {"nothing queued", true, false, {{"GET", 1}}},
      {"queued ops", true, true, {{"POST", 1}, {"GET", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue", {}));
    forget_server_protocol(ws_);
    if (c.gate_open) open_push_gate();
    if (c.queue) queue_setting("k");
    auto steps = std::make_shared<std::atomic<int>>(0);
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> seen;
    FakeWorkspaceServer server;
    server.set_handler([&](const testing::RecordedRequest& request) {
      std::lock_guard lock(mutex);
      seen.emplace_back(request.method, steps->load());
      return ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}});
    });
    WorkspaceDb counted = [this, steps](const DbStep& step) {
      ++*steps;
      return step(conn());
    };
    auto result = run_metadata_sync_round(input(server), counted, sink());
    ASSERT_TRUE(result) << result.error();
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, c.seen);
  }
}

TEST_F(SyncRound, PullOutcomes) {
  const struct {
    unsigned status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool synced;
    std::optional<std::string> blocked;
    std::optional<std::uint32_t> required;
    std::optional<std::string> error;
    ScriptedReply::Mode mode = ScriptedReply::Mode::Normal;
  } cases[] = {
      {204, {{"x-ombrel-protocol", "12"}}, "", true, std::nullopt, std::nullopt, std::nullopt},
      {204, {{"x-ombrel-protocol", "  +12 "}}, "", true, std::nullopt, std::nullopt, std::nullopt},
      // A snapshot without the header: a server from before it.
      {200, {}, "{}", false, "server_outdated", std::nullopt, std::nullopt},
      // A captive portal's page, a bare 204: not the server's, the round is offline.
      {200, {{"Content-Type", "text/html"}}, "<html><body>Connexion au Wi-Fi</body></html>", false, std::nullopt,
       std::nullopt, std::nullopt},
      {204, {}, "", false, std::nullopt, std::nullopt, std::nullopt},
      {204, {{"x-ombrel-protocol", "11"}}, "", false, "server_outdated", std::nullopt, std::nullopt},
      {426, {}, "[14, 12]", false, "client_outdated", 14u, std::nullopt},
      {426, {}, "", false, "client_outdated", std::nullopt, std::nullopt},
      {401, {{"x-ombrel-refusal", "access_revoked"}}, "", false, "access_revoked", std::nullopt, std::nullopt},
      {401, {}, "", false, std::nullopt, std::nullopt, "401 : token invalide ou révoqué"},
      {503, {{"x-ombrel-protocol", "12"}}, "", false, std::nullopt, std::nullopt, std::nullopt},
      // A refusal on the path names no level: the server may be away, the round is offline.
      {502, {}, "<h1>Bad Gateway</h1>", false, std::nullopt, std::nullopt, std::nullopt},
      {403, {}, "", false, std::nullopt, std::nullopt, std::nullopt},
      {413, {}, "", false, std::nullopt, std::nullopt, std::nullopt},
      {200, {{"x-ombrel-protocol", "12"}}, "{\"objects\":", false, std::nullopt, std::nullopt, "snapshot illisible"},
      {200, {{"x-ombrel-protocol", "12"}}, "{\"objects\":", false, std::nullopt, std::nullopt,
       "snapshot illisible : réponse interrompue avant la fin", ScriptedReply::Mode::CutShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    FakeWorkspaceServer server;
    auto reply = ScriptedReply::of(c.status, c.body, c.headers);
    reply.mode = c.mode;
    server.script(reply);
    auto result = run_metadata_sync_round(input(server), db(), sink());
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with(*c.error)) << result.error();
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->synced, c.synced);
    EXPECT_FALSE(result->changed);
    EXPECT_EQ(result->blocked, c.blocked);
    EXPECT_EQ(result->required, c.required);
  }
}

// A snapshot comes with any success up to the last one, 299; a 300 is
// none: the copy applies nothing.
TEST_F(SyncRound, APullTakesTheSnapshotOfA299AndNotOfA300) {
  for (const auto& [status, taken] : {std::pair{299u, true}, std::pair{300u, false}}) {
    SCOPED_TRACE(status);
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(status, empty_snapshot_json("editor"), {{"x-ombrel-protocol", "12"}}));
    auto result = run_metadata_sync_round(input(server), db(), sink());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->synced, taken);
    EXPECT_EQ(result->changed, taken);
  }
}

// An unchanged answer that names the server's run: the copy keeps the
// run; a copy that cannot keep it fails the round rather than say synced.
TEST_F(SyncRound, AnUnchangedAnswerKeepsTheServersRunOrFailsTheRound) {
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "cannot keep it" : "keeps it");
    if (broken) {
      ASSERT_TRUE(db::run(conn(), "ALTER TABLE metadata_revision RENAME COLUMN last_server_run TO gone", {}));
    }
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}, {"x-ombrel-run", "r-7"}}));
    auto result = run_metadata_sync_round(input(server), db(), sink());
    if (broken) {
      EXPECT_FALSE(result);
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->synced);
    auto run = read_last_server_run(conn());
    ASSERT_TRUE(run);
    EXPECT_EQ(*run, std::optional<std::string>("r-7"));
  }
}

// A reader's copy that a pull makes an editor again sends the text it holds
// in a light row of the host's trash, alone (the host's row keeps its
// object): its room took none of it.
TEST_F(SyncRound, ACopyMadeAnEditorAgainSendsTheTextItKeptInTheHostsTrash) {
  auto made = create_object_with_baseline(conn(), NewObject{"page", "Gardée avec son texte", {}, {}});
  ASSERT_TRUE(made);
  const db::Bytes text{1, 1, 5, 0, 4, 1, 1, 't', 1, 'x', 0};
  ASSERT_TRUE(append_content_update(conn(), made->id, text, std::nullopt));
  auto row = move_to_trash(conn(), made->id, std::string("anne"));
  ASSERT_TRUE(row) << row.error().display();
  auto light = trash_snapshot_held_as(row->snapshot, "Nom de l'hôte");
  ASSERT_TRUE(light);
  row->snapshot = *light;
  ASSERT_TRUE(db::run(conn(), "DELETE FROM trash WHERE id = ?1", {row->id}));
  ASSERT_TRUE(trash_insert_row(conn(), *row));
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue", {}));
  ASSERT_TRUE(write_copy_role(conn(), "viewer"));
  auto held = build_workspace_snapshot(conn(), std::nullopt, ThinningsCursor{}, 0);
  ASSERT_TRUE(held);
  held->revision = 5;
  held->my_role = "editor";
  std::string body;
  write_workspace_snapshot(body, *held);
  FakeWorkspaceServer server;
  server.script(ScriptedReply::of(200, body, {{"x-ombrel-protocol", "12"}}));

  auto result = run_metadata_sync_round(input(server), db(), sink());
  ASSERT_TRUE(result) << result.error();
  auto ops = load_queued_ops(conn());
  ASSERT_TRUE(ops) << ops.error().display();
  std::vector<std::string> sent;
  for (const auto& op : ops->ops)
    if (const auto* trashed = std::get_if<MetadataOp::UpsertTrashEntry>(&op.data))
      sent.push_back(trashed->record->snapshot);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].find("\"object\":"), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("\"content_state\":[1,1,5,0,4,1,1,116,1,120,0]"), std::string::npos) << sent[0];
}

// A server started again (on a file put back, maybe) answers without a page
// whose text this copy took from its room since its last covering pull:
// that text counts as unsent before the snapshot is applied, so the pull
// spares the page as it spares any unsent text, for the download to send.
TEST_F(SyncRound, TextTakenBeforeAnotherRunOfTheServerOutlivesAPullWithoutItsPage) {
  auto without = build_workspace_snapshot(conn(), std::nullopt, ThinningsCursor{}, 0);
  ASSERT_TRUE(without);
  without->revision = 5;
  without->my_role = "editor";
  auto made = create_object_with_baseline(conn(), NewObject{"page", "Notes", {}, {}});
  ASSERT_TRUE(made);
  const std::string update = std::string("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);
  ASSERT_TRUE(cache_content_update_row(conn(), made->id,
                                       std::span(reinterpret_cast<const std::uint8_t*>(update.data()), update.size()),
                                       false));
  ASSERT_TRUE(mark_cached_content_synced(conn(), made->id));
  ASSERT_TRUE(write_last_server_run(conn(), "r-1"));
  std::string body;
  write_workspace_snapshot(body, *without);
  FakeWorkspaceServer server;
  server.script(ScriptedReply::of(200, body, {{"x-ombrel-protocol", "12"}, {"x-ombrel-run", "r-2"},
                                              {"Content-Type", "application/json"}}));
  auto result = run_metadata_sync_round(input(server), db(), sink());
  ASSERT_TRUE(result) << result.error();
  auto held = db::read_all_rows(conn(), "SELECT o.id FROM objects o JOIN content_cache c ON c.target_id = o.id "
                                        "WHERE c.dirty = 1", {}, db::column_text);
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, std::vector<std::string>{made->id});
}

// The refusals a pull meets behind a router, from the server itself (its
// header) or from the router (none): only the server's 404 names a
// workspace it does not hold (as during a move between nodes); a bad token
// is told whoever says it; everything else is a server out of reach.
TEST_F(SyncRound, APullsRefusalsFromTheServerAndFromTheRouter) {
  struct Expected {
    std::optional<std::string> error;
    bool unknown = false;
  };
  const std::string bad_token = "401 : token invalide ou révoqué";
  const struct {
    unsigned status;
    Expected with_header;
    Expected without;
  } cases[] = {
      {401, {bad_token}, {bad_token}},
      {403, {}, {}},
      {404, {std::nullopt, true}, {}},
      {502, {}, {}},
      {503, {}, {}},
  };
  for (const auto& c : cases) {
    for (const bool header : {true, false}) {
      SCOPED_TRACE(std::to_string(c.status) + (header ? " du serveur" : " du routeur"));
      const Expected& expected = header ? c.with_header : c.without;
      FakeWorkspaceServer server;
      server.script(ScriptedReply::of(c.status, header ? "" : "<h1>nginx</h1>",
                                      header ? Headers{{"x-ombrel-protocol", "12"}} : Headers{}));
      auto result = run_metadata_sync_round(input(server), db(), sink());
      if (expected.error) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), *expected.error);
        continue;
      }
      ASSERT_TRUE(result) << result.error();
      EXPECT_FALSE(result->synced);
      EXPECT_EQ(result->blocked, std::nullopt);
      EXPECT_EQ(result->workspace_unknown, expected.unknown);
    }
  }
  EXPECT_TRUE(logged(" : ce serveur ne connaît pas ce workspace pour l'instant (HTTP 404)"));
}

TEST_F(SyncRound, AppliedSnapshotMovesTheCursorsAndReconcilesOnce) {
  FakeWorkspaceServer server;
  server.set_handler([](const testing::RecordedRequest&) {
    return ScriptedReply::of(200, empty_snapshot_json("editor"), {{"x-ombrel-protocol", "12"}});
  });
  auto in = input(server);
  in.member = MemberIdentity{"ana", "Ana", "", "p-1"};
  bool collected = false;
  in.collect_assets = [&] { collected = true; };
  auto result = run_metadata_sync_round(in, db(), sink());
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->synced);
  EXPECT_TRUE(result->changed);
  EXPECT_EQ(result->role, "editor");
  EXPECT_TRUE(collected);
  EXPECT_EQ(read_last_pulled_revision(conn()).value(), 5);
  EXPECT_EQ(read_last_pulled_thinning_id(conn()).value(), 9);
  EXPECT_EQ(queued(), 1u);
  EXPECT_TRUE(logged("réconciliation membre : inscription de « ana » (ré)émise vers " + ws_));

  // The queued registration keeps a second pull from queueing another; the
  // cursors travel in the next pull, but a pull after a push that took queue
  // rows asks for the whole snapshot (no `since`).
  ASSERT_TRUE(run_metadata_sync_round(in, db(), sink()));
  EXPECT_EQ(queued(), 1u);
  EXPECT_EQ(server.requests().back().target.find("since="), std::string::npos) << server.requests().back().target;
  EXPECT_NE(server.requests().back().target.find("thinnings_after=9"), std::string::npos);
  in.member.reset();
  ASSERT_TRUE(run_metadata_sync_round(in, db(), sink()));
  EXPECT_EQ(queued(), 0u);
  ASSERT_TRUE(run_metadata_sync_round(in, db(), sink()));
  EXPECT_NE(server.requests().back().target.find("&since=5&"), std::string::npos) << server.requests().back().target;
  EXPECT_NE(server.requests().back().target.find("thinnings_after=9"), std::string::npos);

  in.force = true;
  ASSERT_TRUE(run_metadata_sync_round(in, db(), sink()));
  EXPECT_EQ(server.requests().back().target.find("since="), std::string::npos);
}

TEST_F(SyncRound, ViewersAndKnownMembersAreNotReconciled) {
  const struct {
    std::optional<std::string> role;
    std::vector<Member> members;
    bool with_member;
    std::size_t queued_after;
  } cases[] = {
      {"viewer", {}, true, 0},
      {"editor", {Member{"ana", "Ana", "", "member", "p-1"}}, true, 0},
      {"editor", {Member{"ana", "Ana", "", "member", "p-other"}}, true, 1},
      {std::nullopt, {}, true, 1},
      {"editor", {}, false, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(conn().execute_batch("DELETE FROM sync_queue; DELETE FROM members;"));
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(200, empty_snapshot_json(c.role, c.members), {{"x-ombrel-protocol", "12"}}));
    auto in = input(server);
    if (c.with_member) in.member = MemberIdentity{"ana", "Ana", "", "p-1"};
    auto result = run_metadata_sync_round(in, db(), sink());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(queued(), c.queued_after) << (c.role ? *c.role : "null");
  }
}

TEST_F(SyncRound, UnreachableServerIsNotAnError) {
  std::string url;
  {
    FakeWorkspaceServer gone;
    url = "ws://127.0.0.1:" + std::to_string(gone.port());
  }
  FakeWorkspaceServer placeholder;
  auto in = input(placeholder);
  in.server_url = url;
  open_push_gate();
  queue_setting("k");
  auto result = run_metadata_sync_round(in, db(), sink());
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->synced);
  EXPECT_EQ(queued(), 1u);
  EXPECT_TRUE(logged("injoignable : "));
  EXPECT_TRUE(logged(" — retentera"));
}

TEST_F(SyncRound, IdsThatLeaveTheirSegmentAreRefused) {
  FakeWorkspaceServer server;
  auto in = input(server);
  in.workspace_id = "..";
  auto result = run_metadata_sync_round(in, db(), sink());
  ASSERT_FALSE(result);
  EXPECT_TRUE(server.requests().empty());
  in.workspace_id = "a/b?c";
  server.script(ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}}));
  ASSERT_TRUE(run_metadata_sync_round(in, db(), sink()));
  EXPECT_TRUE(server.requests()[0].target.starts_with("/workspace/a%2Fb%3Fc/snapshot?")) << server.requests()[0].target;
}

}  // namespace
}  // namespace ombrel::app::remote

namespace ombrel::app::remote {
namespace {

// An answer without the protocol header (a reverse proxy's 5xx, a captive
// portal's page, a bare 204) announces nothing: the level last announced
// stays, the round is offline and not blocked, the push gate stays open; a
// snapshot without the header still reads as a server from before it.
TEST_F(SyncRound, AnAnswerWithoutTheHeaderAnnouncesNoLevel) {
  for (unsigned status : {500u, 502u, 503u, 200u, 204u}) {
    SCOPED_TRACE(status);
    forget_push_pause(ws_);
    open_push_gate();
    queue_setting("k");
    FakeWorkspaceServer server;
    server.set_handler([status](const testing::RecordedRequest&) {
      return ScriptedReply::of(status, status == 204 ? "" : "<h1>proxy</h1>", {});
    });
    auto result = run_metadata_sync_round(input(server), db(), sink());
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->synced);
    EXPECT_EQ(result->blocked, std::nullopt);
    EXPECT_EQ(result->waiting, "server");
    EXPECT_EQ(known_server_protocol(ws_), 12u);
    EXPECT_EQ(server.requests().size(), 2u);  // the push was tried, then the pull
  }
  FakeWorkspaceServer old;
  old.script(ScriptedReply::of(200, empty_snapshot_json("editor"), {}));
  auto result = run_metadata_sync_round(input(old), db(), sink());
  ASSERT_TRUE(result);
  EXPECT_EQ(known_server_protocol(ws_), 4u);
}

// A server from before the header tells its level only by a success: its
// refusals (a token it no longer takes, a client too old for it) say
// nothing of it, and the level last announced stays.
TEST_F(SyncRound, OnlyASuccessOfAServerWithoutTheHeaderTellsTheAssumedLevel) {
  const struct {
    std::uint16_t status;
    std::string body;
    std::optional<std::uint32_t> level;
  } cases[] = {
      {401, R"({"error":"jeton refusé"})", std::nullopt},
      {426, R"({"error":"client trop ancien"})", std::nullopt},
      {200, "{}", 4u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    open_push_gate();
    HttpReply reply;
    reply.status = c.status;
    reply.body = c.body;
    EXPECT_EQ(record_server_protocol(ws_, reply), c.level);
    EXPECT_EQ(known_server_protocol(ws_), c.level.value_or(12u));
  }
}

}  // namespace
}  // namespace ombrel::app::remote

namespace ombrel::app::remote {
namespace {

// The copy keeps the role the server last gave its user, so that a reader's
// copy refuses changes: a pulled snapshot names it (none for the host's own
// server), a reader's refused push says viewer; a proxy's 403 and a pull
// with nothing new say nothing of it.
TEST_F(SyncRound, TheCopyKeepsTheRoleTheServerLastGave) {
  const auto snapshot = [](std::optional<std::string> role) {
    return ScriptedReply::of(200, empty_snapshot_json(std::move(role)), {{"x-ombrel-protocol", "12"}});
  };
  const ScriptedReply nothing_new = ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}});
  const struct {
    const char* name;
    std::optional<ScriptedReply> push;  // none: the round only pulls
    ScriptedReply pull;
    std::optional<std::string> role_after;
  } rounds[] = {
      {"an editor's snapshot", std::nullopt, snapshot("editor"), "editor"},
      {"a reader's refused push", ScriptedReply::of(403, "", {{"x-ombrel-protocol", "12"}}), nothing_new, "viewer"},
      {"nothing new", std::nullopt, nothing_new, "viewer"},
      {"the role given back", std::nullopt, snapshot("editor"), "editor"},
      {"a proxy's 403", ScriptedReply::of(403, "", {}), nothing_new, "editor"},
      {"a reader's snapshot", std::nullopt, snapshot("viewer"), "viewer"},
      {"the host's own server", std::nullopt, snapshot(std::nullopt), std::nullopt},
  };
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.name);
    forget_push_pause(ws_);
    FakeWorkspaceServer server;
    if (round.push) {
      open_push_gate();
      queue_setting("k");
      server.script(*round.push);
    } else {
      forget_server_protocol(ws_);
    }
    server.script(round.pull);
    auto result = run_metadata_sync_round(input(server), db(), sink());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_copy_role(conn()).value(), round.role_after);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue", {}));
  }
}

// A push refused to a reader pauses the queue; the pull that shows the
// copy a role that edits ends that pause, so the next round sends at once
// instead of waiting it out. A pull that shows a reader, or nothing new,
// keeps it.
TEST_F(SyncRound, APullShowingARoleThatEditsEndsAReadersPause) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  const struct {
    const char* name;
    ScriptedReply pull;
    bool sends_next;
  } cases[] = {
      {"made an editor", ScriptedReply::of(200, empty_snapshot_json("editor"), level), true},
      {"still a reader", ScriptedReply::of(200, empty_snapshot_json("viewer"), level), false},
      {"nothing new", ScriptedReply::of(204, "", level), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget_push_pause(ws_);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue", {}));
    open_push_gate();
    queue_setting("k");
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(403, "", level));
    server.script(c.pull);
    server.set_handler([&](const testing::RecordedRequest&) { return ScriptedReply::of(204, "", level); });
    auto refused = run_metadata_sync_round(input(server), db(), sink());
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->waiting, "viewer");
    ASSERT_EQ(server.requests().size(), 2u);

    auto next = run_metadata_sync_round(input(server), db(), sink());
    ASSERT_TRUE(next) << next.error();
    std::vector<std::string> methods;
    for (const auto& r : server.requests()) methods.push_back(r.method);
    methods.erase(methods.begin(), methods.begin() + 2);
    const std::vector<std::string> expected =
        c.sends_next ? std::vector<std::string>{"POST", "GET"} : std::vector<std::string>{"GET"};
    EXPECT_EQ(methods, expected);
    EXPECT_EQ(queued(), c.sends_next ? 0u : 1u);
  }
}

// A workspace forgotten, then joined again under its id, sends its queue
// at its first round: the pause a refusal left on the copy forgotten is gone
// with it.
TEST_F(SyncRound, ForgettingAWorkspaceEndsItsPushPause) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  forget_push_pause(ws_);
  open_push_gate();
  queue_setting("k");
  FakeWorkspaceServer server;
  server.script(ScriptedReply::of(500, "", level));
  server.set_handler([&](const testing::RecordedRequest&) { return ScriptedReply::of(204, "", level); });
  auto refused = run_metadata_sync_round(input(server), db(), sink());
  ASSERT_TRUE(refused) << refused.error();
  ASSERT_EQ(refused->waiting, "server");

  note_workspace_forgotten(ws_);
  auto next = run_metadata_sync_round(input(server), db(), sink());
  ASSERT_TRUE(next) << next.error();
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_EQ(queued(), 0u);
}

// A snapshot the copy cannot apply fails the round and moves nothing it
// names (revision, role): the next round pulls it again.
TEST_F(SyncRound, ASnapshotThatCannotBeAppliedFailsTheRound) {
  ASSERT_TRUE(db::run(conn(),
                      "CREATE TRIGGER refuse_settings BEFORE INSERT ON workspace_settings "
                      "BEGIN SELECT RAISE(ABORT, 'réglage refusé'); END",
                      {}));
  auto settings = [&] {
    return db::read_all_rows(conn(), "SELECT key || '=' || value FROM workspace_settings ORDER BY key", {},
                             db::column_text)
        .value();
  };
  const auto settings_before = settings();
  WorkspaceSnapshot snapshot;
  snapshot.my_role = "editor";
  snapshot.revision = 7;
  snapshot.snapshot_at = 1;
  snapshot.settings = {{"history_days", "30"}};
  std::string body;
  write_workspace_snapshot(body, snapshot);
  FakeWorkspaceServer server;
  server.script(ScriptedReply::of(200, body, {{"x-ombrel-protocol", "12"}}));
  auto result = run_metadata_sync_round(input(server), db(), sink());
  EXPECT_FALSE(result);
  EXPECT_EQ(read_last_pulled_revision(conn()).value(), 0);
  EXPECT_EQ(read_copy_role(conn()).value(), std::nullopt);
  EXPECT_EQ(settings(), settings_before);
}

// Refused to a reader, the user's own registration as a member (the
// program's, queued again once the role allows it) leaves the queue; the
// user's changes stay.
TEST_F(SyncRound, AReaderRefusalDropsOnlyTheOwnRegistration) {
  for (bool with_change : {false, true}) {
    SCOPED_TRACE(with_change);
    forget_push_pause(ws_);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue", {}));
    open_push_gate();
    ASSERT_TRUE(enqueue_metadata_op(conn(), MetadataOp{MetadataOp::UpsertMember{Member{"ana", "Ana", "", "member", "p-1"}}}));
    if (with_change) queue_setting("k");
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(403, "", {{"x-ombrel-protocol", "12"}}));
    server.set_handler([](const testing::RecordedRequest&) { return ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}}); });
    auto in = input(server);
    in.member = MemberIdentity{"ana", "Ana", "", "p-1"};
    auto result = run_metadata_sync_round(in, db(), sink());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(queued(), with_change ? 1u : 0u);
    EXPECT_EQ(result->synced, !with_change);
    EXPECT_EQ(result->waiting, with_change ? std::optional<std::string>("viewer") : std::nullopt);
  }
}

// The pull that follows a push names and counts the revision the push's
// reply said it reached: under the run this copy last pulled from (its
// lineage moves up to it), or under another run (the pair beside it). A
// server that answers that pull from below it went back between the two
// requests (put back from a backup): the same round finds it and sends
// again what it lost, before the snapshot could take it from the copy.
TEST_F(SyncRound, ThePullAfterAPushCountsTheRevisionThePushReached) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  const struct {
    const char* name;
    const char* reached;  // the push reply's revision header
    const char* named;    // what the pull's query then says of it
    const char* listed;   // and its list of every run reached, last
    bool run_before = false;  // a push reached revision 5 under "run-b" before
  } cases[] = {
      {"the run last pulled from", "6 run-a", "lineage=run-a&lineage_revision=6", "&runs_reached=6+run-a"},
      {"another run", "6 run-b", "pushed_lineage=run-b&pushed_lineage_revision=6", "&runs_reached=6+run-b"},
      {"a third run", "6 run-c",
       "pushed_lineage=run-b&pushed_lineage_revision=5&latest_pushed_lineage=run-c&latest_pushed_lineage_revision=6",
       "&runs_reached=5+run-b%2C6+run-c", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget_push_pause(ws_);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue", {}));
    ASSERT_TRUE(forget_pushed_lineage_up_to(conn(), std::numeric_limits<std::int64_t>::max()));
    ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"run-a", 5}));
    if (c.run_before) {
      ASSERT_TRUE(note_server_revision_reached(conn(), PulledLineage{"run-b", 5}));
    }
    ASSERT_TRUE(set_last_pulled_revision(conn(), 5));
    open_push_gate();
    queue_setting("k");
    const std::string snapshot = snapshot_of_run_json(5, "run-c");
    FakeWorkspaceServer server;
    auto pushed = ScriptedReply::of(200, "{}", level);
    pushed.headers.emplace_back(std::string(kServerRevisionHeader), c.reached);
    server.script(std::move(pushed));
    server.script(ScriptedReply::of(200, snapshot, level));
    server.set_handler([level](const testing::RecordedRequest&) { return ScriptedReply::of(204, "", level); });

    auto result = run_metadata_sync_round(input(server), db(), sink());
    ASSERT_TRUE(result) << result.error();
    const auto seen = server.requests();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_NE(seen[1].target.find(c.named), std::string::npos) << seen[1].target;
    EXPECT_TRUE(seen[1].target.ends_with(c.listed)) << seen[1].target;
    EXPECT_EQ(result->refused, std::vector<std::string>{"Le serveur a été remis à un état antérieur : les "
                                                        "modifications de cette copie qu'il n'avait plus lui sont "
                                                        "envoyées de nouveau."});
    EXPECT_EQ(seen[2].method, "POST");  // what it lost, in the same round
  }
}

// A round with nothing to push names, in its pull, what pushes of the rounds
// before reached under runs it never pulled from, and counts the latest:
// a server below it went back since, whatever the first run's shows.
TEST_F(SyncRound, APullNamesWhatTheRunsOfEarlierPushesReached) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"run-a", 5}));
  ASSERT_TRUE(set_last_pulled_revision(conn(), 5));
  ASSERT_TRUE(note_server_revision_reached(conn(), PulledLineage{"run-b", 6}));
  ASSERT_TRUE(note_server_revision_reached(conn(), PulledLineage{"run-c", 7}));
  FakeWorkspaceServer server;
  server.script(ScriptedReply::of(200, snapshot_of_run_json(6, "run-b"), level));
  server.set_handler([level](const testing::RecordedRequest&) { return ScriptedReply::of(204, "", level); });

  auto result = run_metadata_sync_round(input(server), db(), sink());
  ASSERT_TRUE(result) << result.error();
  const auto seen = server.requests();
  ASSERT_GE(seen.size(), 1u);
  EXPECT_NE(seen[0].target.find("lineage=run-a&lineage_revision=5&pushed_lineage=run-b&pushed_lineage_revision=6&"
                                "latest_pushed_lineage=run-c&latest_pushed_lineage_revision=7"),
            std::string::npos)
      << seen[0].target;
  EXPECT_EQ(result->refused, std::vector<std::string>{"Le serveur a été remis à un état antérieur : les "
                                                      "modifications de cette copie qu'il n'avait plus lui sont "
                                                      "envoyées de nouveau."});
}

// A reader's copy that finds the server put back keeps what the server lost
// and waits: the first round of a run, which pulls before it pushes, sends
// none of its queue after that pull.
TEST_F(SyncRound, AReaderFindingTheServerPutBackSendsNothingAfterThePull) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"run-a", 5}));
  ASSERT_TRUE(set_last_pulled_revision(conn(), 5));
  ASSERT_TRUE(note_server_revision_reached(conn(), PulledLineage{"run-b", 7}));
  queue_setting("k");
  FakeWorkspaceServer server;
  server.script(ScriptedReply::of(200, snapshot_of_run_json(6, "run-b", "viewer"), level));
  server.set_handler([level](const testing::RecordedRequest&) { return ScriptedReply::of(204, "", level); });

  auto result = run_metadata_sync_round(input(server), db(), sink());
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->refused.size(), 1u);
  EXPECT_NE(result->refused[0].find("votre rôle de lecteur ne permet pas de les lui envoyer"), std::string::npos)
      << result->refused[0];
  EXPECT_EQ(result->waiting, std::optional<std::string>("viewer"));
  std::vector<std::string> methods;
  for (const auto& r : server.requests()) methods.push_back(r.method);
  EXPECT_EQ(methods, std::vector<std::string>{"GET"});
  EXPECT_GE(queued(), 1u);
}

// Pushes of the rounds before reached four runs, each past the one before:
// the pull names every run, the third among them, whose place the fourth
// took, and a server that holds them all covers them (the list empties);
// one that lost one of them answers with its snapshot marked, found put
// back.
TEST_F(SyncRound, APullNamesEveryRunEarlierPushesReached) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "a run lost" : "every run held");
    ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"run-a", 5}));
    ASSERT_TRUE(set_last_pulled_revision(conn(), 5));
    for (const PulledLineage& reached : {PulledLineage{"run-b", 6}, PulledLineage{"run-c", 7}, PulledLineage{"run-d", 9}})
      ASSERT_TRUE(note_server_revision_reached(conn(), reached));
    WorkspaceSnapshot snapshot;
    snapshot.revision = 9;
    snapshot.revision_lineage = "run-d";
    snapshot.my_role = "editor";
    if (lost) snapshot.lineage_changed = true;
    std::string body;
    write_workspace_snapshot(body, snapshot);
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(200, body, level));
    server.set_handler([level](const testing::RecordedRequest&) { return ScriptedReply::of(204, "", level); });

    auto result = run_metadata_sync_round(input(server), db(), sink());
    ASSERT_TRUE(result) << result.error();
    const auto seen = server.requests();
    ASSERT_GE(seen.size(), 1u);
    EXPECT_NE(seen[0].target.find("&runs_reached=6+run-b%2C7+run-c%2C9+run-d"), std::string::npos) << seen[0].target;
    EXPECT_EQ(result->refused.size(), lost ? 1u : 0u);
    auto left = list_server_runs_reached(conn());
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, std::vector<PulledLineage>{});
  }
}

// A server from before the list ignores it and marks nothing: the revision
// of each run the list keeps still counts. Pushes reached 20 under the run
// pulled from, then three other runs, the last below the latest before it,
// which takes the pulled place: no place keeps 20 any more, and a snapshot
// at 15 shows the server went back.
TEST_F(SyncRound, ARevisionOnlyTheListOfRunsKeepsFindsAnOlderServerPutBack) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"run-a", 5}));
  ASSERT_TRUE(set_last_pulled_revision(conn(), 5));
  for (const PulledLineage& reached : {PulledLineage{"run-a", 20}, PulledLineage{"run-b", 10}, PulledLineage{"run-c", 12},
                                       PulledLineage{"run-d", 11}})
    ASSERT_TRUE(note_server_revision_reached(conn(), reached));
  for (const auto& place : {read_last_pulled_lineage(conn()), read_pushed_lineage(conn()), read_latest_pushed_lineage(conn())}) {
    ASSERT_TRUE(place && *place);
    EXPECT_LT((*place)->revision, 15);
  }
  FakeWorkspaceServer server;
  server.script(ScriptedReply::of(200, snapshot_of_run_json(15, "run-d"), level));
  server.set_handler([level](const testing::RecordedRequest&) { return ScriptedReply::of(204, "", level); });

  auto result = run_metadata_sync_round(input(server), db(), sink());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->refused, std::vector<std::string>{"Le serveur a été remis à un état antérieur : les "
                                                      "modifications de cette copie qu'il n'avait plus lui sont "
                                                      "envoyées de nouveau."});
}

// The line of an edit the server set aside, its object in the trash, is
// forgotten once the pull finds the server put back and the line not going
// again (a backup that made this user a reader: nothing goes). A round that
// could not forget it fails, and the next round forgets it: the copy's
// history never keeps a change that did not take.
TEST_F(SyncRound, ALineSetAsideThatAPutBackCouldNotForgetIsForgottenByTheNextRound) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  open_push_gate();
  const std::string line = record_own_rename();
  auto lines_held = [&] {
    return db::read_one_row(conn(), "SELECT COUNT(*) FROM object_events WHERE id = ?1", {line}, db::column_integer)
        .value();
  };
  ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"run-a", 5}));
  ASSERT_TRUE(set_last_pulled_revision(conn(), 5));
  ASSERT_TRUE(note_server_revision_reached(conn(), PulledLineage{"run-b", 7}));
  const std::string aside = R"({"set_aside":[{"object_id":"o1","reason":"trash","events":[")" + line + R"("]}]})";
  std::atomic<bool> put_back = true;
  FakeWorkspaceServer server;
  server.set_handler([&](const testing::RecordedRequest& request) {
    if (!put_back) return ScriptedReply::of(204, "", level);
    if (request.method == "POST") return ScriptedReply::of(200, aside, level);
    return ScriptedReply::of(200, snapshot_of_run_json(6, "run-b", "viewer"), level);
  });
  ASSERT_TRUE(db::run(conn(),
                      "CREATE TEMP TRIGGER keeping_the_line BEFORE DELETE ON main.object_events WHEN OLD.id = '" + line +
                          "' BEGIN SELECT RAISE(ABORT, 'panne provoquée'); END",
                      {}));

  auto failed = run_metadata_sync_round(input(server), db(), sink());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("panne provoquée"), std::string::npos) << failed.error();
  EXPECT_EQ(lines_held(), 1);

  ASSERT_TRUE(db::run(conn(), "DROP TRIGGER temp.keeping_the_line", {}));
  put_back = false;
  auto next = run_metadata_sync_round(input(server), db(), sink());
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(lines_held(), 0);
}

// Refused to a reader, a body that carried no queue row (the journal's
// events, after the body of the queue's rows) read no registration: one
// queued while those pushes were in flight was never sent, and stays for the
// push the role allows.
TEST_F(SyncRound, AReaderRefusalOfEventsAloneKeepsARegistrationQueuedMeanwhile) {
  const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
  open_push_gate();
  record_own_rename();
  queue_setting("k");
  FakeWorkspaceServer server;
  int pushes = 0;
  server.set_handler([&](const testing::RecordedRequest& request) {
    if (request.method != "POST") return ScriptedReply::of(204, "", level);
    if (++pushes == 1) return ScriptedReply::of(200, "{}", level);
    EXPECT_TRUE(enqueue_metadata_op(conn(), MetadataOp{MetadataOp::UpsertMember{Member{"ana", "Ana", "", "member", "p-1"}}}));
    return ScriptedReply::of(403, "", level);
  });
  auto in = input(server);
  in.member = MemberIdentity{"ana", "Ana", "", "p-1"};
  in.push_limits = PushBodyLimits{150, 4096};  // the events go in a body of their own
  auto result = run_metadata_sync_round(in, db(), sink());
  ASSERT_TRUE(result) << result.error();
  const auto seen = server.requests();
  ASSERT_GE(seen.size(), 2u);
  ASSERT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body.find("set_setting"), std::string::npos) << seen[1].body;
  EXPECT_NE(seen[1].body.find("append_object_events"), std::string::npos) << seen[1].body;
  EXPECT_EQ(queued(), 1u);
  EXPECT_EQ(result->waiting, std::optional<std::string>("viewer"));
}

// A journal longer than one page comes whole in one round: each page after
// the first is asked for with `since` and `events_alone`. A server that
// sends the journal alone leaves the rest of the copy as the first page made
// it (nothing pruned, no member registration queued for a page that lists
// no member); an older server sends whole snapshots, applied as they come.
// The round says synced once the journal is whole, and counts the objects of
// every whole snapshot it applied.
// A pull's page of object "o1": the whole snapshot or the journal alone,
// with a rename event of each id, the journal whole unless `next` goes on.
ScriptedReply journal_page(bool whole, std::vector<std::string> event_ids, std::optional<std::string> next = {}) {
  WorkspaceSnapshot s;
  if (whole) {
    s.objects.push_back(Object{"o1", "page", "Page", std::nullopt, false, std::nullopt, 1, 1, std::nullopt, std::nullopt});
    s.members.push_back(Member{"ana", "Ana", "", "member", "p-1"});
  } else {
    s.events_alone = true;
  }
  ObjectEventsForObject events{"o1", {}};
  for (auto& id : event_ids) {
    ObjectEvent e;
    e.id = std::move(id);
    e.object_id = "o1";
    e.event_kind = "name";
    e.next_value = "\"Nom\"";
    e.changed_at_ms = 1'700'000'000'000;
    events.events.push_back(std::move(e));
  }
  if (!events.events.empty()) s.object_events.push_back(std::move(events));
  s.object_events_cursor = EventsCursor{5, std::move(next)};
  s.revision = 5;
  s.my_role = "editor";
  std::string out;
  write_workspace_snapshot(out, s);
  return ScriptedReply::of(200, std::move(out), {{"x-ombrel-protocol", "12"}});
}

TEST_F(SyncRound, AJournalOfSeveralPagesComesWholeInOneRound) {
  for (const bool alone : {true, false}) {
    SCOPED_TRACE(alone ? "the journal alone" : "an older server");
    ombrel::testing::TempDir dir;
    auto copy = open_workspace_db(dir / "copy.db");
    ASSERT_TRUE(copy && migrate_workspace_db(*copy));
    WorkspaceDb steps = [&](const DbStep& step) { return step(*copy); };
    FakeWorkspaceServer server;
    server.script(journal_page(true, {"e1"}, "e1"));
    server.script(journal_page(!alone, {"e2"}, "e2"));
    server.script(journal_page(!alone, {"e3"}));
    auto in = input(server);
    in.member = MemberIdentity{"ana", "Ana", "", "p-1"};
    auto result = run_metadata_sync_round(in, steps, sink());
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->synced);
    EXPECT_TRUE(result->changed);
    EXPECT_EQ(result->role, "editor");
    EXPECT_EQ(result->applied_entity_count, alone ? 1u : 3u);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target.find("since="), std::string::npos) << seen[0].target;
    for (std::size_t i = 1; i < seen.size(); ++i) {
      const std::string after = i == 1 ? "e1" : "e2";
      EXPECT_NE(seen[i].target.find("&since=5&events_alone=1&events_after_revision=5&events_after_id=" + after + "&"),
                std::string::npos)
          << seen[i].target;
    }
    EXPECT_EQ(db::read_one_row(*copy, "SELECT group_concat(id, ',') FROM (SELECT id FROM object_events ORDER BY id)",
                               {}, db::column_text)
                  .value_or(""),
              "e1,e2,e3");
    EXPECT_EQ(db::read_one_row(*copy, "SELECT name FROM objects WHERE id = 'o1'", {}, db::column_text).value_or(""),
              "Page");
    EXPECT_EQ(read_last_pulled_event_cursor(*copy).value(), (EventCursor{5, std::nullopt}));
    EXPECT_EQ(load_queued_ops(*copy)->ops.size(), 0u);
  }
}

// A page of the journal alone changed the copy when it brought events: the
// history on screen is read again; an empty one changed nothing, but for
// the last page of a round whose first brought events (what was left went
// meanwhile): the round changed the copy all the same.
TEST_F(SyncRound, AJournalPageAloneChangedTheCopyOnlyWhenItBroughtEvents) {
  ombrel::testing::TempDir dir;
  auto copy = open_workspace_db(dir / "copy.db");
  ASSERT_TRUE(copy && migrate_workspace_db(*copy));
  WorkspaceDb steps = [&](const DbStep& step) { return step(*copy); };
  FakeWorkspaceServer server;
  server.script(journal_page(true, {"e1"}));
  server.script(journal_page(false, {"e2"}));
  server.script(journal_page(false, {}));
  server.script(journal_page(false, {"e3"}, "e3"));
  server.script(journal_page(false, {}));
  auto in = input(server);
  in.member = MemberIdentity{"ana", "Ana", "", "p-1"};
  for (const bool changed : {true, true, false, true}) {
    auto result = run_metadata_sync_round(in, steps, sink());
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->synced);
    EXPECT_EQ(result->changed, changed);
    EXPECT_EQ(result->role, "editor");
  }
  EXPECT_EQ(server.requests().size(), 5u);
}

}  // namespace
}  // namespace ombrel::app::remote
