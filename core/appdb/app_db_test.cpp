/*
 * Runs the app.db operations, with the favorites, recent objects and home layout that share the
 * connection, against a real database file in a temporary folder. The fixture opens a new database
 * and secret store for each of its tests, so no rows pass from one to another. Tests write and
 * read back through the functions, and turn to plain SQL where the stored form matters. Some
 * failures are provoked inside the database, by a dropped table, a trigger or a value of the wrong
 * type.
 */
#include "core/appdb/app_db.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/appdb/favorites.hpp"
#include "core/appdb/home_layout.hpp"
#include "core/appdb/recent_objects.hpp"
#include "core/db/rows.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel {
namespace {

using testing::TempDir;

class AppDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // Neither data nor nested exists yet, so each test also relies on the missing parents being
    // created.
    auto c = open_app_db(dir_ / "data" / "nested");
    ASSERT_TRUE(c) << c.error().display();
    conn_.emplace(std::move(*c));
    auto s = SecretStore::from_key_file(dir_ / "key");
    ASSERT_TRUE(s) << s.error().display();
    secrets_.emplace(*s);
  }
  db::Connection& conn() { return *conn_; }
  // Reads the column as it is stored, without revealing it. A null becomes the text NULL, because
  // the rows are read as plain strings.
  std::vector<std::string> stored_tokens() {
    auto v = db::read_all_rows(conn(), "SELECT COALESCE(auth_token, 'NULL') FROM workspaces ORDER BY id", {},
                               db::column_text);
    return v.value_or(std::vector<std::string>{});
  }
  // Declared before the connection and so destroyed after it: the database file is closed before
  // its folder object goes away.
  TempDir dir_;
  std::optional<db::Connection> conn_;
  std::optional<SecretStore> secrets_;
};

TEST_F(AppDb, FirstStartCreatesTheFolderTablesAndEveryVersion) {
  EXPECT_TRUE(std::filesystem::exists(dir_ / "data" / "nested" / "app.db"));
  // The migration runner's own table is left out of this list; its contents are checked below.
  auto tables =
      db::read_all_rows(conn(),
                        "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'schema_migrations' "
                        "ORDER BY name",
                        {}, db::column_text);
  ASSERT_TRUE(tables);
  EXPECT_EQ(*tables, (std::vector<std::string>{"accepted_remote_workspaces", "favorites", "home_layout",
                                               "recent_objects", "user_profile", "workspaces"}));
  auto versions = db::read_all_rows(conn(), "SELECT version FROM schema_migrations ORDER BY version", {},
                                    db::column_integer);
  ASSERT_TRUE(versions);
  EXPECT_EQ(*versions, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  // A second opening applies nothing.
  auto again = open_app_db(dir_ / "data" / "nested");
  ASSERT_TRUE(again);
}

TEST_F(AppDb, FolderThatCannotBeCreatedIsAnIoError) {
  // A regular file stands where a parent folder is needed, so creating the directories fails
  // before any database is opened.
  std::ofstream(dir_ / "file") << "x";
  auto c = open_app_db(dir_ / "file" / "sub");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind(), CoreError::Kind::Io);
}

TEST(ProfileName, ComesFromUsernameThenUser) {
  using O = std::optional<std::string>;
  struct Case {
    O username;
    O user;
    const char* name;
  };
  // Only an absent username lets the user value through: three blanks beside pierre still give the
  // fallback. The no-break space and the ideographic space check that trimming covers Unicode
  // blanks, not just ASCII ones.
  const Case cases[] = {
      {"  Marie Curie \t", "ignored", "Marie Curie"},
      {std::nullopt, " pierre ", "pierre"},
      {"   ", "pierre", "Utilisateur"},
      {"\u00a0\u3000", std::nullopt, "Utilisateur"},
      {std::nullopt, std::nullopt, "Utilisateur"},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_name_from(c.username, c.user), c.name);
}

TEST(ProfileColor, IsChosenByTheIdsLastByte) {
  struct Case {
    const char* id;
    const char* color;
  };
  // The last byte modulo 8 is the index in the palette: 07 and FF both give 7, 00 and 08 both give
  // 0, and 0D, which is 13, gives 5.
  const Case cases[] = {
      {"00000000-0000-4000-8000-000000000007", "#c95ec9"},
      {"00000000-0000-4000-8000-0000000000ff", "#c95ec9"},
      {"00000000-0000-4000-8000-000000000000", "#e05555"},
      {"00000000-0000-4000-8000-000000000008", "#e05555"},
      {"00000000-0000-4000-8000-00000000000d", "#4a90d9"},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_color_for(c.id), c.color) << c.id;
}

TEST_F(AppDb, ProfileIsCreatedOnceThenReturnedUnchanged) {
  auto first = get_or_create_user_profile(conn());
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->id.size(), 36u);
  // In the 36-character form of a UUID this position holds the version digit, 4 for a random one.
  EXPECT_EQ(first->id[14], '4');
  EXPECT_EQ(first->color, profile_color_for(first->id));
  EXPECT_FALSE(first->email);
  auto second = get_or_create_user_profile(conn());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // The second call must have found the first row, not added another that the LIMIT 1 of the read
  // would hide.
  auto rows = db::read_one_row(conn(), "SELECT COUNT(*) FROM user_profile", {}, db::column_integer);
  EXPECT_EQ(*rows, 1);

  UserProfile changed = *first;
  changed.name = "Nouveau";
  changed.email = "n@example.org";
  // The colour is stored as given; the update does not hold it to the palette.
  changed.color = "not-a-colour";
  ASSERT_TRUE(update_user_profile(conn(), changed));
  EXPECT_EQ(*get_or_create_user_profile(conn()), changed);
  // An id that matches no row changes nothing, and says so.
  UserProfile stranger = changed;
  // Zero updated rows must be reported as an error, or a save under a wrong id would look like a
  // success.
  stranger.id = "someone-else";
  stranger.name = "X";
  auto refused = update_user_profile(conn(), stranger);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "profil introuvable");
  EXPECT_EQ(get_or_create_user_profile(conn())->name, "Nouveau");
}

TEST_F(AppDb, UpsertKeepsAddressTokenOpeningAndPosition) {
  WorkspaceEntry remote{"w1", "Équipe", "/x/w1.db", "https://srv", "secret-token", 5, 3};
  ASSERT_TRUE(insert_workspace(conn(), *secrets_, remote));
  ASSERT_TRUE(touch_workspace_opened(conn(), "w1"));
  // Opens the same id again with no address, token or opening time and with position 0. Name and
  // path must change, while the four other values must survive the update.
  WorkspaceEntry reopened{"w1", "Équipe renommée", "/y/w1.db", std::nullopt, std::nullopt, std::nullopt, 0};
  ASSERT_TRUE(insert_workspace(conn(), *secrets_, reopened));
  auto list = list_workspaces(conn(), *secrets_);
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->size(), 1u);
  const auto& w = list->front();
  EXPECT_EQ(w.name, "Équipe renommée");
  EXPECT_EQ(w.db_path, "/y/w1.db");
  EXPECT_EQ(w.server_url, "https://srv");
  EXPECT_EQ(w.auth_token, "secret-token");
  ASSERT_TRUE(w.last_opened);
  // The row was inserted with 5 as its opening time, so a value this large shows that the touch
  // wrote the clock's time and that the second insert did not overwrite it.
  EXPECT_GT(*w.last_opened, 1'600'000'000);
  EXPECT_EQ(w.position, 3);
}

// The program starts on the workspace opened last, the greatest stamp; stamps
// in whole seconds tied two openings in the same second, and the first
// listed then won over the one the user went to last.
TEST_F(AppDb, AWorkspaceOpenedInTheSameSecondAsAnotherIsStillTheLastOpened) {
  ASSERT_TRUE(insert_workspace(conn(), *secrets_, {"w1", "Mon espace", "/x/w1.db", std::nullopt, std::nullopt, std::nullopt, 0}));
  ASSERT_TRUE(insert_workspace(conn(), *secrets_, {"w2", "Partage", "/x/w2.db", std::nullopt, std::nullopt, std::nullopt, 1}));
  // The four openings normally fall within one second t, and the stamps then run t, t + 1, t + 2,
  // t + 3, each one past the other workspace's.
  for (const char* id : {"w1", "w2", "w1", "w2"}) {
    ASSERT_TRUE(touch_workspace_opened(conn(), id));
    auto list = list_workspaces(conn(), *secrets_);
    ASSERT_TRUE(list) << list.error().display();
    ASSERT_EQ(list->size(), 2u);
    // max_element returns the first of equal elements, so a tie would always name w1, which is
    // listed first, and the rounds that open w2 would fail. On the first round w2 has no stamp yet
    // and counts as 0.
    const auto& last = *std::ranges::max_element(*list, {}, [](const WorkspaceEntry& w) { return w.last_opened.value_or(0); });
    const auto& other = list->front().id == last.id ? list->back() : list->front();
    EXPECT_EQ(last.id, id);
    EXPECT_GT(last.last_opened.value_or(0), other.last_opened.value_or(0)) << "opened after " << other.id;
  }
}

TEST_F(AppDb, TokenIsStoredProtectedAndClearOnesStillRead) {
  ASSERT_TRUE(
      insert_workspace(conn(), *secrets_, {"w1", "A", "/a", "https://srv", "tok-1", std::nullopt, 0}));
  // Written with plain SQL to get past insert_workspace, which would have protected the token.
  ASSERT_TRUE(db::execute(conn(),
                          "INSERT INTO workspaces (id, name, db_path, server_url, auth_token) VALUES "
                          "('w2', 'B', '/b', 'https://srv', 'legacy-clear')"));
  const auto stored = stored_tokens();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(stored[0].starts_with(SecretStore::kMarker));
  // The marker alone would not prove protection; the token's text must not appear anywhere in the
  // stored value either.
  EXPECT_EQ(stored[0].find("tok-1"), std::string::npos);
  EXPECT_EQ(stored[1], "legacy-clear");
  auto list = list_workspaces(conn(), *secrets_);
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0].auth_token, "tok-1");
  EXPECT_EQ((*list)[1].auth_token, "legacy-clear");
}

TEST_F(AppDb, TokenThatNoLongerOpensIsReadAsAbsentAndKept) {
  ASSERT_TRUE(
      insert_workspace(conn(), *secrets_, {"w1", "A", "/a", "https://srv", "tok-1", std::nullopt, 0}));
  // A store with another key cannot reveal what the fixture's store protected. The listing must
  // still succeed, with the token absent in the entry and the protected value left in the table.
  auto other = SecretStore::from_key_file(dir_ / "other-key");
  ASSERT_TRUE(other);
  auto list = list_workspaces(conn(), *other);
  ASSERT_TRUE(list);
  EXPECT_FALSE((*list)[0].auth_token);
  EXPECT_TRUE(stored_tokens()[0].starts_with(SecretStore::kMarker));
}

TEST_F(AppDb, ListingOrdersByPositionThenNameByteWise) {
  // A list without rows is a success and empty, not an error.
  EXPECT_TRUE(list_workspaces(conn(), *secrets_)->empty());
  ASSERT_TRUE(insert_workspace(conn(), *secrets_, {"a", "zeta", "/a", {}, {}, {}, 0}));
  ASSERT_TRUE(insert_workspace(conn(), *secrets_, {"b", "alpha", "/b", {}, {}, {}, 1}));
  ASSERT_TRUE(insert_workspace(conn(), *secrets_, {"c", "Zulu", "/c", {}, {}, {}, 0}));
  auto list = list_workspaces(conn(), *secrets_);
  ASSERT_TRUE(list);
  std::vector<std::string> ids;
  for (const auto& w : *list) ids.push_back(w.id);
  // Position comes first, so alpha at position 1 is last in spite of its name. Within position 0
  // the names compare by bytes: the capital Z is 5A and the small z is 7A, so Zulu comes before
  // zeta.
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(AppDb, ReadingAWrongStorageClassFailsTheWholeListing) {
  // SQLite keeps the x as text in the position column. Unlike a token that cannot be revealed,
  // this is not passed over: one bad row fails the list, and the message counts columns from 0, so
  // position, the seventh selected, is index 6.
  ASSERT_TRUE(db::execute(
      conn(), "INSERT INTO workspaces (id, name, db_path, position) VALUES ('w', 'n', '/p', 'x')"));
  auto list = list_workspaces(conn(), *secrets_);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().display(), "erreur SQLite : Invalid column type Text at index: 6, name: position");
}

TEST_F(AppDb, DeletingAWorkspaceRemovesItsListsOnly) {
  // Both workspaces hold the same object id, so a deletion that matched on the object instead of
  // the workspace would also empty the lists of w2.
  for (const char* w : {"w1", "w2"}) {
    ASSERT_TRUE(insert_workspace(conn(), *secrets_, {w, w, "/p", {}, {}, {}, 0}));
    ASSERT_TRUE(add_favorite_row(conn(), w, "o"));
    ASSERT_TRUE(insert_recent_object_row(conn(), w, "o", 1));
    ASSERT_TRUE(save_home_layout_row(conn(), w, "{}"));
  }
  ASSERT_TRUE(delete_workspace(conn(), "w1"));
  // Deleting an unknown workspace succeeds without effect, while renaming one is an error.
  ASSERT_TRUE(delete_workspace(conn(), "nobody"));
  auto unknown = rename_workspace(conn(), "nobody", "x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "workspace introuvable");
  EXPECT_EQ(list_workspaces(conn(), *secrets_)->size(), 1u);
  EXPECT_EQ(*list_workspace_ids(conn()), std::vector<std::string>{"w2"});
  EXPECT_TRUE(list_favorite_ids(conn(), "w1")->empty());
  EXPECT_TRUE(list_recent_object_ids(conn(), "w1")->empty());
  // The star unwraps the Result; what is tested is the optional inside, empty when the workspace
  // has no layout.
  EXPECT_FALSE(*read_home_layout_row(conn(), "w1"));
  EXPECT_EQ(*list_favorite_ids(conn(), "w2"), std::vector<std::string>{"o"});
  EXPECT_EQ(*list_recent_object_ids(conn(), "w2"), std::vector<std::string>{"o"});
  EXPECT_EQ(*read_home_layout_row(conn(), "w2"), "{}");
}

// A removal that fails halfway leaves the workspace as it was, listed with
// its lists, not listed no more with its favorites left behind.
TEST_F(AppDb, ARemovalThatFailsHalfwayChangesNothing) {
  ASSERT_TRUE(insert_workspace(conn(), *secrets_, {"w1", "w1", "/p", {}, {}, {}, 0}));
  ASSERT_TRUE(add_favorite_row(conn(), "w1", "o"));
  // The layout is the last table delete_workspace clears, so the workspace row, the favorites and
  // the recent objects are already deleted inside the transaction when the missing table stops it.
  ASSERT_TRUE(db::run(conn(), "DROP TABLE home_layout"));
  EXPECT_FALSE(delete_workspace(conn(), "w1"));
  EXPECT_EQ(list_workspaces(conn(), *secrets_)->size(), 1u);
  EXPECT_EQ(*list_favorite_ids(conn(), "w1"), std::vector<std::string>{"o"});
}

TEST_F(AppDb, FavoritesKeepTheirPositions) {
  ASSERT_TRUE(add_favorite_row(conn(), "w", "a"));
  ASSERT_TRUE(add_favorite_row(conn(), "w", "b"));
  ASSERT_TRUE(remove_favorite_row(conn(), "w", "a"));
  ASSERT_TRUE(add_favorite_row(conn(), "w", "c"));
  ASSERT_TRUE(add_favorite_row(conn(), "w", "b"));  // already there: unchanged
  auto positions = db::read_all_rows(
      conn(), "SELECT object_id || ':' || position FROM favorites ORDER BY object_id", {}, db::column_text);
  // A new favorite goes one past the greatest position, not to the number of rows: with a removed,
  // b alone remains at 1, and counting rows would have put c at 1 as well.
  EXPECT_EQ(*positions, (std::vector<std::string>{"b:1", "c:2"}));
  EXPECT_TRUE(list_favorite_ids(conn(), "other")->empty());
}

TEST_F(AppDb, ReorderingGivesListedIdsTheirIndex) {
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(add_favorite_row(conn(), "w", id));
  // c takes index 0 and a index 1. The unknown id is passed over without adding a row, and b,
  // which is not named, comes after them.
  ASSERT_TRUE(reorder_favorite_rows(conn(), "w", {"c", "a", "not-a-favorite"}));
  EXPECT_EQ(*list_favorite_ids(conn(), "w"), (std::vector<std::string>{"c", "a", "b"}));
  // An id given twice ends with the index of its last occurrence.
  ASSERT_TRUE(reorder_favorite_rows(conn(), "w", {"b", "c", "b"}));
  // b is first given 0 and then 2, which puts it behind c at 1.
  EXPECT_EQ(*list_favorite_ids(conn(), "w"), (std::vector<std::string>{"a", "c", "b"}));
  // Autocommit is back on, so the reordering has left no transaction open on the shared
  // connection.
  EXPECT_TRUE(conn().autocommit());
}

TEST_F(AppDb, ReorderingIsAppliedWholeOrNotAtAll) {
  for (const char* id : {"a", "b"}) ASSERT_TRUE(add_favorite_row(conn(), "w", id));
  // The trigger refuses any update of b's row. ABORT undoes only the failing statement and leaves
  // the transaction open, so the reordering has to roll back by itself.
  ASSERT_TRUE(
      conn().execute_batch("CREATE TRIGGER refuse AFTER UPDATE ON favorites WHEN NEW.object_id = 'b' "
                           "BEGIN SELECT RAISE(ABORT, 'refusé'); END;"));
  // The refused row is tried both as the first and as the last id of the list; afterwards both
  // positions must be those from before.
  auto r = reorder_favorite_rows(conn(), "w", {"b", "a"});
  ASSERT_FALSE(r);
  r = reorder_favorite_rows(conn(), "w", {"a", "b"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "erreur SQLite : refusé");
  auto positions = db::read_all_rows(
      conn(), "SELECT object_id || ':' || position FROM favorites ORDER BY object_id", {}, db::column_text);
  EXPECT_EQ(*positions, (std::vector<std::string>{"a:0", "b:1"}));
  EXPECT_TRUE(conn().autocommit());
}

TEST_F(AppDb, RecentObjectsAreCappedPerWorkspace) {
  // One more than the 50 kept: o0, with the oldest time 1000, has to go, which leaves o50 to o1,
  // newest first.
  for (int i = 0; i < 51; ++i) {
    ASSERT_TRUE(insert_recent_object_row(conn(), "w", "o" + std::to_string(i), 1000 + i));
  }
  // The row of another workspace is older than all of these and must neither count toward their
  // limit nor be removed by it.
  ASSERT_TRUE(insert_recent_object_row(conn(), "other", "x", 1));
  auto ids = list_recent_object_ids(conn(), "w");
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 50u);
  EXPECT_EQ(ids->front(), "o50");
  EXPECT_EQ(ids->back(), "o1");
  // Opening a listed object again refreshes it without changing the count.
  ASSERT_TRUE(insert_recent_object_row(conn(), "w", "o1", 5000));
  ids = list_recent_object_ids(conn(), "w");
  EXPECT_EQ(ids->size(), 50u);
  // o1 was the oldest of the list; its new time 5000 moves it to the front, and no second row is
  // added for it.
  EXPECT_EQ(ids->front(), "o1");
  EXPECT_EQ(*list_recent_object_ids(conn(), "other"), std::vector<std::string>{"x"});
  ASSERT_TRUE(delete_recent_object_row(conn(), "w", "o1"));
  EXPECT_EQ(list_recent_object_ids(conn(), "w")->size(), 49u);
}

TEST_F(AppDb, EqualOpeningTimesListTheLaterWrittenFirst) {
  ASSERT_TRUE(insert_recent_object_row(conn(), "w", "first", 7));
  // With equal times something else has to settle the order, and the row written last counts as
  // the most recent.
  ASSERT_TRUE(insert_recent_object_row(conn(), "w", "second", 7));
  EXPECT_EQ(*list_recent_object_ids(conn(), "w"), (std::vector<std::string>{"second", "first"}));
}

TEST_F(AppDb, RecordingInsideACallersTransactionJoinsIt) {
  auto tx = db::Transaction::begin(conn());
  ASSERT_TRUE(tx);
  ASSERT_TRUE(insert_recent_object_row(conn(), "w", "o", 1));
  // Autocommit still off means the insert did not commit the caller's transaction. The rollback
  // can therefore take the row away again.
  EXPECT_FALSE(conn().autocommit());
  ASSERT_TRUE(tx->rollback());
  EXPECT_TRUE(list_recent_object_ids(conn(), "w")->empty());
}

TEST_F(AppDb, HomeLayoutIsStoredUnchanged) {
  EXPECT_FALSE(*read_home_layout_row(conn(), "w"));
  ASSERT_TRUE(save_home_layout_row(conn(), "w", "{\"a\":1}"));
  // The layout is opaque text to this layer: it is not parsed, and a second save replaces the
  // first.
  ASSERT_TRUE(save_home_layout_row(conn(), "w", "not json at all"));
  EXPECT_EQ(*read_home_layout_row(conn(), "w"), "not json at all");
  ASSERT_TRUE(delete_home_layout_row(conn(), "w"));
  EXPECT_FALSE(*read_home_layout_row(conn(), "w"));
}

}  // namespace
}  // namespace ombrel
