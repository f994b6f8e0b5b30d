#include "core/db/write_ahead_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "core/db/rows.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel::db {
namespace {

// The log's frames and those copied into the file, as SQLite's own passive
// copy tells them.
std::tuple<std::int64_t, std::int64_t> log_frames(Connection& conn) {
  auto row = read_one_row(conn, "PRAGMA wal_checkpoint(PASSIVE)", {}, [](const Row& r) -> Result<std::tuple<std::int64_t, std::int64_t>> {
    auto log = r.integer(1);
    if (!log) return fail(log.error());
    auto copied = r.integer(2);
    if (!copied) return fail(copied.error());
    return std::tuple{*log, *copied};
  });
  EXPECT_TRUE(row) << row.error().display();
  return row ? *row : std::tuple<std::int64_t, std::int64_t>{-1, -1};
}

// The pages a commit wrote are counted once; the copy takes what the log
// holds into the file without waiting for a reader of an older state.
TEST(WriteAheadLog, PagesWrittenAreCountedOnceAndTheLogIsCopiedWhenAsked) {
  ombrel::testing::TempDir dir;
  auto conn = Connection::open(dir / "w.db");
  ASSERT_TRUE(conn) << conn.error().display();
  ASSERT_TRUE(conn->execute_batch("PRAGMA wal_autocheckpoint = 0; CREATE TABLE t (v TEXT)"));
  (void)take_pages_written(*conn);
  ASSERT_TRUE(conn->execute_batch(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO t SELECT printf('%0100d', i) FROM n"));
  EXPECT_GT(take_pages_written(*conn), 20);
  EXPECT_EQ(take_pages_written(*conn), 0);

  auto reader = Connection::open_read_only(dir / "w.db");
  ASSERT_TRUE(reader) << reader.error().display();
  ASSERT_TRUE(reader->execute_batch("BEGIN; SELECT COUNT(*) FROM t;"));
  ASSERT_TRUE(conn->execute_batch("INSERT INTO t VALUES ('après')"));
  EXPECT_TRUE(checkpoint_log(*conn));
  const auto [log, copied] = log_frames(*conn);
  EXPECT_GT(log, 0);
  EXPECT_LT(copied, log);  // the reader's state is kept
  ASSERT_TRUE(reader->execute_batch("COMMIT"));
  EXPECT_TRUE(checkpoint_log(*conn));
  const auto [log_after, copied_after] = log_frames(*conn);
  EXPECT_EQ(copied_after, log_after);
}

// A large change grows the log; once copied, the next commits cut it back
// to about one automatic copy instead of keeping it until the last close.
TEST(WriteAheadLog, TheLogOfALargeChangeIsCutBackOnceCopied) {
  ombrel::testing::TempDir dir;
  auto conn = Connection::open(dir / "w.db");
  ASSERT_TRUE(conn) << conn.error().display();
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v TEXT)"));
  ASSERT_TRUE(conn->execute_batch(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
      "INSERT INTO t SELECT printf('%01000d', i) FROM n"));
  const auto log = dir / "w.db-wal";
  EXPECT_GT(std::filesystem::file_size(log), 10u << 20);
  EXPECT_TRUE(checkpoint_log(*conn));
  ASSERT_TRUE(conn->execute_batch("INSERT INTO t VALUES ('après')"));
  EXPECT_LE(std::filesystem::file_size(log), 4u << 20);
  EXPECT_EQ(read_one_row(*conn, "SELECT COUNT(*) FROM t", {}, column_integer).value_or(-1), 12001);
}

}  // namespace
}  // namespace ombrel::db
