#include "core/db/insert_batch.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>

#include "core/testing/temp_dir.hpp"

namespace ombrel::db {
namespace {

using testing::TempDir;

// Spelled out: GCC 12 warns wrongly on literal + string under -O3.
std::string numbered(std::string prefix, int n) { return prefix.append(std::to_string(n)); }

class InsertBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir_ / "b.db");
    ASSERT_TRUE(c) << c.error().display();
    conn_.emplace(std::move(*c));
    ASSERT_TRUE(conn_->execute_batch(
        "CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER NOT NULL CHECK (n >= 0), note TEXT, data BLOB);"));
  }
  Connection& conn() { return *conn_; }
  std::string rows() {
    std::string out;
    auto s = for_each_row(conn(), "SELECT id, n, note FROM t ORDER BY rowid", {}, [&](const Row& row) -> Status {
      out.append(*row.text(0)).append("=").append(std::to_string(*row.integer(1)));
      out.append(*row.optional_text(2) ? "+ " : " ");
      return {};
    });
    EXPECT_TRUE(s);
    return out;
  }

  TempDir dir_;
  std::optional<Connection> conn_;
};

// Across statements, in order, with the values copied when added and a
// conflict clause applying to each row, a repeat in one statement included.
TEST_F(InsertBatchTest, RowsLandInOrderAcrossStatementsAndUpsertOneByOne) {
  InsertBatch batch(conn(), "INSERT INTO t (id, n, note, data) VALUES ", "(?, ?, ?, ?)",
                    " ON CONFLICT(id) DO UPDATE SET n = n + excluded.n");
  std::string expected;
  for (int i = 0; i < 450; ++i) {
    const std::string id = numbered("r", 1000 + i);
    const Bytes data{1, 2};
    ASSERT_TRUE(batch.add({id, i, i % 2 ? Param(std::string_view("x")) : Param(nullptr), data}));
    expected.append(id).append("=").append(std::to_string(i == 3 ? 3 + 10 : i == 440 ? 440 + 20 : i));
    expected.append(i % 2 ? "+ " : " ");
  }
  ASSERT_TRUE(batch.add({std::string("r1003"), 10, nullptr, nullptr}));  // in the last statement
  ASSERT_TRUE(batch.add({std::string("r1440"), 20, nullptr, nullptr}));  // beside its first row
  ASSERT_TRUE(batch.flush());
  ASSERT_TRUE(batch.flush());  // nothing held
  EXPECT_EQ(rows(), expected);
  EXPECT_EQ(*read_one_row(conn(), "SELECT COUNT(*) FROM t WHERE data = x'0102'", {}, column_integer), 450);
}

// A refused row undoes its statement and leaves the batch empty; the
// statements before it stay.
TEST_F(InsertBatchTest, ARefusedRowUndoesItsStatementAlone) {
  InsertBatch batch(conn(), "INSERT INTO t (id, n) VALUES ", "(?, ?)");
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(batch.add({numbered("a", i), i}));  // a full statement
  ASSERT_TRUE(batch.add({"b", 1}));
  ASSERT_TRUE(batch.add({"c", -1}));
  auto refused = batch.flush();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("CHECK constraint failed"), std::string::npos)
      << refused.error().display();
  EXPECT_EQ(*read_one_row(conn(), "SELECT COUNT(*) FROM t", {}, column_integer), 100);
  ASSERT_TRUE(batch.flush());
  EXPECT_EQ(*read_one_row(conn(), "SELECT COUNT(*) FROM t", {}, column_integer), 100);

  auto wrong = batch.add({"d"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().display(),
            "erreur SQLite : Wrong number of parameters passed to query. Got 1, needed 2");
}

// The connection keeps each statement text it prepares, up to a bound and
// for good: flushes of every count of rows (a pull writes what changed, a
// few rows one time, more the next) must not each leave a text of their own.
TEST_F(InsertBatchTest, FlushesOfAnyCountUseAFewStatementTexts) {
  constexpr std::string_view kHead = "INSERT INTO t (id, n) VALUES ";
  InsertBatch batch(conn(), kHead, "(?, ?)");
  int next = 0;
  ASSERT_TRUE(run(conn(), "BEGIN"));
  for (int count = 1; count < 100; ++count) {
    for (int i = 0; i < count; ++i, ++next) ASSERT_TRUE(batch.add({numbered("r", 100000 + next), next}));
    ASSERT_TRUE(batch.flush());
  }
  ASSERT_TRUE(run(conn(), "COMMIT"));
  EXPECT_EQ(*read_one_row(conn(), "SELECT COUNT(*) FROM t", {}, column_integer), next);
  EXPECT_EQ(*read_one_row(conn(), "SELECT COUNT(*) FROM t WHERE n <> rowid - 1", {}, column_integer), 0);
  int texts = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn().handle(), nullptr); s; s = sqlite3_next_stmt(conn().handle(), s))
    if (std::string_view(sqlite3_sql(s)).starts_with(kHead)) ++texts;
  EXPECT_LE(texts, 8);
}

}  // namespace
}  // namespace ombrel::db
