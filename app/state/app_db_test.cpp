// The server's ids of the list follow the rows: written with them, left as
// they were when a write fails, read again from the table when asked.
#include "app/state/app_db.hpp"

#include <gtest/gtest.h>

#include "core/db/rows.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel::app {
namespace {

TEST(ListedWorkspaces, FollowTheRowsAndNotAFailedWrite) {
  ombrel::testing::TempDir dir;
  auto conn = open_app_db(dir.path());
  ASSERT_TRUE(conn) << conn.error().display();
  auto secrets = SecretStore::from_key_file(dir.path() / "key");
  ASSERT_TRUE(secrets) << secrets.error().display();
  AppDb app_db(std::move(*conn));
  const ListedWorkspaces& listed = *app_db.listed;

  ASSERT_TRUE(insert_listed_workspace(app_db, *secrets, {"w1", "Un", "/w1.db", {}, {}, {}, 0}));
  ASSERT_TRUE(insert_listed_workspace(app_db, *secrets, {"w2", "Deux", "/w2.db", {}, {}, {}, 0}));
  EXPECT_TRUE(listed.contains("w1"));
  EXPECT_TRUE(listed.contains("w2"));
  ASSERT_TRUE(delete_listed_workspace(app_db, "w1"));
  EXPECT_FALSE(listed.contains("w1"));

  // A removal that fails halfway keeps its row, so its id stays served.
  ASSERT_TRUE(db::run(app_db.conn, "ALTER TABLE home_layout RENAME TO home_layout_away"));
  EXPECT_FALSE(delete_listed_workspace(app_db, "w2"));
  EXPECT_TRUE(listed.contains("w2"));
  ASSERT_TRUE(db::run(app_db.conn, "ALTER TABLE home_layout_away RENAME TO home_layout"));
  // An insert the table refuses lists nothing.
  ASSERT_TRUE(db::run(app_db.conn,
                      "CREATE TRIGGER refuse BEFORE INSERT ON workspaces BEGIN SELECT RAISE(ABORT, 'non'); END"));
  EXPECT_FALSE(insert_listed_workspace(app_db, *secrets, {"w3", "Trois", "/w3.db", {}, {}, {}, 0}));
  EXPECT_FALSE(listed.contains("w3"));

  // Read again: what the table holds, whoever wrote it.
  ASSERT_TRUE(db::run(app_db.conn, "DROP TRIGGER refuse"));
  ASSERT_TRUE(insert_workspace(app_db.conn, *secrets, {"w4", "Quatre", "/w4.db", {}, {}, {}, 0}));
  EXPECT_FALSE(listed.contains("w4"));
  ASSERT_TRUE(read_listed_workspaces(app_db));
  EXPECT_TRUE(listed.contains("w2"));
  EXPECT_TRUE(listed.contains("w4"));
  EXPECT_FALSE(listed.contains("w1"));
}

}  // namespace
}  // namespace ombrel::app
