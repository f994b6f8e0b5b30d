#include "server/sync/content_commits.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

#include "core/content/content_store.hpp"
#include "core/db/rows.hpp"
#include "core/model/objects.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"
#include "crdt/read.hpp"
#include "crdt/sync_protocol.hpp"
#include "server/sync/room.hpp"

namespace ombrel::server::sync {
namespace {

namespace asio = boost::asio;

// The first item of `client`, inserting `text` into the root text "t".
std::string insert_update(std::uint64_t client, std::string_view text) {
  std::string u = {1, 1};
  crdt::write_var_uint(u, client);
  u += std::string{0, 0x04, 1, 1, 't'};
  crdt::write_var_uint(u, text.size());
  u.append(text);
  u.push_back(0);
  return u;
}

class GroupCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = open_workspace_db(dir_.path() / "w1.db");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(migrate_workspace_db(*conn));
    db_ = share_connection(std::move(*conn));
  }

  AcceptedUpdate accepted(const RoomHandle& room, const std::string& payload) {
    auto decoded = crdt::decodeUpdate(payload);
    EXPECT_TRUE(decoded);
    return {room, payload, std::move(*decoded), std::string("p-ed"), [this] { ++done_; }};
  }

  std::vector<std::string> stored(std::string_view node) {
    auto guard = db_->try_lock();
    EXPECT_TRUE(guard);
    auto rows = db::read_all_rows(
        **guard, "SELECT update_bytes FROM object_content_updates WHERE object_id = ?1 ORDER BY id", {node},
        [](const db::Row& row) { return row.bytes(0); });
    EXPECT_TRUE(rows);
    std::vector<std::string> out;
    for (const auto& bytes : *rows) out.emplace_back(bytes.begin(), bytes.end());
    return out;
  }

  // Runs whatever is ready until nothing is (a wait for a held lock stays).
  void drain() {
    io_.restart();
    while (io_.poll() > 0) {
    }
  }

  ombrel::testing::TempDir dir_;
  SharedConnection db_;
  asio::io_context io_;
  int done_ = 0;
};

TEST_F(GroupCommit, UpdatesArrivingDuringACommitGoTogetherInOrderAndAreRelayedOnlyOnceStored) {
  auto a = std::make_shared<SyncRoom>("n-a", db_);
  auto b = std::make_shared<SyncRoom>("n-b", db_);
  b->commits = a->commits;  // one workspace
  auto from_a = a->broadcast.subscribe();
  auto from_b = b->broadcast.subscribe();

  // The first update starts a commit, which waits here for the connection
  // (as behind a disk sync); the next ones arrive meanwhile.
  auto held = db_->try_lock();
  ASSERT_TRUE(held);
  std::vector<std::string> sent_a, sent_b;
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    sent_a.push_back(insert_update(100 + i, n));
    a->commits->submit(io_.get_executor(), accepted(a, sent_a.back()));
    sent_b.push_back(insert_update(200 + i, n));
    b->commits->submit(io_.get_executor(), accepted(b, sent_b.back()));
  }
  drain();
  // Nothing stored yet, so nothing relayed, applied or reported.
  EXPECT_FALSE(from_a.try_take());
  EXPECT_FALSE(from_b.try_take());
  EXPECT_EQ(done_, 0);
  EXPECT_EQ(a->update_seq.load(), 0u);

  held.reset();
  drain();
  EXPECT_EQ(done_, 12);
  EXPECT_EQ(a->commits->commits(), 1u);  // twelve updates, one transaction
  EXPECT_EQ(stored("n-a"), sent_a);
  EXPECT_EQ(stored("n-b"), sent_b);
  for (const auto& payload : sent_a) {
    auto got = from_a.try_take();
    ASSERT_TRUE(got && std::holds_alternative<Frame>(*got));
    EXPECT_EQ(*std::get<Frame>(*got), crdt::encode_sync_update(payload));
  }
  EXPECT_FALSE(from_a.try_take());
  EXPECT_EQ(a->update_seq.load(), 6u);
  EXPECT_EQ(a->stored_updates.load(), 6u);
  EXPECT_TRUE(a->edit_pending.load());
  auto doc = a->doc->try_lock();
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)->encodeStateVector().size(), 1u + 6u * 2u);  // six clients, one item each
}

// Each document a batch's text changes is stamped as edited in the batch's
// own transaction, by the author of its last change there: one stamp a
// document, whatever the others of the batch.
TEST_F(GroupCommit, EachDocumentABatchChangesIsStampedByItsOwnLastAuthor) {
  {
    auto guard = db_->try_lock();
    ASSERT_TRUE(guard);
    for (const char* id : {"n-a", "n-b"}) {
      ASSERT_TRUE(insert_object_row(**guard, id, NewObject{"page", "Page", std::nullopt, std::nullopt}));
      ASSERT_TRUE(db::run(**guard, "UPDATE objects SET updated_at = 0, updated_by = NULL WHERE id = ?1", {id}));
    }
  }
  auto a = std::make_shared<SyncRoom>("n-a", db_);
  auto b = std::make_shared<SyncRoom>("n-b", db_);
  b->commits = a->commits;
  auto held = db_->try_lock();
  ASSERT_TRUE(held);
  const auto by = [this](const RoomHandle& room, std::uint64_t client, const char* author) {
    auto update = accepted(room, insert_update(client, "x"));
    update.actor = author;
    room->commits->submit(io_.get_executor(), std::move(update));
  };
  by(a, 100, "p-anne");
  by(b, 200, "p-bob");
  by(a, 101, "p-carol");
  drain();
  held.reset();
  drain();
  ASSERT_EQ(a->commits->commits(), 1u);
  auto guard = db_->try_lock();
  ASSERT_TRUE(guard);
  auto stamps = db::read_all_rows(**guard,
                                  "SELECT id || '|' || CAST(updated_at > 0 AS TEXT) || '|' || COALESCE(updated_by, '-') "
                                  "FROM objects WHERE id IN ('n-a', 'n-b') ORDER BY id",
                                  {}, db::column_text);
  ASSERT_TRUE(stamps);
  EXPECT_EQ(*stamps, (std::vector<std::string>{"n-a|1|p-carol", "n-b|1|p-bob"}));
}

TEST_F(GroupCommit, AnUpdateAloneIsCommittedAtOnceAndAFullBatchLeavesTheRestForTheNext) {
  auto room = std::make_shared<SyncRoom>("n1", db_);
  room->commits->submit(io_.get_executor(), accepted(room, insert_update(7, "x")));
  drain();
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(room->commits->commits(), 1u);

  auto held = db_->try_lock();
  ASSERT_TRUE(held);
  for (std::size_t i = 0; i < kBatchUpdates + 3; ++i)
    room->commits->submit(io_.get_executor(), accepted(room, insert_update(1000 + i, "y")));
  drain();
  held.reset();
  drain();
  EXPECT_EQ(done_, static_cast<int>(kBatchUpdates) + 4);
  // The lone one, then a batch at the bound and one with the rest.
  EXPECT_EQ(room->commits->commits(), 3u);
  // The bounded batch made the room due: compacted to one row, then the
  // last three.
  EXPECT_EQ(stored("n1").size(), 4u);
}

// Counts the transactions the connection commits, each one a disk sync;
// inside the first it may hand one more update over (as a client would
// while a batch is on the disk), and it may refuse the second.
struct GroupCommitWatch {
  int commits = 0;
  bool refuse_second = false;
  std::function<void()> during_first;
};

int group_commit_watch_hook(void* data) {
  auto& watch = *static_cast<GroupCommitWatch*>(data);
  ++watch.commits;
  if (watch.commits == 1 && watch.during_first) watch.during_first();
  return watch.commits == 2 && watch.refuse_second ? 1 : 0;
}

// A batch makes its room due for compaction. The replace, the indexing and
// the revision bump commit together: alone when nothing waits, else ahead
// of the next batch's rows in its transaction. Once committed the log is
// the merged row (then the waiting one); refused, the log keeps every row
// and the room stays due, so the next update compacts it.
TEST_F(GroupCommit, ACompactionCommitsOnceAloneOrInTheNextBatchAndARefusedOneLeavesTheLog) {
  struct Case {
    const char* node;
    bool update_waits;
    bool refused;
  };
  for (const Case& c : {Case{"n-alone", false, false}, Case{"n-carried", true, false},
                        Case{"n-alone-refused", false, true}, Case{"n-carried-refused", true, true}}) {
    SCOPED_TRACE(c.node);
    auto room = std::make_shared<SyncRoom>(c.node, db_);
    done_ = 0;
    GroupCommitWatch watch;
    watch.refuse_second = c.refused;
    const std::string waiting = insert_update(5000, "en attente");
    if (c.update_waits)
      watch.during_first = [&] { room->commits->submit(io_.get_executor(), accepted(room, waiting)); };
    {
      auto guard = db_->try_lock();
      ASSERT_TRUE(guard);
      sqlite3_commit_hook((*guard)->handle(), group_commit_watch_hook, &watch);
    }
    std::vector<std::string> sent;
    for (std::uint32_t i = 0; i < kCompactAfter; ++i) {
      sent.push_back(insert_update(1000 + i, "x"));
      room->commits->submit(io_.get_executor(), accepted(room, sent.back()));
    }
    drain();
    EXPECT_EQ(done_, static_cast<int>(kCompactAfter) + (c.update_waits ? 1 : 0));
    EXPECT_EQ(watch.commits, 2);  // the batch of 100, then the compaction (with the waiting row)
    const auto rows = stored(room->node_id);
    if (!c.refused) {
      ASSERT_EQ(rows.size(), c.update_waits ? 2u : 1u);
      auto merged = crdt::decodeUpdate(rows.front());
      ASSERT_TRUE(merged);
      std::set<std::uint64_t> clients;
      for (const auto& group : merged->clients) clients.insert(group.client);
      EXPECT_EQ(clients.size(), kCompactAfter);
      if (c.update_waits) {
        EXPECT_EQ(rows.back(), waiting);
      }
      EXPECT_EQ(room->stored_updates.load(), rows.size());
    } else {
      EXPECT_EQ(rows, sent);
      EXPECT_GE(room->stored_updates.load(), kCompactAfter);
      room->commits->submit(io_.get_executor(), accepted(room, insert_update(6000, "après")));
      drain();
      ASSERT_EQ(stored(room->node_id).size(), 1u);
      EXPECT_EQ(room->stored_updates.load(), 1u);
    }
    auto guard = db_->try_lock();
    ASSERT_TRUE(guard);
    sqlite3_commit_hook((*guard)->handle(), nullptr, nullptr);
  }
}

// A room tells its own rows from rows another connection adds by counting
// the rows it wrote: an update it could not store must not count, or a row
// added beside it would be taken for the room's own and dropped by the next
// compaction.
TEST_F(GroupCommit, ARoomCountsOnlyTheRowsItWroteSoARowAddedBesideItOutlivesCompaction) {
  auto room = std::make_shared<SyncRoom>("n1", db_);
  const std::string refused = insert_update(800, "refusé");
  {
    auto guard = db_->try_lock();
    ASSERT_TRUE(guard);
    std::string hex;
    for (const unsigned char c : refused) {
      hex += "0123456789abcdef"[c >> 4];
      hex += "0123456789abcdef"[c & 15];
    }
    ASSERT_TRUE((*guard)->execute_batch("CREATE TRIGGER refuse_one BEFORE INSERT ON object_content_updates WHEN "
                                        "NEW.update_bytes = x'" + hex + "' BEGIN SELECT RAISE(ABORT, 'refusé'); END;"));
  }
  room->commits->submit(io_.get_executor(), accepted(room, refused));
  drain();
  EXPECT_EQ(stored("n1"), std::vector<std::string>{});
  EXPECT_EQ(room->stored_updates.load(), 0u);
  {
    auto guard = db_->try_lock();
    ASSERT_TRUE(guard);
    const std::string beside = insert_update(900, "dehors");
    ASSERT_TRUE(append_content_update(**guard, "n1",
                                      {reinterpret_cast<const std::uint8_t*>(beside.data()), beside.size()},
                                      std::nullopt));
  }
  for (std::uint32_t i = 0; i < kCompactAfter; ++i)
    room->commits->submit(io_.get_executor(), accepted(room, insert_update(1000 + i, "x")));
  drain();
  const auto rows = stored("n1");
  ASSERT_EQ(rows.size(), 1u);  // compacted
  auto merged = crdt::decodeUpdate(rows.front());
  ASSERT_TRUE(merged);
  std::set<std::uint64_t> clients;
  for (const auto& group : merged->clients) clients.insert(group.client);
  EXPECT_TRUE(clients.contains(900));
  EXPECT_TRUE(clients.contains(1000 + kCompactAfter - 1));
}

// The text a batch stores moves the workspace's revision in the batch's
// own transaction (no commit of its own), once for the batch: a copy that
// pulls after taking that text from the room holds a revision a file put
// back from before it lacks. What changes no document (the same update
// again, an empty answer to the greeting) or is not stored moves nothing.
TEST_F(GroupCommit, TextStoredMovesTheRevisionInItsOwnCommitOnceABatch) {
  auto room = std::make_shared<SyncRoom>("n-r", db_);
  auto revision = [&] {
    auto guard = db_->try_lock();
    EXPECT_TRUE(guard);
    return read_metadata_revision(**guard).value_or(-1);
  };
  GroupCommitWatch watch;
  {
    auto guard = db_->try_lock();
    ASSERT_TRUE(guard);
    ASSERT_TRUE((*guard)->execute_batch("CREATE TRIGGER refuse_one BEFORE INSERT ON object_content_updates WHEN "
                                        "length(NEW.update_bytes) > 40 BEGIN SELECT RAISE(ABORT, 'refusé'); END;"));
    sqlite3_commit_hook((*guard)->handle(), group_commit_watch_hook, &watch);
  }
  const auto before = revision();
  const std::string text = insert_update(700, "abc");
  room->commits->submit(io_.get_executor(), accepted(room, text));
  room->commits->submit(io_.get_executor(), accepted(room, insert_update(701, "de")));
  drain();
  EXPECT_EQ(watch.commits, 1);
  EXPECT_EQ(revision(), before + 1);
  for (const std::string& unchanged : {text, std::string{0, 0}, insert_update(702, std::string(40, 'x'))}) {
    room->commits->submit(io_.get_executor(), accepted(room, unchanged));
    drain();
  }
  EXPECT_EQ(revision(), before + 1);
  {
    auto guard = db_->try_lock();
    ASSERT_TRUE(guard);
    sqlite3_commit_hook((*guard)->handle(), nullptr, nullptr);
  }
}

// The application renames a page on its own connection while the server
// stores that page's live content on another: neither write is refused, as
// each waits for the other instead of failing on a stale read.
TEST_F(GroupCommit, ARenameOnTheApplicationsConnectionWhileContentIsStoredIsNeverRefused) {
  auto app = open_workspace_db(dir_.path() / "w1.db");
  ASSERT_TRUE(app);
  auto page = create_object_with_baseline(*app, NewObject{"page", "Nouvelle page", std::nullopt, std::nullopt});
  ASSERT_TRUE(page) << page.error().display();
  auto room = std::make_shared<SyncRoom>(page->id, db_);

  constexpr int kRounds = 300;
  std::atomic<int> done{0};
  auto work = asio::make_work_guard(io_);
  std::thread server([this] { io_.run(); });
  std::vector<std::string> refusals;
  for (int i = 0; i < kRounds; ++i) {
    auto decoded = crdt::decodeUpdate(insert_update(1000 + i, "x"));
    ASSERT_TRUE(decoded);
    room->commits->submit(io_.get_executor(), {room, insert_update(1000 + i, "x"), std::move(*decoded),
                                               std::string("p-ed"), [&done] { ++done; }});
    ObjectUpdate rename;
    rename.name = "Titre " + std::to_string(i);
    const ChangeStamp stamp = ChangeStamp::now(std::string("p-ed"));
    if (auto renamed = update_object_fields(*app, page->id, rename, &stamp); !renamed)
      refusals.push_back(renamed.error().display());
  }
  while (done.load() < kRounds) std::this_thread::yield();
  work.reset();
  server.join();
  EXPECT_EQ(refusals, std::vector<std::string>{});
  auto name = db::read_one_row(*app, "SELECT name FROM objects WHERE id = ?1", {page->id}, db::column_text);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "Titre " + std::to_string(kRounds - 1));
}

// The desktop program deleted a page beside its server: told so, the server
// forgets the page's room (not that of a page still there), and an update
// that a connection still holding the room sends is relayed but stored no
// more, which would bring the page back as an empty one.
TEST_F(GroupCommit, ARoomWhoseObjectWasRemovedIsForgottenAndStoresNothingMore) {
  RoomsMap rooms;
  {
    auto guard = db_->try_lock();
    ASSERT_TRUE(guard);
    for (const char* id : {"n-a", "n-b"})
      ASSERT_TRUE(insert_object_row(**guard, id, NewObject{"page", "Page", std::nullopt, std::nullopt}));
  }
  const auto open_room = [&](const char* node) {
    std::optional<RoomHandle> got;
    asio::co_spawn(io_, [&]() -> asio::awaitable<void> { got = co_await get_or_create_room(rooms, "w1", node, db_); },
                   asio::detached);
    drain();
    EXPECT_TRUE(got && *got);
    return got ? *got : nullptr;
  };
  auto a = open_room("n-a");
  auto b = open_room("n-b");
  {
    auto guard = db_->try_lock();
    ASSERT_TRUE(db::run(**guard, "DELETE FROM objects WHERE id = 'n-a'"));
  }
  std::size_t forgotten = 99;
  const std::vector<std::string> removed{"n-a", "n-b", "n-none"};
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> { forgotten = co_await forget_rooms_of_removed_objects(rooms, "w1", removed); },
      asio::detached);
  drain();
  EXPECT_EQ(forgotten, 1u);
  EXPECT_TRUE(a->object_gone.load());
  EXPECT_FALSE(b->object_gone.load());
  {
    auto map = rooms.try_lock();
    ASSERT_TRUE(map);
    EXPECT_EQ((*map)->count("w1/n-a"), 0u);
    EXPECT_EQ((*map)->count("w1/n-b"), 1u);
  }
  auto from_a = a->broadcast.subscribe();
  a->commits->submit(io_.get_executor(), accepted(a, insert_update(7, "x")));
  drain();
  EXPECT_EQ(done_, 1);
  EXPECT_TRUE(from_a.try_take());
  EXPECT_EQ(stored("n-a"), std::vector<std::string>{});
  auto guard = db_->try_lock();
  ASSERT_TRUE(guard);
  EXPECT_EQ(*db::read_one_row(**guard, "SELECT COUNT(*) FROM objects WHERE id = 'n-a'", {}, db::column_integer), 0);
}

}  // namespace
}  // namespace ombrel::server::sync
