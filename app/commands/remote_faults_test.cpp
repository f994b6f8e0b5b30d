// Guests and an owner on the real server program, with the tests' own fault
// proxy between them: a queue many times the server's body limit, pushes
// refused by a proxy or by the role, a proxy's 5xx on the pull, a push
// whose reply is lost (and a server killed after it applied one), and a
// snapshot that comes slowly. Each runs through the guests' own sync
// rounds, as the page calls them. Run by the CTest entry labelled
// "real_server" (which sets OMBREL_REAL_SERVER).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/commands/sync.hpp"
#include "app/remote/access_requests.hpp"
#include "app/remote/asset_upload.hpp"
#include "app/remote/requests.hpp"
#include "app/testing/fault_proxy.hpp"
#include "app/testing/real_server.hpp"
#include "app/testing/server_behind_proxy.hpp"
#include "core/access/auth.hpp"
#include "core/db/rows.hpp"
#include "core/model/tags.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/apply_ops.hpp"
#include "core/sync/queue.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel::app {
namespace {

using testing::Desktop;
using ombrel::testing::FaultProxy;
using testing::open_migrated;
using testing::rows_text;
using testing::server_invitation;
using testing::ServerProgram;

using Fault = FaultProxy::Fault;
using Rule = FaultProxy::Rule;

const std::string kCreateSecret = "create-secret-of-the-fault-tests";

Object page(const std::string& id, const std::string& name) {
  return Object{id, "page", name, std::nullopt, false, std::nullopt, 1'700'000'000'000, 1'700'000'000'000,
                std::nullopt, std::nullopt};
}

// A page made offline: its row here and its two queued operations.
void make_page_offline(db::Connection& conn, const std::string& id, const std::string& name, std::int64_t position) {
  const Object object = page(id, name);
  ASSERT_TRUE(upsert_object_row_and_reindex(conn, object));
  ASSERT_TRUE(enqueue_metadata_op(conn, MetadataOp{MetadataOp::UpsertObject{object}}));
  ASSERT_TRUE(
      enqueue_metadata_op(conn, MetadataOp{MetadataOp::SetTreePlacement{TreeEntry{id, "object", std::nullopt, position}}}));
}

void rename_offline(const std::string& db_path, const std::string& id, const std::string& name) {
  auto conn = open_migrated(db_path);
  const Object object = page(id, name);
  ASSERT_TRUE(upsert_object_row_and_reindex(conn, object));
  ASSERT_TRUE(enqueue_metadata_op(conn, MetadataOp{MetadataOp::UpsertObject{object}}));
}

std::string queued_count(const std::string& db_path) {
  return rows_text(db_path, "SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue");
}

std::string name_of(const std::filesystem::path& db_path, const std::string& id) {
  return rows_text(db_path, "SELECT name FROM objects WHERE id = '" + id + "'");
}

// The pause after a push that did not go through: the next round that may
// push again comes after it.
void wait_out_the_first_pause() { std::this_thread::sleep_for(remote::kFirstPushPause + std::chrono::milliseconds(150)); }

// A workspace the owner made on the server, reached through the proxy.
class RealServerFaults : public testing::ServerBehindProxyTest {
 protected:
  RealServerFaults() : ServerBehindProxyTest(kCreateSecret) {}
  void SetUp() override {
    ServerBehindProxyTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto made = create_remote_workspace(owner_.fx.app, owner_.app_db(), owner_.secrets(),
                                        RemoteCreation{"Équipe", proxy_->url(), kCreateSecret, "anne", "anne", "a@x"});
    ASSERT_TRUE(made) << made.error();
    owner_entry_ = *made;
    ws_ = made->id;
    server_db_ = server_db(ws_);
  }
  void TearDown() override {
    ServerBehindProxyTest::TearDown();
    remote::forget_push_pause(ws_);
  }

  // A guest joined with an invitation of `role`, its first round done.
  WorkspaceEntry join(Desktop& guest, MemberRole role, const std::string& username) {
    const std::string invite = server_invitation(server_db_, username, role);
    auto joined = join_remote_workspace(guest.fx.app, guest.app_db(), guest.secrets(),
                                        RemoteJoin{"Équipe", proxy_->ws_url(), ws_, invite});
    EXPECT_TRUE(joined) << joined.error();
    // The first round learns the server's level and pushes the guest's registration.
    EXPECT_TRUE(guest.round(ws_, username).synced);
    EXPECT_TRUE(guest.round(ws_, username).synced);
    EXPECT_EQ(queued_count(joined.value_or(WorkspaceEntry{}).db_path), "0\n");
    return joined.value_or(WorkspaceEntry{});
  }

  // The role of the access redeemed from the invitation labelled `username`, changed on the server.
  void set_role(const std::string& username, MemberRole role) {
    auto conn = open_migrated(server_db_);
    auto access = db::read_one_row(conn,
                                   "SELECT a.id FROM access_tokens a JOIN invitations i ON i.id = a.invitation_id "
                                   "WHERE i.label = ?1",
                                   {username}, db::column_text);
    ASSERT_TRUE(access) << username;
    auto set = set_access_token_role(conn, *access, role);
    ASSERT_TRUE(set && *set) << username;
  }

  Desktop owner_;
  WorkspaceEntry owner_entry_;
  std::string ws_;
  std::filesystem::path server_db_;
};

// 8,000 pages made offline: 16,000 operations, more than the server takes
// in one body. They go up in bodies under its limit, in queue order (the
// last rename of the first page wins), and one operation no server can take
// is refused with a sentence that names its object while the rest goes on.
TEST_F(RealServerFaults, AQueueLargerThanTheBodyLimitGoesUpWholeAndInOrder) {
  Desktop guest;
  const auto entry = join(guest, MemberRole::Editor, "bruno");
  {
    auto conn = open_migrated(entry.db_path);
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx);
    for (int i = 0; i < 8'000; ++i)
      make_page_offline(conn, "page-" + std::to_string(i), "Page hors ligne n° " + std::to_string(i), i);
    // A page whose name alone is larger than any body the server takes.
    const Object huge = page("page-huge", "Énorme " + std::string(2'200'000, 'x'));
    ASSERT_TRUE(upsert_object_row_and_reindex(conn, huge));
    ASSERT_TRUE(enqueue_metadata_op(conn, MetadataOp{MetadataOp::UpsertObject{huge}}));
    ASSERT_TRUE(tx->commit());
  }
  rename_offline(entry.db_path, "page-0", "Renommée en dernier");
  ASSERT_EQ(queued_count(entry.db_path), "16002\n");
  // More than 3 MB of operations besides the one too large for any body.
  ASSERT_GT(std::stoll(rows_text(entry.db_path, "SELECT CAST(SUM(LENGTH(payload)) AS TEXT) FROM sync_queue "
                                                "WHERE entity_id != 'page-huge'")),
            3'000'000);

  auto result = guest.round(ws_, "bruno");
  EXPECT_TRUE(result.synced) << guest.log_text();
  EXPECT_EQ(result.unsent, 0u);
  EXPECT_EQ(queued_count(entry.db_path), "0\n");
  EXPECT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM objects WHERE id LIKE 'page-%'"), "8000\n");
  EXPECT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM tree_entries WHERE id LIKE 'page-%'"), "8000\n");
  EXPECT_EQ(name_of(server_db_, "page-0"), "Renommée en dernier\n");
  EXPECT_EQ(name_of(server_db_, "page-huge"), "");
  ASSERT_EQ(result.refused.size(), 1u);
  EXPECT_TRUE(result.refused[0].starts_with("Modification trop volumineuse pour le serveur (3 Mo")) << result.refused[0];
  EXPECT_NE(result.refused[0].find("l'objet « Énorme xxxx"), std::string::npos) << result.refused[0];
  EXPECT_LT(result.refused[0].size(), 400u);
  EXPECT_GE(proxy_->seen("POST", "/push"), 4u);  // more than 3 MB in bodies of about 1 MiB
  // As the log names a status (a workspace id may hold "413").
  EXPECT_EQ(guest.log_text().find("HTTP 413"), std::string::npos) << guest.log_text();
}

// A push answered by something on the path while the pull works (a
// proxy's 502 or 503, a captive portal's 200 page, a bare 204): the round is
// not synced, says how many changes wait and why, keeps them (and the page
// on this copy), and waits before it pushes again; once the server takes
// them the round is synced.
TEST_F(RealServerFaults, ARefusedPushIsNotASyncedRound) {
  Desktop guest;
  const auto entry = join(guest, MemberRole::Editor, "bruno");
  for (int status : {503, 502, 200, 204}) {
    SCOPED_TRACE(status);
    rename_offline(entry.db_path, "page-" + std::to_string(status), "En attente");
    proxy_->choose([status](const std::string& method, const std::string& target) {
      return method == "POST" && target.find("/push") != std::string::npos ? Rule{Fault::OwnError, {}, status}
                                                                               : Rule{};
    });
    const std::size_t pushes = proxy_->seen("POST", "/push");
    auto refused = guest.round(ws_, "bruno");
    EXPECT_FALSE(refused.synced);
    EXPECT_EQ(refused.blocked, std::nullopt);
    EXPECT_EQ(refused.unsent, 1u);
    EXPECT_EQ(refused.waiting, "server");
    EXPECT_FALSE(refused.unreached);  // the pull had the server's answer
    EXPECT_EQ(queued_count(entry.db_path), "1\n");
    EXPECT_EQ(name_of(entry.db_path, "page-" + std::to_string(status)), "En attente\n");
    EXPECT_EQ(proxy_->seen("POST", "/push"), pushes + 1);
    // Within the pause the next round only pulls, and still says the change waits.
    auto paused = guest.round(ws_, "bruno");
    EXPECT_FALSE(paused.synced);
    EXPECT_EQ(paused.unsent, 1u);
    EXPECT_EQ(proxy_->seen("POST", "/push"), pushes + 1);

    proxy_->forward_all();
    wait_out_the_first_pause();
    auto sent = guest.round(ws_, "bruno");
    EXPECT_TRUE(sent.synced) << guest.log_text();
    EXPECT_EQ(sent.unsent, 0u);
    EXPECT_EQ(queued_count(entry.db_path), "0\n");
    EXPECT_EQ(name_of(server_db_, "page-" + std::to_string(status)), "En attente\n");
    EXPECT_EQ(name_of(entry.db_path, "page-" + std::to_string(status)), "En attente\n");
  }
}

// Every request answered by something on the path (a gateway's 502, a
// captive portal's 200 page) or cut before its reply: the change waits, and
// the round says the server was not reached, not that it refused the change.
TEST_F(RealServerFaults, ARoundThatReachesNoServerSaysSoBesideWhatWaits) {
  Desktop guest;
  const auto entry = join(guest, MemberRole::Editor, "bruno");
  const std::vector<std::pair<std::string, Rule>> paths = {
      {"502", Rule{Fault::OwnError, {}, 502}}, {"portal", Rule{Fault::OwnError, {}, 200}}, {"cut", Rule{Fault::DropReply}}};
  for (const auto& [name, rule] : paths) {
    SCOPED_TRACE(name);
    rename_offline(entry.db_path, "page-" + name, "En attente");
    proxy_->choose([rule](const std::string&, const std::string&) { return rule; });
    auto away = guest.round(ws_, "bruno");
    EXPECT_FALSE(away.synced);
    EXPECT_EQ(away.unsent, 1u);
    EXPECT_EQ(away.waiting, "server");
    EXPECT_TRUE(away.unreached) << guest.log_text();

    proxy_->forward_all();
    wait_out_the_first_pause();
    auto back = guest.round(ws_, "bruno");
    EXPECT_TRUE(back.synced) << guest.log_text();
    EXPECT_FALSE(back.unreached);
    EXPECT_EQ(name_of(server_db_, "page-" + name), "En attente\n");
  }
}

// A reverse proxy's 500 or 502 on the snapshot while the server restarts,
// a captive portal's 200 page or a bare 204 carries no protocol level: the
// round is offline, not blocked by an outdated server, and the next round
// (not forced) pushes at once and is synced.
TEST_F(RealServerFaults, AnAnswerNotTheServersOnThePullIsNotAnOutdatedServer) {
  Desktop guest;
  const auto entry = join(guest, MemberRole::Editor, "bruno");
  for (int status : {500, 502, 200, 204}) {
    SCOPED_TRACE(status);
    proxy_->choose([status](const std::string& method, const std::string&) {
      return method == "GET" ? Rule{Fault::OwnError, {}, status} : Rule{};
    });
    auto away = guest.round(ws_, "bruno");
    EXPECT_FALSE(away.synced);
    EXPECT_EQ(away.blocked, std::nullopt);
    EXPECT_EQ(remote::known_server_protocol(ws_), 12u);

    proxy_->forward_all();
    rename_offline(entry.db_path, "page-" + std::to_string(status), "Après la panne");
    auto back = guest.round(ws_, "bruno");  // not forced, and it pushes
    EXPECT_TRUE(back.synced);
    EXPECT_EQ(name_of(server_db_, "page-" + std::to_string(status)), "Après la panne\n");
  }
}

// Bob's push is applied but its reply is lost; Carol renames the same page
// after him; the server is killed and started again; Bob's next rounds send
// the same batch (and one with a later change) again: the server applies
// neither twice, Carol's name stands everywhere, and Bob's later change
// arrives.
TEST_F(RealServerFaults, APushWhoseReplyIsLostIsAppliedOnce) {
  {
    auto conn = open_migrated(owner_entry_.db_path);
    make_page_offline(conn, "x", "X", 0);
  }
  EXPECT_TRUE(owner_.round(ws_, "anne").synced);
  EXPECT_TRUE(owner_.round(ws_, "anne").synced);
  ASSERT_EQ(name_of(server_db_, "x"), "X\n");
  Desktop bob, carol;
  const auto bob_entry = join(bob, MemberRole::Editor, "bob");
  const auto carol_entry = join(carol, MemberRole::Editor, "carol");

  rename_offline(bob_entry.db_path, "x", "Nom de Bob");
  proxy_->choose([](const std::string& method, const std::string& target) {
    return method == "POST" && target.find("/push") != std::string::npos ? Rule{Fault::DropReply} : Rule{};
  });
  auto lost = bob.round(ws_, "bob");
  EXPECT_FALSE(lost.synced);
  EXPECT_EQ(lost.waiting, "server");
  ASSERT_EQ(name_of(server_db_, "x"), "Nom de Bob\n");  // applied: only the reply was lost
  proxy_->forward_all();

  rename_offline(carol_entry.db_path, "x", "Nom de Carol");
  EXPECT_TRUE(carol.round(ws_, "carol").synced);
  ASSERT_EQ(name_of(server_db_, "x"), "Nom de Carol\n");

  // Killed with no chance to finish anything, then started on the same data.
  server_->stop(SIGKILL);
  server_->start();
  ASSERT_NE(server_->port(), 0) << server_->logs();
  proxy_->set_upstream(server_->port());

  // The same batch again, whole.
  wait_out_the_first_pause();
  auto again = bob.round(ws_, "bob");
  EXPECT_TRUE(again.synced) << bob.log_text();
  EXPECT_EQ(queued_count(bob_entry.db_path), "0\n");
  EXPECT_EQ(name_of(server_db_, "x"), "Nom de Carol\n");
  EXPECT_EQ(name_of(bob_entry.db_path, "x"), "Nom de Carol\n");

  // A lost reply again, then the batch sent with a later change after it:
  // what went through is dropped, the rest is applied.
  rename_offline(bob_entry.db_path, "x", "Bob, deuxième");
  proxy_->choose([](const std::string& method, const std::string& target) {
    return method == "POST" && target.find("/push") != std::string::npos ? Rule{Fault::DropReply} : Rule{};
  });
  EXPECT_FALSE(bob.round(ws_, "bob").synced);
  proxy_->forward_all();
  rename_offline(carol_entry.db_path, "x", "Carol, deuxième");
  EXPECT_TRUE(carol.round(ws_, "carol").synced);
  {
    auto conn = open_migrated(bob_entry.db_path);
    const Tag tag{"tag-bob", "de Bob", "#123456"};
    ASSERT_TRUE(upsert_tag_row(conn, tag));
    ASSERT_TRUE(enqueue_metadata_op(conn, MetadataOp{MetadataOp::UpsertTag{tag}}));
  }
  wait_out_the_first_pause();
  EXPECT_TRUE(bob.round(ws_, "bob").synced) << bob.log_text();
  EXPECT_NE(bob.log_text().find("déjà reçu jusqu'à l'opération n° "), std::string::npos) << bob.log_text();
  EXPECT_EQ(name_of(server_db_, "x"), "Carol, deuxième\n");
  EXPECT_EQ(rows_text(server_db_, "SELECT name FROM tags WHERE id = 'tag-bob'"), "de Bob\n");
  EXPECT_EQ(queued_count(bob_entry.db_path), "0\n");
  EXPECT_TRUE(carol.round(ws_, "carol").synced);
  EXPECT_EQ(name_of(carol_entry.db_path, "x"), "Carol, deuxième\n");
}

// Carol, lowered to viewer while she had 5 pages and a rename unsent: the
// round keeps them and says how many wait and why, her pages stay on her
// machine, and once she is an editor again they arrive.
TEST_F(RealServerFaults, AGuestLoweredToViewerKeepsTheUnsentWork) {
  {
    auto conn = open_migrated(owner_entry_.db_path);
    make_page_offline(conn, "x", "X", 0);
  }
  EXPECT_TRUE(owner_.round(ws_, "anne").synced);
  EXPECT_TRUE(owner_.round(ws_, "anne").synced);
  Desktop carol;
  const auto entry = join(carol, MemberRole::Editor, "carol");
  {
    auto conn = open_migrated(entry.db_path);
    for (int i = 0; i < 5; ++i) make_page_offline(conn, "carol-" + std::to_string(i), "Page de Carol", i + 1);
  }
  rename_offline(entry.db_path, "x", "X selon Carol");
  set_role("carol", MemberRole::Viewer);

  auto refused = carol.round(ws_, "carol");
  EXPECT_FALSE(refused.synced);
  EXPECT_EQ(refused.waiting, "viewer");
  EXPECT_EQ(refused.unsent, 6u);  // five pages and one rename
  EXPECT_EQ(refused.role, "viewer");
  EXPECT_EQ(queued_count(entry.db_path), "11\n");
  // Her copy keeps the role, so that its commands refuse further changes.
  EXPECT_EQ(rows_text(entry.db_path, "SELECT my_role FROM metadata_revision"), "viewer\n");
  // The next pulls leave her pages alone.
  wait_out_the_first_pause();
  auto still = carol.round(ws_, "carol", true);
  EXPECT_EQ(still.waiting, "viewer");
  EXPECT_EQ(still.unsent, 6u);
  EXPECT_EQ(rows_text(entry.db_path, "SELECT CAST(COUNT(*) AS TEXT) FROM objects WHERE id LIKE 'carol-%'"), "5\n");
  EXPECT_EQ(name_of(entry.db_path, "x"), "X selon Carol\n");
  EXPECT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM objects WHERE id LIKE 'carol-%'"), "0\n");

  set_role("carol", MemberRole::Editor);
  auto raised = carol.round(ws_, "carol");  // the pull shows the role that edits
  EXPECT_EQ(raised.role, "editor");
  EXPECT_EQ(rows_text(entry.db_path, "SELECT my_role FROM metadata_revision"), "editor\n");
  auto sent = carol.round(ws_, "carol");
  EXPECT_TRUE(sent.synced) << carol.log_text();
  EXPECT_EQ(sent.unsent, 0u);
  EXPECT_EQ(queued_count(entry.db_path), "0\n");
  EXPECT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM objects WHERE id LIKE 'carol-%'"), "5\n");
  EXPECT_EQ(name_of(server_db_, "x"), "X selon Carol\n");
}

// A snapshot that takes longer than 8 s to arrive, but never pauses that
// long, is applied; one that stops arriving is "délai dépassé", and the
// round is offline rather than failed.
TEST_F(RealServerFaults, ASlowSnapshotIsAppliedAndAStalledOneTimesOut) {
  {
    auto conn = open_migrated(owner_entry_.db_path);
    for (int i = 0; i < 20; ++i) make_page_offline(conn, "p-" + std::to_string(i), "Page " + std::to_string(i), i);
  }
  EXPECT_TRUE(owner_.round(ws_, "anne").synced);
  EXPECT_TRUE(owner_.round(ws_, "anne").synced);
  Desktop guest;
  auto joined = join_remote_workspace(guest.fx.app, guest.app_db(), guest.secrets(),
                                      RemoteJoin{"Équipe", proxy_->ws_url(), ws_,
                                                 server_invitation(server_db_, "g", MemberRole::Editor)});
  ASSERT_TRUE(joined) << joined.error();

  // The body in 20 parts, one every 500 ms: about 10 s for the whole.
  std::size_t body_size = 0;
  {
    auto client = remote::HttpClient::build(remote::HttpLimits::total_only(std::chrono::seconds(8)));
    ASSERT_TRUE(client);
    remote::HttpRequest probe;
    probe.url = "http://127.0.0.1:" + std::to_string(server_->port()) + "/workspace/" + ws_ + "/snapshot";
    probe.query_pair("pv", "12").query_pair("uid", "p").query_pair("events_after_revision", "-1");
    probe = remote::with_bearer_token(std::move(probe), joined->auth_token);
    auto reply = client->send(std::move(probe));
    ASSERT_TRUE(reply && reply->status == 200);
    body_size = reply->body.size();
  }
  const std::size_t chunk = body_size / 20 + 1;
  proxy_->choose([chunk](const std::string& method, const std::string&) {
    return method == "GET" ? Rule{Fault::TrickleBody, {}, 0, chunk, std::chrono::milliseconds(500)} : Rule{};
  });
  const auto begun = std::chrono::steady_clock::now();
  auto slow = guest.try_round(ws_, "g");
  ASSERT_TRUE(slow) << slow.error();
  EXPECT_GT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(8));
  EXPECT_TRUE(slow->synced);
  EXPECT_TRUE(slow->changed);
  EXPECT_EQ(rows_text(joined->db_path, "SELECT CAST(COUNT(*) AS TEXT) FROM objects WHERE id LIKE 'p-%'"), "20\n");

  // The head, then nothing for longer than 8 s.
  proxy_->choose([](const std::string& method, const std::string&) {
    return method == "GET" ? Rule{Fault::TrickleBody, {}, 0, 1, std::chrono::seconds(10)} : Rule{};
  });
  auto stalled = guest.try_round(ws_, "g", true);
  ASSERT_TRUE(stalled) << stalled.error();
  EXPECT_FALSE(stalled->synced);
  EXPECT_NE(guest.log_text().find("injoignable : délai dépassé"), std::string::npos) << guest.log_text();
  EXPECT_EQ(guest.log_text().find("snapshot illisible"), std::string::npos);
}

// Something in front of the server answers on its own, without the
// server's header: a router's refusal of a picture over its default body
// limit (413), its 502 while a node restarts, a captive portal's 200 page, a
// bare 204. The file stays queued and goes up once the path lets it through;
// a creation, an invitation listing or a revocation says the server could
// not be reached; the server's own refusal of the same kind keeps its
// reading.
TEST_F(RealServerFaults, ARefusalOnThePathIsAServerNotReached) {
  Desktop guest;
  const auto entry = join(guest, MemberRole::Editor, "bruno");
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(1'500'000, '\x07');
  auto added = guest.fx.call("insert_asset_raw", png, "application/octet-stream",
                             {{"x-workspace-id", ws_}, {"x-mime-type", "image/png"}, {"x-file-name", "photo.png"}});
  ASSERT_EQ(added.status, 200) << added.body;
  const auto upload_ended = [&] {
    for (int i = 0; i < 3000; ++i) {
      if (remote::begin_asset_upload(ws_)) return true;  // none in flight; the marker goes at once
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const std::string round = R"({"workspaceId":")" + ws_ + R"(","username":"bruno","displayName":"Bruno","force":true})";
  std::size_t tried = 0;
  for (int status : {413, 200, 204}) {
    SCOPED_TRACE(status);
    proxy_->choose([status](const std::string& method, const std::string& target) {
      return method == "POST" && target.find("/asset/") != std::string::npos ? Rule{Fault::OwnError, {}, status}
                                                                                : Rule{};
    });
    ASSERT_EQ(guest.fx.call("sync_workspace_metadata", round).status, 200);
    ASSERT_TRUE(upload_ended());
    EXPECT_EQ(proxy_->seen("POST", "/asset/"), ++tried);
    EXPECT_EQ(rows_text(entry.db_path, "SELECT CAST(COUNT(*) AS TEXT) FROM pending_asset_uploads"), "1\n");
  }

  proxy_->forward_all();
  ASSERT_EQ(guest.fx.call("sync_workspace_metadata", round).status, 200);
  ASSERT_TRUE(upload_ended());
  EXPECT_EQ(rows_text(entry.db_path, "SELECT CAST(COUNT(*) AS TEXT) FROM pending_asset_uploads"), "0\n");
  EXPECT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM assets"), "1\n");

  // The server's own refusal of an editor's look at the invitations carries its header.
  remote::AccessCaller caller{remote::WorkspaceServer{remote::http_base_of_server_url(proxy_->url()), entry.auth_token},
                              "p", "s"};
  auto listed = remote::send_list_invitations(caller, ws_);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Réservé aux administrateurs du workspace.");

  for (int status : {502, 503, 504, 200, 204}) {
    SCOPED_TRACE(status);
    const std::string away = "Serveur injoignable : " + remote::shown_status(static_cast<std::uint16_t>(status));
    proxy_->choose([status](const std::string&, const std::string&) { return Rule{Fault::OwnError, {}, status}; });
    auto made = create_remote_workspace(owner_.fx.app, owner_.app_db(), owner_.secrets(),
                                        RemoteCreation{"Autre", proxy_->url(), kCreateSecret, "anne", "anne", "a@x"});
    ASSERT_FALSE(made);
    // A router's 504 passed the creation on and gave up waiting: it may have been made.
    EXPECT_EQ(made.error(), status == 504 ? "Pas de réponse du serveur à temps (le routeur a répondu HTTP 504, passerelle sans réponse à temps) : "
                                            "la demande lui est peut-être parvenue, et a peut-être été faite. Le "
                                            "workspace est gardé dans la liste : il se synchronisera dès que le "
                                            "serveur le connaîtra, sinon retire-le."
                                          : away);
    listed = remote::send_list_invitations(caller, ws_);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), away);
    auto revoked = remote::send_revoke_access(caller, ws_, "un-acces");
    ASSERT_FALSE(revoked);
    EXPECT_EQ(revoked.error(), away);
  }
}

// A server whose database takes no write for a while (another writer holds
// it past the busy wait, as the host's own program can) still serves its
// members what it can read: the round's pull is answered, and no copy is
// told that its token is invalid.
TEST_F(RealServerFaults, AServerThatCannotNoteATokensUseStillServesItsMember) {
  Desktop guest;
  const auto entry = join(guest, MemberRole::Editor, "bruno");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a new second: the token's use is noted again
  auto writer = db::Connection::open(server_db_);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(db::run(*writer, "BEGIN IMMEDIATE"));
  auto round = guest.try_round(ws_, "bruno");
  ASSERT_TRUE(db::run(*writer, "ROLLBACK"));
  ASSERT_TRUE(round) << round.error() << guest.log_text();
  EXPECT_TRUE(round->synced) << guest.log_text();
  EXPECT_EQ(round->blocked, std::nullopt);
  EXPECT_EQ(guest.log_text().find("401"), std::string::npos) << guest.log_text();
  EXPECT_NE(server_->logs().find("non noté"), std::string::npos) << server_->logs();
  EXPECT_EQ(queued_count(entry.db_path), "0\n");
}

}  // namespace
}  // namespace ombrel::app
