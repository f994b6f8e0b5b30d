#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/websocket.hpp>

#include "core/access/auth.hpp"
#include "core/content/content_store.hpp"
#include "core/db/rows.hpp"
#include "core/model/objects.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"
#include "crdt/doc.hpp"
#include "crdt/read.hpp"
#include "crdt/sync_protocol.hpp"
#include "server/sync/frame_ring.hpp"
#include "server/sync/room.hpp"
#include "server/sync/upgrade.hpp"
#include "server/test_client.hpp"

namespace ombrel::server::sync {
namespace {

using namespace ombrel::server::testing;
namespace websocket = beast::websocket;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// An update inserting `text` into the root text "t": a first item of its
// client, or one after (client, clock - 1) when `clock` is not 0.
std::string insert_update(std::uint64_t client, std::uint64_t clock, std::string_view text) {
  std::string u = bytes({1, 1});
  crdt::write_var_uint(u, client);
  crdt::write_var_uint(u, clock);
  if (clock == 0) {
    u += bytes({0x04, 1, 1, 't'});
  } else {
    u.push_back(static_cast<char>(0x84));
    crdt::write_var_uint(u, client);
    crdt::write_var_uint(u, clock - 1);
  }
  crdt::write_var_uint(u, text.size());
  u.append(text);
  u.push_back(0);
  return u;
}

std::string text_of(std::string_view update) {
  crdt::Doc doc;
  EXPECT_TRUE(doc.apply(update));
  const auto* t = doc.root("t");
  return t ? crdt::plainText(*t) : std::string();
}

struct Message {
  bool ok = false;
  bool binary = false;
  std::string data;
};

class WsClient {
 public:
  WsClient(std::uint16_t port, const std::string& target, std::string protocols) : ws_(io_) {
    ws_.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    set_receive_deadline(ws_.next_layer(), 20);
    ws_.set_option(websocket::stream_base::decorator([protocols](websocket::request_type& r) {
      if (!protocols.empty()) r.set(http::field::sec_websocket_protocol, protocols);
    }));
    ws_.handshake(response_, "127.0.0.1", target, handshake_ec_);
    ws_.read_message_max(256u << 20);
  }
  bool open() const { return !handshake_ec_; }
  const websocket::response_type& response() const { return response_; }
  Message read() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws_.read(buffer, ec);
    if (ec) return {};
    return {true, ws_.got_binary(), beast::buffers_to_string(buffer.data())};
  }
  void send(const std::string& data, bool binary = true) {
    ws_.binary(binary);
    ws_.write(asio::buffer(data));
  }
  websocket::close_reason reason() const { return ws_.reason(); }
  // Sends a step 1 and reads to its answer: every message the server took
  // before it has been handled. `before` gets the frames read on the way.
  std::string sync_point(std::vector<std::string>* before = nullptr) {
    send(crdt::encode_sync_step1(bytes({0})));
    for (;;) {
      auto m = read();
      if (!m.ok) return {};
      if (m.data.size() >= 2 && m.data[0] == 0 && m.data[1] == 1)
        return std::string(crdt::read_var_bytes(m.data, 2).payload);
      if (before) before->push_back(std::move(m.data));
    }
  }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  websocket::response_type response_;
  beast::error_code handshake_ec_;
};

std::string update_frame(const std::string& u) { return crdt::encode_sync_update(u); }

class Rooms : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = open_workspace_db(db_path());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(migrate_workspace_db(*conn));
    viewer_token_ = *insert_access_token(*conn, "p-viewer", "Vi", MemberRole::Viewer, std::nullopt,
                                         std::string("viewer-token"), 1);
    editor_token_ = *insert_access_token(*conn, "p-editor", "Ed", MemberRole::Editor, std::nullopt,
                                         std::string("editor-token"), 1);
    editor_access_ = (*touch_access_token(*conn, editor_token_, 1))->id;
  }
  std::filesystem::path db_path() { return dir_.path() / "w1.db"; }
  void start(SessionSettings settings = {}) {
    server_.reset();
    ServerConfig c;
    c.data_dir = dir_.path();
    c.host_token = "host-token";
    ServerHooks hooks;
    hooks.handlers["serve_sync_upgrade"] = [settings](const ServerState& s) { return sync_upgrade_handler(s, settings); };
    server_ = std::make_unique<RunningServer>(c, FixedAddress{"127.0.0.1:0"}, std::move(hooks));
    ASSERT_NE(server_->port(), 0);
  }
  std::unique_ptr<WsClient> connect(const std::string& node, const std::string& token = "host-token",
                                    const std::string& query = "?pv=12") {
    return std::make_unique<WsClient>(server_->port(), "/sync/w1/" + node + query,
                                      token.empty() ? "ombrel-auth" : "ombrel-auth, " + token);
  }
  // The editor's connection to `node` once its first edit, "e", landed;
  // none when it did not.
  std::unique_ptr<WsClient> editor_after_first_edit(const std::string& node) {
    auto editor = connect(node, editor_token_);
    if (!editor->open()) return nullptr;
    editor->read();
    editor->send(update_frame(insert_update(2, 0, "e")));
    if (text_of(editor->sync_point()) != "e") return nullptr;
    return editor;
  }
  std::int64_t stored_rows(const std::string& node) {
    auto conn = db::Connection::open(db_path());
    EXPECT_TRUE(conn);
    return *db::read_one_row(*conn, "SELECT COUNT(*) FROM object_content_updates WHERE object_id = ?1", {node},
                             db::column_integer);
  }
  std::string stored_state(const std::string& node) {
    auto conn = db::Connection::open(db_path());
    auto loaded = load_content_doc(*conn, node);
    EXPECT_TRUE(loaded && *loaded);
    return std::string(as_update_text(**loaded));
  }

  ombrel::testing::TempDir dir_;
  std::unique_ptr<RunningServer> server_;
  std::string viewer_token_, editor_token_, editor_access_;
};

TEST(FrameRingBound, DropsOldFramesPastTheByteBoundAsMissed) {
  FrameRing ring(256, 100);
  auto receiver = ring.subscribe();
  for (char c : std::string("abc")) ring.send(std::make_shared<const std::string>(40, c));
  EXPECT_LE(ring.held_bytes(), 100u);
  auto first = receiver.try_take();
  ASSERT_TRUE(first && std::holds_alternative<FrameRing::Lagged>(*first));
  EXPECT_EQ(std::get<FrameRing::Lagged>(*first).missed, 1u);
  EXPECT_EQ(*std::get<Frame>(*receiver.try_take()), std::string(40, 'b'));
  EXPECT_EQ(*std::get<Frame>(*receiver.try_take()), std::string(40, 'c'));
  EXPECT_FALSE(receiver.try_take());
  // One frame over the bound is still relayed.
  ring.send(std::make_shared<const std::string>(500, 'z'));
  EXPECT_EQ(ring.held_frames(), 1u);
  FrameRing counted(2, 1000);
  auto late = counted.subscribe();
  for (int i = 0; i < 5; ++i) counted.send(std::make_shared<const std::string>("x"));
  EXPECT_EQ(std::get<FrameRing::Lagged>(*late.try_take()).missed, 3u);
}

struct CountedWake final : Wakeable {
  void wake() override { ++woken; }
  int woken = 0;
};

// A receiver asks to be woken only when it has nothing to take; it is woken
// once per request, by a send or by the close; the ring holds it weakly.
TEST(FrameRingWake, WakesOncePerRequestAndHoldsNothingAlive) {
  FrameRing ring(4, 1000);
  auto receiver = ring.subscribe();
  auto wake = std::make_shared<CountedWake>();
  ASSERT_TRUE(receiver.wake_on_send(wake));
  ASSERT_TRUE(receiver.wake_on_send(wake));  // asked again: still one registration
  EXPECT_EQ(ring.registered_wakes(), 1u);
  ring.send(std::make_shared<const std::string>("a"));
  EXPECT_EQ(wake->woken, 1);
  EXPECT_EQ(ring.registered_wakes(), 0u);
  EXPECT_FALSE(receiver.wake_on_send(wake));  // "a" is there to take
  ring.send(std::make_shared<const std::string>("b"));
  EXPECT_EQ(wake->woken, 1);
  ASSERT_TRUE(receiver.try_take());
  ASSERT_TRUE(receiver.try_take());
  ASSERT_TRUE(receiver.wake_on_send(wake));
  EXPECT_EQ(wake.use_count(), 1);
  ring.close();
  EXPECT_EQ(wake->woken, 2);
  EXPECT_FALSE(receiver.wake_on_send(wake));  // closed: there is the end to take

  // One that went away before the send is skipped.
  FrameRing other(4, 1000);
  auto late = other.subscribe();
  auto gone = std::make_shared<CountedWake>();
  ASSERT_TRUE(late.wake_on_send(gone));
  gone.reset();
  other.send(std::make_shared<const std::string>("c"));
  EXPECT_EQ(other.registered_wakes(), 0u);

  // Receivers that come and go without a send do not gather in the list.
  FrameRing quiet(4, 1000);
  auto stays = std::make_shared<CountedWake>();
  auto kept = quiet.subscribe();
  ASSERT_TRUE(kept.wake_on_send(stays));
  for (int i = 0; i < 1000; ++i) {
    auto passing = quiet.subscribe();
    auto w = std::make_shared<CountedWake>();
    ASSERT_TRUE(passing.wake_on_send(w));
  }
  EXPECT_LE(quiet.registered_wakes(), 64u);
  quiet.send(std::make_shared<const std::string>("d"));
  EXPECT_EQ(stays->woken, 1);
}

TEST_F(Rooms, GreetingRelayAndAwareness) {
  start();
  CaughtLog log;
  auto a = connect("n1");
  ASSERT_TRUE(a->open());
  EXPECT_EQ(a->response()[http::field::sec_websocket_protocol], "ombrel-auth");
  EXPECT_EQ(a->read().data, bytes({0, 0, 1, 0}));
  const std::string awareness = bytes({1, 1, 7, 1, 2, '{', '}'});
  a->send(awareness);
  EXPECT_EQ(a->read().data, awareness);  // relayed to the sender too: it is stored

  auto b = connect("n1");
  EXPECT_EQ(b->read().data, bytes({0, 0, 1, 0}));
  EXPECT_EQ(b->read().data, awareness);

  const auto u1 = insert_update(5, 0, "abc");
  a->send(update_frame(u1));
  EXPECT_EQ(a->read().data, update_frame(u1));
  EXPECT_EQ(b->read().data, update_frame(u1));
  // A step 2 is relayed as an update with the same payload.
  const auto u2 = insert_update(6, 0, "x");
  b->send(crdt::encode_sync_step2(u2));
  EXPECT_EQ(a->read().data, update_frame(u2));
  EXPECT_EQ(b->read().data, update_frame(u2));

  // Ignored: unknown sub-type, unknown type, text, empty; then a step 1
  // with a broken state vector is answered with the whole document.
  a->send(bytes({0, 5, 1, 0}));
  a->send(bytes({2, 0}));
  a->send("hello", false);
  a->send(update_frame(insert_update(7, 0, "T")), false);  // an update, but as text
  a->send("");
  a->send(bytes({0, 0, 3, 0xff, 0xff, 0xff}));
  auto answer = a->read();
  ASSERT_EQ(answer.data.substr(0, 2), bytes({0, 1}));
  const auto whole = std::string(crdt::read_var_bytes(answer.data, 2).payload);
  const auto text = text_of(whole);
  EXPECT_EQ(text.size(), 4u);
  EXPECT_NE(text.find("abc"), std::string::npos);
  EXPECT_EQ(stored_rows("n1"), 2);

  // Another node is another room.
  auto c = connect("n2");
  EXPECT_EQ(c->read().data, bytes({0, 0, 1, 0}));
  // A connection that left no longer greets newcomers with its awareness.
  a.reset();
  ASSERT_TRUE(log.wait_for("WS fermé : w1/n1 (conn 0)"));
  auto d = connect("n1");
  EXPECT_EQ(d->read().data.substr(0, 2), bytes({0, 0}));
  d->send(update_frame(insert_update(9, 0, "q")));
  EXPECT_EQ(d->read().data, update_frame(insert_update(9, 0, "q")));
}

TEST_F(Rooms, AViewerReadsButItsUpdatesAreNeitherStoredNorRelayed) {
  start();
  auto host = connect("n1");
  host->read();
  auto viewer = connect("n1", viewer_token_);
  ASSERT_TRUE(viewer->open());
  viewer->read();
  // A step 2 that brings nothing new, as every reader's first one, is no
  // refusal; each update that would change the room is refused in words,
  // so his copy does not count it as sent.
  viewer->send(crdt::encode_sync_step2(bytes({0, 0})));
  const auto mine = insert_update(3, 0, "v");
  viewer->send(update_frame(mine));
  viewer->send(crdt::encode_sync_step2(mine));
  // Neither a sub-type of no meaning nor an update that does not read is
  // taken for an edit.
  std::string unknown = bytes({0, 5});
  crdt::write_var_uint(unknown, mine.size());
  viewer->send(unknown + mine);
  viewer->send(update_frame(bytes({0xff, 0xff, 0xff})));
  const std::string refused = crdt::encode_permission_denied("read-only");
  EXPECT_EQ(refused, bytes({2, 0, 9, 'r', 'e', 'a', 'd', '-', 'o', 'n', 'l', 'y'}));
  std::vector<std::string> told;
  EXPECT_EQ(text_of(viewer->sync_point(&told)), "");
  EXPECT_EQ(told, (std::vector<std::string>{refused, refused}));
  const auto theirs = insert_update(4, 0, "h");
  host->send(update_frame(theirs));
  EXPECT_EQ(host->read().data, update_frame(theirs));
  EXPECT_EQ(viewer->read().data, update_frame(theirs));
  // What the room already holds is no refusal either.
  viewer->send(update_frame(theirs));
  told.clear();
  EXPECT_EQ(text_of(viewer->sync_point(&told)), "h");
  EXPECT_EQ(told, std::vector<std::string>{});
  EXPECT_EQ(stored_rows("n1"), 1);
  // Its awareness goes through.
  const std::string awareness = bytes({1, 1, 9, 0, 0});
  viewer->send(awareness);
  EXPECT_EQ(host->read().data, awareness);
}

TEST_F(Rooms, UpgradeRefusalsKeepTheirOrder) {
  start();
  CaughtLog log;
  const std::string long_id(129, 'a');
  std::string euros;  // 43 characters of three bytes: 129 bytes
  for (int i = 0; i < 43; ++i) euros += "%E2%82%AC";
  const std::vector<std::pair<std::string, std::string>> upgrade = {
      {"connection", "Upgrade"}, {"upgrade", "websocket"}, {"sec-websocket-version", "13"},
      {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}, {"authorization", "Bearer host-token"}};
  EXPECT_EQ(request(server_->port(), http::verb::get, "/sync/w1/" + long_id, upgrade).status, 400);
  EXPECT_EQ(request(server_->port(), http::verb::get, "/sync/w1/" + euros, upgrade).status, 400);
  auto ok128 = connect(std::string(128, 'a'));
  EXPECT_TRUE(ok128->open());
  EXPECT_EQ(request(server_->port(), http::verb::get, "/sync/nope/n1", upgrade).status, 404);
  EXPECT_EQ(log.count_containing("connexion refusée"), 1u);
  auto plain = request(server_->port(), http::verb::get, "/sync/w1/n1", {});
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(plain.body, "Connection header did not include 'upgrade'");

  struct Case {
    std::string token, query;
    int code;
    std::string reason;
  };
  auto conn = db::Connection::open(db_path());
  const auto revoked = *insert_access_token(*conn, "p-gone", "G", MemberRole::Editor, std::nullopt,
                                            std::string("gone-token"), 1);
  ASSERT_TRUE(revoke_access_token(*conn, (*touch_access_token(*conn, revoked, 1))->id, 2));
  const Case cases[] = {
      {"", "?pv=12", 4001, "unauthorized"},
      {"wrong", "", 4001, "unauthorized"},  // the token before the level
      {revoked, "", 4003, "access revoked"},
      {"host-token", "", 4002, "client trop ancien : mettre à jour Ombrel"},
      {"host-token", "?pv=-3", 4002, "client trop ancien : mettre à jour Ombrel"},
  };
  for (const auto& c : cases) {
    auto ws = connect("n1", c.token, c.query);
    ASSERT_TRUE(ws->open()) << c.token;
    EXPECT_EQ(ws->response()[http::field::sec_websocket_protocol], "ombrel-auth");
    EXPECT_FALSE(ws->read().ok);
    EXPECT_EQ(ws->reason().code, c.code) << c.token << c.query;
    EXPECT_EQ(std::string(ws->reason().reason.data(), ws->reason().reason.size()), c.reason);
  }
  EXPECT_EQ(log.count_containing("identifiant manquant"), 1u);
  EXPECT_EQ(log.count_containing("accès révoqué"), 1u);
  auto spaced = connect("n1", "host-token", "?pv=%2012%20");
  EXPECT_EQ(spaced->read().data, bytes({0, 0, 1, 0}));
  EXPECT_GE(log.count_containing("(rôle : hôte)"), 1u);
}

// A refused client that never answers the close frame still loses its
// socket at once: after the one close frame the server ends the connection
// without awaiting the answering close.
TEST_F(Rooms, ARefusedWebsocketIsDroppedWithoutAwaitingTheAnswer) {
  start();
  auto conn = db::Connection::open(db_path());
  const auto revoked = *insert_access_token(*conn, "p-gone", "G", MemberRole::Editor, std::nullopt,
                                            std::string("gone-token"), 1);
  ASSERT_TRUE(revoke_access_token(*conn, (*touch_access_token(*conn, revoked, 1))->id, 2));
  struct Case {
    std::string token, query;
    int code;
    std::string reason;
  };
  const Case cases[] = {
      {"", "?pv=12", 4001, "unauthorized"},
      {"wrong", "?pv=12", 4001, "unauthorized"},
      {revoked, "?pv=12", 4003, "access revoked"},
      {"host-token", "", 4002, "client trop ancien : mettre à jour Ombrel"},
  };
  asio::io_context io;
  for (const auto& c : cases) {
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
    set_receive_deadline(socket, 10);  // a server awaiting the answer would keep the socket past this
    std::string upgrade = "GET /sync/w1/n1" + c.query +
                          " HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                          "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    if (!c.token.empty()) upgrade += "Sec-WebSocket-Protocol: ombrel-auth, " + c.token + "\r\n";
    asio::write(socket, asio::buffer(upgrade + "\r\n"));
    std::string received;
    boost::system::error_code ec;
    std::array<char, 4096> chunk;
    while (!ec) {
      const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
      received.append(chunk.data(), n);
    }
    EXPECT_EQ(ec, asio::error::eof) << c.token << ": " << ec.message();
    const auto end = received.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << c.token;
    EXPECT_EQ(received.substr(0, 12), "HTTP/1.1 101") << c.token;
    const std::string frame = received.substr(end + 4);
    ASSERT_EQ(frame.size(), 4 + c.reason.size()) << c.token;
    EXPECT_EQ(static_cast<unsigned char>(frame[0]), 0x88u);
    EXPECT_EQ(static_cast<unsigned char>(frame[1]), 2 + c.reason.size());
    EXPECT_EQ((static_cast<unsigned char>(frame[2]) << 8) | static_cast<unsigned char>(frame[3]), c.code);
    EXPECT_EQ(frame.substr(4), c.reason);
  }
}

TEST_F(Rooms, ARevokedAccessIsClosedAtTheNextRoleCheck) {
  start(SessionSettings{std::chrono::milliseconds(20)});
  CaughtLog log;
  auto editor = connect("n1", editor_token_);
  ASSERT_TRUE(editor->open());
  editor->read();
  editor->send(update_frame(insert_update(2, 0, "e")));
  EXPECT_EQ(editor->read().data, update_frame(insert_update(2, 0, "e")));
  {
    auto conn = db::Connection::open(db_path());
    ASSERT_TRUE(revoke_access_token(*conn, editor_access_, 5));
  }
  for (;;) {
    auto m = editor->read();
    if (!m.ok) break;
  }
  EXPECT_EQ(editor->reason().code, 4003);
  EXPECT_TRUE(log.wait_for("WS fermé, accès révoqué : w1/n1 (conn 0)"));
  EXPECT_TRUE(log.wait_for("WS fermé : w1/n1 (conn 0)"));
}

// An access revoked or lowered to reader, as the access routes do it (the
// row written, then the server told), holds on the connections already open
// from their next message on: the periodic check (30 s here) is not waited
// for.
TEST_F(Rooms, AnAccessRevokedOrLoweredWritesNothingMoreOnItsOpenConnection) {
  std::string second_token, second_access;
  {
    auto conn = db::Connection::open(db_path());
    second_token = *insert_access_token(*conn, "p-second", "Se", MemberRole::Editor, std::nullopt,
                                        std::string("second-token"), 1);
    second_access = (*touch_access_token(*conn, second_token, 1))->id;
  }
  start();
  auto host = connect("n1");
  host->read();
  auto editor = connect("n1", editor_token_);
  auto second = connect("n1", second_token);
  ASSERT_TRUE(editor->open() && second->open());
  editor->read();
  second->read();
  editor->send(update_frame(insert_update(2, 0, "e")));
  ASSERT_EQ(text_of(editor->sync_point()), "e");

  {
    auto conn = db::Connection::open(db_path());
    ASSERT_TRUE(revoke_access_token(*conn, editor_access_, 5));
  }
  note_access_change(server_->state());
  editor->send(update_frame(insert_update(3, 0, "r")));
  while (editor->read().ok) {
  }
  EXPECT_EQ(editor->reason().code, 4003);

  {
    auto conn = db::Connection::open(db_path());
    ASSERT_TRUE(set_access_token_role(*conn, second_access, MemberRole::Viewer));
  }
  note_access_change(server_->state());
  second->send(update_frame(insert_update(4, 0, "v")));
  EXPECT_EQ(text_of(second->sync_point()), "e");
  EXPECT_EQ(text_of(host->sync_point()), "e");
  EXPECT_EQ(stored_rows("n1"), 1);
}

// A role that cannot be read again (the database fails) is no revocation:
// the connection closes as a server failure, which its page reconnects
// after, instead of "access revoked", which stops the member's copy for
// good. The message that waited for the read is not taken; once the
// database answers, the same token edits again.
TEST_F(Rooms, ARoleThatCannotBeReadClosesWithoutSayingRevoked) {
  start();
  CaughtLog log;
  auto editor = editor_after_first_edit("n1");
  ASSERT_TRUE(editor);
  const auto rename = [&](const char* sql) {
    auto conn = db::Connection::open(db_path());
    ASSERT_TRUE(conn && db::run(*conn, sql)) << sql;
  };
  rename("ALTER TABLE access_tokens RENAME TO access_tokens_away");
  note_access_change(server_->state());
  editor->send(update_frame(insert_update(3, 0, "r")));
  while (editor->read().ok) {
  }
  EXPECT_EQ(editor->reason().code, static_cast<std::uint16_t>(websocket::close_code::internal_error));
  EXPECT_TRUE(log.wait_for("rôle illisible pour w1/n1 (conn "));
  EXPECT_EQ(log.count_containing("accès révoqué"), 0u);
  rename("ALTER TABLE access_tokens_away RENAME TO access_tokens");
  auto again = connect("n1", editor_token_);
  ASSERT_TRUE(again->open());
  again->read();
  again->send(update_frame(insert_update(4, 0, "a")));
  EXPECT_EQ(text_of(again->sync_point()), "ea");
}

// An update that lands names its author among the room's contributors (the
// automatic version credits them) and logs nothing: only a dropped one is
// told.
TEST_F(Rooms, AStoredUpdateNamesItsAuthorAmongTheContributorsAndLogsNoDrop) {
  start();
  CaughtLog log;
  auto editor = editor_after_first_edit("n1");
  ASSERT_TRUE(editor);
  ASSERT_EQ(stored_rows("n1"), 1);
  RoomHandle room = server_->state().rooms->try_lock().value()->at("w1/n1");
  EXPECT_EQ(**room->contributors.try_lock(), (std::set<std::string>{"p-editor"}));
  EXPECT_EQ(log.count_containing("écartée"), 0u);
}

TEST_F(Rooms, AnEditorDemotedWhileConnectedIsAViewerFromTheNextRoleCheck) {
  start(SessionSettings{std::chrono::milliseconds(20)});
  auto host = connect("n1");
  host->read();
  auto editor = editor_after_first_edit("n1");
  ASSERT_TRUE(editor);
  {
    auto conn = db::Connection::open(db_path());
    ASSERT_TRUE(set_access_token_role(*conn, editor_access_, MemberRole::Viewer));
  }
  // Updates count until the next role check; the first one left out of the
  // document shows it ran, and the connection stays open.
  std::size_t accepted = 1;
  bool refused = false;
  for (std::uint64_t client = 10; client < 10'000 && !refused; ++client) {
    editor->send(update_frame(insert_update(client, 0, "x")));
    const auto size = text_of(editor->sync_point()).size();
    ASSERT_GE(size, accepted);
    if (size == accepted) refused = true;
    else accepted = size;
  }
  ASSERT_TRUE(refused);
  // From then on every update is a viewer's: neither applied, nor relayed,
  // nor stored, a step 2 no more than an update.
  const auto late = insert_update(20'000, 0, "v");
  editor->send(update_frame(late));
  editor->send(crdt::encode_sync_step2(insert_update(20'001, 0, "w")));
  EXPECT_EQ(text_of(editor->sync_point()).size(), accepted);
  EXPECT_EQ(text_of(host->sync_point()).size(), accepted);
  EXPECT_EQ(text_of(stored_state("n1")).size(), accepted);
  // The host still edits, and the demoted connection still reads.
  host->send(update_frame(insert_update(30'000, 0, "h")));
  host->sync_point();
  EXPECT_EQ(text_of(editor->sync_point()).size(), accepted + 1);
}

TEST_F(Rooms, CompactionAtTheHundredthThenTheNinetyNinthAfterALoad) {
  start();
  auto a = connect("n1");
  a->read();
  for (int i = 1; i <= 99; ++i) {
    a->send(update_frame(insert_update(100 + i, 0, "x")));
    a->read();
  }
  a->sync_point();
  EXPECT_EQ(stored_rows("n1"), 99);
  a->send(update_frame(insert_update(300, 0, "y")));
  a->read();
  a->sync_point();
  EXPECT_EQ(stored_rows("n1"), 1);
  EXPECT_EQ(text_of(stored_state("n1")).size(), 100u);

  start();  // a new server loads the stored row
  auto b = connect("n1");
  b->read();
  for (int i = 1; i <= 98; ++i) {
    b->send(update_frame(insert_update(400 + i, 0, "z")));
    b->read();
  }
  b->sync_point();
  EXPECT_EQ(stored_rows("n1"), 99);
  b->send(update_frame(insert_update(600, 0, "w")));
  b->read();
  b->sync_point();
  EXPECT_EQ(stored_rows("n1"), 1);
  EXPECT_EQ(text_of(stored_state("n1")).size(), 199u);
}

TEST_F(Rooms, AnUpdateWaitingForItsDependencySurvivesCompactionAndReload) {
  start();
  auto a = connect("n1");
  a->read();
  a->send(update_frame(insert_update(5, 3, "d")));  // depends on 5:0..2, not there yet
  a->read();
  for (int i = 1; i <= 99; ++i) {
    a->send(update_frame(insert_update(100 + i, 0, "x")));
    a->read();
  }
  a->sync_point();
  ASSERT_EQ(stored_rows("n1"), 1);
  a.reset();

  start();
  auto b = connect("n1");
  b->read();
  b->send(update_frame(insert_update(5, 0, "abc")));
  b->read();
  const auto text = text_of(b->sync_point());
  EXPECT_NE(text.find("abcd"), std::string::npos) << text;
}

// The desktop program's commands write beside its server (a template's
// text applied to an open sheet). Told, the live room relays the row to its
// connections; told or not, its compaction keeps it.
// The flush job indexes (and bumps the workspace's revision for) a room
// whose updates sequence moved: the empty reply to the greeting moves it not.
TEST_F(Rooms, OnlyAnUpdateThatChangesTheDocumentIsDueForIndexing) {
  start();
  const auto due = [&](std::string_view node) {
    asio::io_context io;
    auto seq = asio::co_spawn(
        io,
        [&]() -> asio::awaitable<std::uint64_t> {
          auto map = co_await server_->state().rooms->lock();
          if (!map) co_return 99;
          auto it = (*map)->find(room_key("w1", node));
          co_return it == (*map)->end() ? 99 : it->second->update_seq.load() - it->second->indexed_seq.load();
        },
        asio::use_future);
    io.run();
    return seq.get();
  };
  auto a = connect("n1");
  a->read();
  a->send(crdt::encode_sync_step2(bytes({0, 0})));
  a->sync_point();
  EXPECT_EQ(due("n1"), 0u);
  a->send(update_frame(insert_update(7, 0, "x")));
  a->read();
  a->sync_point();
  EXPECT_EQ(due("n1"), 1u);
  a->send(update_frame(insert_update(7, 0, "x")));  // the same again
  a->read();
  a->sync_point();
  EXPECT_EQ(due("n1"), 1u);
}

TEST_F(Rooms, ARowStoredBesideALiveRoomReachesItsPeersAndOutlivesCompaction) {
  start();
  for (const bool told : {true, false}) {
    const std::string node = told ? "told" : "untold";
    auto a = connect(node);
    a->read();
    a->send(crdt::encode_sync_step2(bytes({0, 0})));  // the empty client's reply, stored
    a->sync_point();
    {
      auto conn = db::Connection::open(db_path());
      ASSERT_TRUE(conn);
      const auto row = insert_update(9, 0, "Gabarit");
      ASSERT_TRUE(append_content_update(
          *conn, node, {reinterpret_cast<const std::uint8_t*>(row.data()), row.size()}, std::nullopt));
    }
    if (told) {
      asio::io_context io;
      auto taken = asio::co_spawn(io, take_stored_updates(*server_->state().rooms, "w1", node), asio::use_future);
      io.run();
      EXPECT_TRUE(taken.get());
      const auto relayed = a->read();
      ASSERT_TRUE(relayed.ok);
      ASSERT_EQ(relayed.data.substr(0, 2), bytes({0, 2}));
      EXPECT_EQ(text_of(crdt::read_var_bytes(relayed.data, 2).payload), "Gabarit");
    }
    for (int i = 1; i <= 100; ++i) {
      a->send(update_frame(insert_update(1000 + i, 0, "x")));
      a->read();
    }
    a->sync_point();
    EXPECT_LT(stored_rows(node), 100) << node;  // compacted
    EXPECT_NE(text_of(stored_state(node)).find("Gabarit"), std::string::npos) << node;
    EXPECT_NE(text_of(a->sync_point()).find("Gabarit"), std::string::npos) << node;
  }
  asio::io_context io;
  auto absent = asio::co_spawn(io, take_stored_updates(*server_->state().rooms, "w1", "closed"), asio::use_future);
  io.run();
  EXPECT_FALSE(absent.get());
}

// A server that ends while connections are still open frees their room:
// nothing a session waits on keeps it alive past the server.
TEST_F(Rooms, AServerEndingWithConnectionsOpenReleasesTheirRoom) {
  start();
  auto a = connect("n1");
  a->read();
  auto b = connect("n1");
  b->read();
  a->send(update_frame(insert_update(5, 0, "abc")));
  EXPECT_EQ(a->read().data, update_frame(insert_update(5, 0, "abc")));
  EXPECT_EQ(b->read().data, update_frame(insert_update(5, 0, "abc")));
  std::weak_ptr<SyncRoom> room = server_->state().rooms->try_lock().value()->at("w1/n1");
  std::weak_ptr<RoomsMap> rooms = server_->state().rooms;
  server_.reset();
  EXPECT_TRUE(room.expired());
  EXPECT_TRUE(rooms.expired());
}

// An object deleted by another connection while its room is live (a pull, a
// peer's push, a command of the desktop program) took its stored rows with
// it: the room's compaction writes nothing for it, logs no failure, and
// leaves nothing due.
TEST_F(Rooms, ACompactionAfterTheObjectWasDeletedElsewhereWritesNothing) {
  {
    auto conn = db::Connection::open(db_path());
    ASSERT_TRUE(insert_object_row(*conn, "gone", NewObject{"page", "Partie", std::nullopt, std::nullopt}));
  }
  start();
  auto a = connect("gone");
  a->read();
  a->send(update_frame(insert_update(5, 0, "abc")));
  a->read();
  a->sync_point();
  ASSERT_EQ(stored_rows("gone"), 1);
  {
    auto conn = db::Connection::open(db_path());
    ASSERT_TRUE(db::run(*conn, "DELETE FROM objects WHERE id = 'gone'"));
  }
  RoomHandle room = server_->state().rooms->try_lock().value()->at("w1/gone");
  CaughtLog log;
  asio::io_context io;
  auto compacted = asio::co_spawn(io, compact_room(*room), asio::use_future);
  io.run();
  compacted.get();
  EXPECT_EQ(stored_rows("gone"), 0);
  EXPECT_EQ(room->stored_updates.load(), 0u);
  EXPECT_FALSE(room->edit_pending.load());
  EXPECT_FALSE(room->version_pending.load());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Rooms, StoredContentThatDoesNotReadIsAFailedLoadAndStays) {
  {
    auto conn = db::Connection::open(db_path());
    ASSERT_TRUE(insert_object_row(*conn, "bad", NewObject{"page", "Abîmé", std::nullopt, std::nullopt}));
    ASSERT_TRUE(db::run(*conn,
                        "INSERT INTO object_content_updates (object_id, update_bytes, created_at) VALUES "
                        "('bad', x'ffffffff', 0)",
                        {}));
  }
  start();
  CaughtLog log;
  auto a = connect("bad");
  ASSERT_TRUE(a->open());
  EXPECT_FALSE(a->read().ok);
  EXPECT_TRUE(log.wait_for("chargement de w1/bad échoué"));
  EXPECT_EQ(stored_rows("bad"), 1);
  EXPECT_EQ(server_->state().rooms->try_lock().value()->count("w1/bad"), 0u);
}

}  // namespace
}  // namespace ombrel::server::sync
