// Favorites, recent objects and the home layout through the dispatcher,
// against a real app.db and the open workspace's objects.
#include "app/commands/favorites.hpp"

#include <gtest/gtest.h>

#include "app/testing/model_session.hpp"
#include "core/appdb/app_db.hpp"
#include "core/appdb/favorites.hpp"
#include "core/appdb/recent_objects.hpp"

namespace ombrel::app {
namespace {

class HomeCommands : public ::testing::Test {
 protected:
  testing::ModelSession s;
  // Shared with the application's managed state, so the helpers read through the same connection
  // as the commands.
  std::shared_ptr<AppDb> app_db;

  void SetUp() override {
    auto conn = open_app_db(s.fx.dir.path() / "appdata");
    // A fatal failure in SetUp keeps the test body from running, so no helper dereferences a null
    // app_db.
    ASSERT_TRUE(conn) << conn.error().display();
    app_db = std::make_shared<AppDb>(std::move(*conn));
    s.fx.app.states.manage(app_db);
  }
  std::string ok(const std::string& command, const std::string& args) { return s.ok(command, args); }
  std::vector<std::string> favorites(std::string_view workspace) {
    auto ids = list_favorite_ids(app_db->conn, workspace);
    EXPECT_TRUE(ids);
    return ids ? *ids : std::vector<std::string>{};
  }
  std::vector<std::string> recent(std::string_view workspace) {
    auto ids = list_recent_object_ids(app_db->conn, workspace);
    EXPECT_TRUE(ids);
    return ids ? *ids : std::vector<std::string>{};
  }
  // Looks in w-1 only. A failed read marks the test failed and yields -1, which no list index
  // equals.
  std::int64_t position(std::string_view object) {
    auto n = db::read_one_row(app_db->conn,
                              "SELECT position FROM favorites WHERE workspace_id = 'w-1' AND object_id = ?1",
                              {db::Param(object)}, db::column_integer);
    EXPECT_TRUE(n);
    return n ? *n : -1;
  }
  // The JSON is joined from raw pieces without escaping, so ids must hold no quote or backslash.
  void add(std::string_view workspace, std::string_view object) {
    ok("add_favorite",
       R"({"workspaceId":")" + std::string(workspace) + R"(","objectId":")" + std::string(object) + R"("})");
  }
};

// Adding appends: o-c takes 0, o-a 1, o-b 2. Reordering gives each listed favorite its index in
// the given list and leaves unlisted ones where they were, so two favorites can end up sharing a
// position.
TEST_F(HomeCommands, FavoritesKeepTheirOrder) {
  add("w-1", "o-c");
  add("w-1", "o-a");
  add("w-1", "o-c");  // already there: unchanged
  EXPECT_EQ(position("o-c"), 0);
  EXPECT_EQ(position("o-a"), 1);
  add("w-1", "o-b");
  // nope is no favorite, yet it still occupies index 1 of the list; o-b therefore stands at 0 and
  // at 2, and ends at 2.
  ok("reorder_favorites", R"({"workspaceId":"w-1","objectIds":["o-b","nope","o-b"]})");
  EXPECT_EQ(position("o-b"), 2);  // listed twice: its last index
  ok("reorder_favorites", R"({"workspaceId":"w-1","objectIds":["o-a","o-b"]})");
  // o-c kept 0; o-a now 0 too, and equal positions list by id.
  EXPECT_EQ(ok("list_favorites", R"({"workspaceId":"w-1"})"), R"(["o-a","o-c","o-b"])");
  ok("remove_favorite", R"({"workspaceId":"w-1","objectId":"o-c"})");
  // Removing a favorite that is already gone succeeds and leaves the rest alone.
  ok("remove_favorite", R"({"workspaceId":"w-1","objectId":"o-c"})");
  EXPECT_EQ(ok("list_favorites", R"({"workspaceId":"w-1"})"), R"(["o-a","o-b"])");
}

// app.db accepts any id when a favorite or recent object is recorded; it is the listing that
// compares them with the open workspace and deletes the rows whose object does not exist there.
TEST_F(HomeCommands, ListingsDropTheRowsOfDeletedObjects) {
  for (auto id : {"o-a", "gone", "o-b", "also-gone"}) add("w-1", id);
  for (auto id : {"o-a", "gone", "o-b"})
    ok("record_recent_object", R"({"workspaceId":"w-1","objectId":")" + std::string(id) + R"("})");
  EXPECT_EQ(ok("list_favorites", R"({"workspaceId":"w-1"})"), R"(["o-a","o-b"])");
  // Read after the command on purpose: before the listing the table still held gone and also-gone.
  EXPECT_EQ(favorites("w-1"), (std::vector<std::string>{"o-a", "o-b"}));
  // Recent objects come newest first, the reverse of the order recorded above.
  EXPECT_EQ(ok("list_recent_objects", R"({"workspaceId":"w-1"})"), R"(["o-b","o-a"])");
  EXPECT_EQ(recent("w-1"), (std::vector<std::string>{"o-b", "o-a"}));
}

// A page in the trash is left out of the lists but keeps its place in them:
// restored, it is a favorite and a recent object again.
class TrashedFavorites : public HomeCommands,
                         public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

// The parameter pairs the object to delete with the JSON both lists must answer while it is away.
TEST_P(TrashedFavorites, AreBackInTheListsOnceRestored) {
  const auto [trashed, left] = GetParam();
  for (auto id : {"o-a", "o-b", "o-d"}) add("w-1", id);
  // Recorded backwards, so that newest first gives o-a, o-b, o-d: the same order as the favorites,
  // which lets one expected text serve both lists.
  for (auto id : {"o-d", "o-b", "o-a"})
    ok("record_recent_object", R"({"workspaceId":"w-1","objectId":")" + std::string(id) + R"("})");
  s.ok("delete_object", R"({"id":")" + std::string(trashed) + R"(","deletedBy":"p"})");
  EXPECT_EQ(ok("list_favorites", R"({"workspaceId":"w-1"})"), left);
  EXPECT_EQ(ok("list_recent_objects", R"({"workspaceId":"w-1"})"), left);
  // The trash lives in the workspace's database, not in app.db. Only one deletion has been made,
  // so the query needs no condition to find its entry.
  auto row = db::read_one_row(s.conn(), "SELECT id FROM trash", {}, db::column_text);
  ASSERT_TRUE(row) << row.error().display();
  s.ok("restore_trash_entry", R"({"trashId":")" + *row + "\"}");
  EXPECT_EQ(ok("list_favorites", R"({"workspaceId":"w-1"})"), R"(["o-a","o-b","o-d"])");
  EXPECT_EQ(ok("list_recent_objects", R"({"workspaceId":"w-1"})"), R"(["o-a","o-b","o-d"])");
  // Gone for good, it leaves the lists for good.
  s.ok("delete_object", R"({"id":")" + std::string(trashed) + R"(","deletedBy":"p"})");
  s.ok("empty_trash", "{}");
  EXPECT_EQ(ok("list_favorites", R"({"workspaceId":"w-1"})"), left);
  // Checked in the table after the listing: while the object was in the trash its row had to stay,
  // now only two of the three remain.
  EXPECT_EQ(favorites("w-1").size(), 2u);
}

// o-d sits below o-a, and takes its place when o-a goes.
INSTANTIATE_TEST_SUITE_P(AloneOrAboveAChild, TrashedFavorites,
                         ::testing::Values(std::pair{"o-b", R"(["o-a","o-d"])"},
                                           std::pair{"o-a", R"(["o-b","o-d"])"}));

TEST_F(HomeCommands, AnotherWorkspacesRowsAreAnsweredAndKept) {
  // Nothing of the open workspace names them, which says nothing about w-2.
  for (auto id : {"x-1", "x-2"}) add("w-2", id);
  ok("record_recent_object", R"({"workspaceId":"w-2","objectId":"x-1"})");
  EXPECT_EQ(ok("list_favorites", R"({"workspaceId":"w-2"})"), R"(["x-1","x-2"])");
  EXPECT_EQ(ok("list_recent_objects", R"({"workspaceId":"w-2"})"), R"(["x-1"])");
  // The answers alone would not show a deletion made after reading them, so the tables are read
  // again.
  EXPECT_EQ(favorites("w-2"), (std::vector<std::string>{"x-1", "x-2"}));
  EXPECT_EQ(recent("w-2"), (std::vector<std::string>{"x-1"}));
}

// With no workspace open there is nothing to compare the ids with, so a listing must refuse rather
// than take every object for deleted.
TEST_F(HomeCommands, ListingWithoutAnOpenWorkspaceDeletesNothing) {
  add("w-1", "gone");
  ok("record_recent_object", R"({"workspaceId":"w-1","objectId":"gone"})");
  // Closes the workspace while app.db stays managed, which is the state the two listings are asked
  // in.
  s.session()->open.reset();
  for (auto command : {"list_favorites", "list_recent_objects"}) {
    auto answer = s.call(command, R"({"workspaceId":"w-1"})");
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, json::to_text(std::string(kNoWorkspaceOpen)));
  }
  // gone names no object, so a listing with the workspace open would have removed these rows.
  EXPECT_EQ(favorites("w-1"), std::vector<std::string>{"gone"});
  EXPECT_EQ(recent("w-1"), std::vector<std::string>{"gone"});
  // The single-step commands need no open workspace.
  add("w-1", "other");
  EXPECT_EQ(favorites("w-1").size(), 2u);
}

TEST_F(HomeCommands, RecentObjectsKeepTheFiftyNewest) {
  // Records r0 to r50, one more than is kept, so exactly r0 must fall out. Several calls may share
  // a millisecond, yet the last one must still come first.
  for (int i = 0; i < 51; ++i)
    ok("record_recent_object", R"({"workspaceId":"w-9","objectId":"r)" + std::to_string(i) + R"("})");
  auto ids = recent("w-9");
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.front(), "r50");
  EXPECT_EQ(std::ranges::count(ids, "r0"), 0);
  // Opening r10 again moves its row to the front instead of adding a second one, so the count
  // stays at 50.
  ok("record_recent_object", R"({"workspaceId":"w-9","objectId":"r10"})");
  ids = recent("w-9");
  EXPECT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.front(), "r10");
  auto at =
      db::read_one_row(app_db->conn, "SELECT MAX(opened_at) FROM recent_objects", {}, db::column_integer);
  ASSERT_TRUE(at);
  // A present-day time in seconds has ten digits and would fail this bound; in milliseconds it has
  // thirteen.
  EXPECT_GT(*at, 1'600'000'000'000);  // milliseconds
}

// The layout is an opaque string: text that is not valid JSON comes back unchanged, quoted as a
// JSON string. A workspace with none saved answers null.
TEST_F(HomeCommands, HomeLayoutIsStoredAsGiven) {
  EXPECT_EQ(ok("get_home_layout", R"({"workspaceId":"w-1"})"), "null");
  ok("save_home_layout", R"({"workspaceId":"w-1","layout":"pas du JSON {"})");
  EXPECT_EQ(ok("get_home_layout", R"({"workspaceId":"w-1"})"), R"("pas du JSON {")");
  ok("save_home_layout", R"({"workspaceId":"w-1","layout":null})");
  EXPECT_EQ(ok("get_home_layout", R"({"workspaceId":"w-1"})"), "null");
  // Stores a value first, so that the next call, which leaves layout out, has something to clear:
  // an absent layout acts like null.
  ok("save_home_layout", R"({"workspaceId":"w-1","layout":"[]"})");
  ok("save_home_layout", R"({"workspaceId":"w-1"})");
  EXPECT_EQ(ok("get_home_layout", R"({"workspaceId":"w-1"})"), "null");
}

}  // namespace
}  // namespace ombrel::app
