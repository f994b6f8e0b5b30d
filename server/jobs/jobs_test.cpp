#include "server/jobs/jobs.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/websocket.hpp>

#include "core/content/content_store.hpp"
#include "core/content/testdata/fixtures.hpp"
#include "core/db/rows.hpp"
#include "core/history/versions.hpp"
#include "core/model/objects.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/access/auth.hpp"
#include "core/workspace_db.hpp"
#include "crdt/sync_protocol.hpp"
#include "server/sync/upgrade.hpp"
#include "server/test_client.hpp"
#include "server/workspaces.hpp"

namespace ombrel::server::jobs {
namespace {

namespace asio = boost::asio;
using ombrel::server::testing::CaughtLog;

const std::string kState = std::string("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = open_workspace_db(dir_.path() / "w1.db");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(migrate_workspace_db(*conn));
    ASSERT_TRUE(insert_object_row(*conn, "o1", NewObject{"page", "Titre", std::nullopt, std::nullopt}));
    const auto* p = reinterpret_cast<const std::uint8_t*>(kState.data());
    ASSERT_TRUE(server_append_content_update(*conn, "o1", ContentUpdate(p, kState.size()), "p-old"));
    // Its text older than its stamp, as a flush leaves it: no second of it
    // for the server to stamp again when it opens the file.
    ASSERT_TRUE(db::run(*conn, "UPDATE object_content_updates SET created_at = created_at - 1", {}));
    ServerConfig c;
    c.data_dir = dir_.path();
    state_ = ServerState::from_config(c);
    auto opened = run(server_open_workspace(state_, "w1"));
    ASSERT_TRUE(opened) << opened.error();
    db_ = *opened;
  }
  template <class T>
  T run(asio::awaitable<T> a) {
    auto f = asio::co_spawn(io_, std::move(a), asio::use_future);
    io_.restart();
    io_.run();
    return f.get();
  }
  void run(asio::awaitable<void> a) {
    auto f = asio::co_spawn(io_, std::move(a), asio::use_future);
    io_.restart();
    io_.run();
    f.get();
  }
  sync::RoomHandle room(const std::string& node) {
    auto got = run(sync::get_or_create_room(*state_.rooms, "w1", node, db_));
    EXPECT_TRUE(got) << node;
    return got ? *got : nullptr;
  }
  std::size_t room_count() { return (*state_.rooms->try_lock())->size(); }
  std::int64_t scalar(const std::string& sql) {
    auto guard = db_->try_lock();
    return *db::read_one_row(**guard, sql, {}, db::column_integer);
  }

  ombrel::testing::TempDir dir_;
  asio::io_context io_;
  ServerState state_;
  SharedConnection db_;
};

TEST_F(Jobs, SelectionsFollowTheirThresholds) {
  const std::uint64_t t = 1'000'000;
  auto r = room("o1");
  Rooms map{{"w1/o1", r}};
  r->update_seq = 3;
  r->indexed_seq = 2;
  r->last_activity = t;
  struct Case {
    std::uint64_t now;
    bool flush, version;
  };
  r->version_pending = true;
  for (const Case& c : {Case{t + 1, false, false}, Case{t + 2, true, false}, Case{t + 1799, true, false},
                        Case{t + 1800, true, true}, Case{t - 5, false, false}}) {
    EXPECT_EQ(edit_flush_list_rooms(map, c.now).size(), c.flush ? 1u : 0u) << c.now - t;
    EXPECT_EQ(auto_version_list_rooms(map, c.now).size(), c.version ? 1u : 0u) << c.now - t;
  }
  r->indexed_seq = 3;
  EXPECT_TRUE(edit_flush_list_rooms(map, t + 10).empty());
  EXPECT_EQ(r->stored_updates.load(), 1u);  // the loaded state
  EXPECT_TRUE(compaction_list_rooms(map).empty());
  r->stored_updates = 2;
  EXPECT_EQ(compaction_list_rooms(map).size(), 1u);

  // Idle: each condition in turn holds it back.
  auto fresh = [&] {
    auto x = std::make_shared<sync::SyncRoom>("n", db_);
    x->last_activity = t;
    return x;
  };
  EXPECT_TRUE(room_is_idle(fresh(), t + 600));
  EXPECT_FALSE(room_is_idle(fresh(), t + 599));
  auto held = fresh();
  auto other = held;
  EXPECT_FALSE(room_is_idle(held, t + 600));
  const std::function<void(sync::SyncRoom&)> spoilers[] = {
      [](sync::SyncRoom& x) { x.stored_updates = 2; }, [](sync::SyncRoom& x) { x.update_seq = 1; },
      [](sync::SyncRoom& x) { x.version_pending = true; }, [](sync::SyncRoom& x) { x.edit_pending = true; }};
  for (const auto& spoil : spoilers) {
    auto x = fresh();
    spoil(*x);
    EXPECT_FALSE(room_is_idle(x, t + 10'000));
  }
}

TEST_F(Jobs, AnAutomaticVersionAfterHalfAnHourOfQuiet) {
  CaughtLog log;
  auto r = room("o1");
  const std::uint64_t t = 2'000'000;
  r->last_activity = t;
  r->version_pending = true;
  (*r->contributors.try_lock())->insert("p-new");
  run(auto_version_pass(state_, t + 1799));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM versions"), 0);
  EXPECT_TRUE(r->version_pending.load());
  run(auto_version_pass(state_, t + 1800));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM versions WHERE version_kind = 'auto'"), 1);
  EXPECT_FALSE(r->version_pending.load());
  EXPECT_TRUE((*r->contributors.try_lock())->empty());
  EXPECT_EQ(log.count_containing("créée pour o1 (2 contributeurs)\n"), 1u);
  // The same content again: nothing written, no line, the flag cleared.
  r->version_pending = true;
  run(auto_version_pass(state_, t + 5000));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM versions"), 1);
  EXPECT_FALSE(r->version_pending.load());
  EXPECT_EQ(log.count_containing("version auto"), 1u);
}

TEST_F(Jobs, AVersionOfOneContributorSaysItInTheSingular) {
  CaughtLog log;
  {
    auto guard = db_->try_lock();
    ASSERT_TRUE(insert_object_row(**guard, "o2", NewObject{"page", "Seul", std::nullopt, std::nullopt}));
    const auto* p = reinterpret_cast<const std::uint8_t*>(kState.data());
    ASSERT_TRUE(server_append_content_update(**guard, "o2", ContentUpdate(p, kState.size()), "p-seul"));
  }
  auto r = room("o2");
  const std::uint64_t t = 2'000'000;
  r->last_activity = t;
  r->version_pending = true;
  (*r->contributors.try_lock())->insert("p-seul");
  run(auto_version_pass(state_, t + 1800));
  EXPECT_EQ(log.count_containing("créée pour o2 (1 contributeur)\n"), 1u);
}

TEST_F(Jobs, TheFlushStampsReindexesAndBumpsTheRevision) {
  auto r = room("o1");
  const auto before = scalar("SELECT revision FROM metadata_revision WHERE id = 1");
  r->update_seq = 1;
  r->last_activity = 100;
  r->edit_pending = true;
  **r->last_editor.try_lock() = std::string("p-ed");
  run(edit_flush_pass(state_, 200));
  EXPECT_EQ(r->indexed_seq.load(), 1u);
  EXPECT_FALSE(r->edit_pending.load());
  EXPECT_EQ(scalar("SELECT revision FROM metadata_revision WHERE id = 1"), before + 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM objects WHERE id = 'o1' AND updated_by = 'p-ed'"), 1);
  // An object that no longer exists: nothing written, the counter catches up.
  auto gone = room("ghost");
  gone->update_seq = 4;
  gone->last_activity = 100;
  run(edit_flush_pass(state_, 200));
  EXPECT_EQ(gone->indexed_seq.load(), 4u);
}

TEST_F(Jobs, IdleRoomsCloseWithOneLineAndBusyOnesStay) {
  CaughtLog log;
  std::vector<sync::RoomHandle> kept;
  const char* names[] = {"n0", "n1", "n2", "n3", "n4"};
  for (int i = 0; i < 5; ++i) {
    auto r = room(names[i]);
    if (i >= 3) kept.push_back(r);  // a connection holds it
  }
  run(room_close_pass(state_, 1'000'000));
  EXPECT_EQ(room_count(), 2u);
  EXPECT_EQ(log.count_containing("3 room(s) inutilisée(s) fermée(s), 2 ouverte(s)"), 1u);
  run(room_close_pass(state_, 1'000'000));
  EXPECT_EQ(log.count_containing("inutilisée"), 1u);
}

// Content a room takes from the stored log (rows another connection wrote)
// is activity like a peer's edit: the room's quiet, its automatic version
// and its closing all count from the moment it relayed that content, not
// from the last message a peer sent long before.
TEST_F(Jobs, ARoomThatRelaysStoredContentItLackedCountsItsQuietFromThen) {
  auto r = room("o1");
  r->last_activity = 1;  // the last peer spoke long ago
  {
    auto guard = db_->try_lock();
    const auto u = std::string("\x01\x01\x06\x00\x04\x01\x01t\x01x\x00", 11);
    ASSERT_TRUE(server_append_content_update(
        **guard, "o1", ContentUpdate(reinterpret_cast<const std::uint8_t*>(u.data()), u.size()), std::nullopt));
  }
  const auto relayed_at = unix_time_secs();
  EXPECT_TRUE(run(sync::take_stored_updates(*state_.rooms, "w1", "o1")));
  ASSERT_GT(r->update_seq.load(), r->indexed_seq.load());
  ASSERT_TRUE(r->version_pending.load());
  {
    const Rooms map{{"w1/o1", r}};
    struct Case {
      std::uint64_t after;  // seconds after the relay
      bool flush, version;
    };
    for (const Case& c : {Case{0, false, false}, Case{kFlushQuietSecs + 2, true, false},
                          Case{kAutoVersionSecs + 2, true, true}}) {
      SCOPED_TRACE(c.after);
      EXPECT_EQ(edit_flush_list_rooms(map, relayed_at + c.after).size(), c.flush ? 1u : 0u);
      EXPECT_EQ(auto_version_list_rooms(map, relayed_at + c.after).size(), c.version ? 1u : 0u);
    }
  }
  // Flushed, compacted and versioned, it closes only 10 minutes after the relay.
  r->indexed_seq = r->update_seq.load();
  r->stored_updates = 1;
  r->version_pending = false;
  r.reset();
  run(room_close_pass(state_, relayed_at + kIdleSecs - 2));
  EXPECT_EQ(room_count(), 1u);
  run(room_close_pass(state_, relayed_at + kIdleSecs + 2));
  EXPECT_EQ(room_count(), 0u);
}

TEST_F(Jobs, CompactionMergesRoomsWithTwoRowsOrMore) {
  auto r = room("o1");
  {
    auto guard = db_->try_lock();
    const auto u = std::string("\x01\x01\x06\x00\x04\x01\x01t\x01x\x00", 11);
    ASSERT_TRUE(server_append_content_update(**guard, "o1", ContentUpdate(reinterpret_cast<const std::uint8_t*>(u.data()), u.size()), std::nullopt));
    ASSERT_TRUE((*r->doc->try_lock())->apply(u));
  }
  run(compaction_pass(state_));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'o1'"), 2);  // stored 1: skipped
  r->stored_updates = 2;
  run(compaction_pass(state_));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'o1'"), 1);
  EXPECT_EQ(r->stored_updates.load(), 1u);
  // A room opened over a log of several rows counts them and is due at once.
  {
    auto guard = db_->try_lock();
    const auto u = std::string("\x01\x01\x07\x00\x04\x01\x01t\x01y\x00", 11);
    ASSERT_TRUE(server_append_content_update(**guard, "o1", ContentUpdate(reinterpret_cast<const std::uint8_t*>(u.data()), u.size()), std::nullopt));
  }
  r.reset();
  (*state_.rooms->try_lock())->clear();
  r = room("o1");
  EXPECT_EQ(r->stored_updates.load(), 2u);
  run(compaction_pass(state_));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'o1'"), 1);
  // Thinning and collection visit the open workspace and find nothing to say.
  CaughtLog log;
  run(history_thinning_pass(state_));
  run(asset_gc_pass(state_));
  EXPECT_TRUE(log.lines().empty());
}

// A compaction reindexes what it merged: the revision moves once when the
// search text changed, not at all when a compaction finds the same content
// (every open page would refresh in full for nothing), and again when rows
// of another connection changed it meanwhile. Whiteboards and pages alike.
TEST_F(Jobs, CompactingBumpsTheRevisionOnlyWhenTheIndexedContentChanged) {
  struct Case {
    const char* type;
    const char* state;
    const char* more;  // another client's content, in rows of another connection
  };
  for (const Case& c : {Case{"whiteboard", "whiteboard-elements", "whiteboard-elements-v2"}, Case{"page", "paragraphs", "search-a"}}) {
    SCOPED_TRACE(c.type);
    const std::string id = std::string("c-") + c.type;
    {
      auto guard = db_->try_lock();
      ASSERT_TRUE(insert_object_row(**guard, id, NewObject{c.type, "Partie", std::nullopt, std::nullopt}));
      ASSERT_TRUE(server_append_content_update(**guard, id, ombrel::testing::fixture_state(c.state), std::nullopt));
    }
    auto r = room(id);
    const auto revision = [&] { return scalar("SELECT revision FROM metadata_revision WHERE id = 1"); };
    const auto before = revision();
    run(sync::compact_room(*r));
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM object_content_updates WHERE object_id = '" + id + "'"), 1);
    run(sync::compact_room(*r));
    EXPECT_EQ(revision(), before + 1);
    {
      auto guard = db_->try_lock();
      ASSERT_TRUE(server_append_content_update(**guard, id, ombrel::testing::fixture_state(c.more), std::nullopt));
    }
    run(sync::compact_room(*r));
    EXPECT_EQ(revision(), before + 2);
  }
}

// A page deleted while its edited room is open (trash, removal, a Type
// deleted with its objects) took its stored rows with it: the compaction
// writes nothing for it, logs no failure, and the room closes once unused.
TEST_F(Jobs, ARoomWhoseObjectIsDeletedIsNoLongerCompactedAndCloses) {
  auto r = room("o1");
  {
    auto guard = db_->try_lock();
    const auto u = std::string("\x01\x01\x06\x00\x04\x01\x01t\x01x\x00", 11);
    ASSERT_TRUE(server_append_content_update(**guard, "o1", ContentUpdate(reinterpret_cast<const std::uint8_t*>(u.data()), u.size()), std::nullopt));
    ASSERT_TRUE((*r->doc->try_lock())->apply(u));
    ASSERT_TRUE(db::run(**guard, "DELETE FROM objects WHERE id = 'o1'"));
  }
  r->stored_updates = 2;
  r->update_seq = 5;
  r->indexed_seq = 4;
  r->version_pending = true;
  r->last_activity = 1;
  CaughtLog log;
  run(compaction_pass(state_));
  run(compaction_pass(state_));
  EXPECT_EQ(log.count_containing("compression"), 0u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'o1'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM objects WHERE id = 'o1'"), 0);
  {
    auto held = state_.rooms->try_lock();
    ASSERT_TRUE(held);
    EXPECT_TRUE(compaction_list_rooms(**held).empty());
  }
  r.reset();
  run(room_close_pass(state_, 1'000'000));
  EXPECT_EQ(room_count(), 0u);
}

// An edit whose last update makes its room due for compaction is indexed
// by that compaction before the flush comes: the flush still owes the page
// its modification (time and author), and the room cannot close while that
// stamp waits. Through the server's websocket, its stores and its jobs.
TEST(EditFlush, AnEditEndingOnACompactionIsStillStampedAndItsRoomCloses) {
  namespace websocket = boost::beast::websocket;
  ombrel::testing::TempDir dir;
  {
    auto conn = open_workspace_db(dir.path() / "w1.db");
    ASSERT_TRUE(conn && migrate_workspace_db(*conn));
    ASSERT_TRUE(insert_access_token(*conn, "p-editor", "Ed", MemberRole::Editor, std::nullopt,
                                    std::string("editor-token"), 1));
    ASSERT_TRUE(insert_object_row(*conn, "n1", NewObject{"page", "Notes", std::nullopt, std::nullopt}));
    ASSERT_TRUE(db::run(*conn, "UPDATE objects SET updated_at = 1000, updated_by = NULL WHERE id = 'n1'"));
  }
  ServerConfig c;
  c.data_dir = dir.path();
  ServerHooks hooks;
  hooks.handlers["serve_sync_upgrade"] = [](const ServerState& s) { return sync::sync_upgrade_handler(s); };
  testing::RunningServer server(c, FixedAddress{"127.0.0.1:0"}, std::move(hooks));
  ASSERT_NE(server.port(), 0);
  {
    asio::io_context io;
    websocket::stream<asio::ip::tcp::socket> ws(io);
    ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.port()});
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& r) {
      r.set(boost::beast::http::field::sec_websocket_protocol, "ombrel-auth, editor-token");
    }));
    ws.handshake("127.0.0.1", "/sync/w1/n1?pv=12");
    ws.binary(true);
    boost::beast::flat_buffer greeting;
    ws.read(greeting);
    for (std::uint32_t i = 1; i <= sync::kCompactAfter; ++i) {
      // A first insertion of its own client into the root text "t".
      std::string u = std::string("\x01\x01", 2);
      crdt::write_var_uint(u, 100 + i);
      u += std::string("\x00\x04\x01\x01t\x01x\x00", 8);
      ws.write(asio::buffer(crdt::encode_sync_update(u)));
      boost::beast::flat_buffer relayed;
      ws.read(relayed);
    }
    ws.close(websocket::close_code::normal);
    boost::beast::flat_buffer rest;
    boost::beast::error_code ec;
    while (!ec) ws.read(rest, ec);
  }
  const auto scalar = [&](const std::string& sql) {
    auto conn = db::Connection::open(dir.path() / "w1.db");
    return *db::read_one_row(*conn, sql, {}, db::column_text);
  };
  sync::RoomHandle room;
  for (int i = 0; i < 1000 && (!room || room.use_count() > 2); ++i) {  // the session lets go of it
    room = server.state().rooms->try_lock().value()->at("w1/n1");
    if (room.use_count() > 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(scalar("SELECT CAST(COUNT(*) AS TEXT) FROM object_content_updates WHERE object_id = 'n1'"), "1");  // compacted
  const std::uint64_t later = unix_time_secs() + 10;
  asio::io_context io;
  const auto pass = [&](asio::awaitable<void> a) {
    auto f = asio::co_spawn(io, std::move(a), asio::use_future);
    io.restart();
    io.run();
    f.get();
  };
  pass(edit_flush_pass(server.state(), later));
  EXPECT_EQ(scalar("SELECT COALESCE(updated_by, '') || ' ' || (updated_at > 1000) FROM objects WHERE id = 'n1'"),
            "p-editor 1");
  EXPECT_FALSE(room->edit_pending.load());
  room.reset();
  pass(auto_version_pass(server.state(), later + kIdleSecs * 3));  // the half-hour version, then nothing waits
  EXPECT_TRUE(room_is_idle(server.state().rooms->try_lock().value()->at("w1/n1"), later + kIdleSecs * 3));
}

}  // namespace
}  // namespace ombrel::server::jobs
