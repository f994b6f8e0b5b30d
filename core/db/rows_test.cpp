/*
 * Checks the row reads against a temporary SQLite file whose table `v` holds one value of each
 * storage class. The fixture builds that table before each test; the tests then go through
 * `read_one_row` or `read_all_rows` with a reader, so binding, stepping and conversion are
 * exercised together. Failures are mostly compared by their display text, which ties these tests
 * to the exact wording, column index and column name of the errors.
 */
#include "core/db/rows.hpp"

#include <gtest/gtest.h>

#include "core/db/columns.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel::db {
namespace {

using testing::TempDir;

class Rows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir_ / "r.db");
    ASSERT_TRUE(c) << c.error().display();
    conn_.emplace(std::move(*c));
    // Column x has no declared type, so SQLite applies no conversion on insert: 1.0 stays a REAL.
    // With an INTEGER column it would be stored as 1 and the "real" cases would no longer meet a
    // REAL.
    ASSERT_TRUE(
        conn_->execute_batch("CREATE TABLE v (name TEXT, x);"
                             "INSERT INTO v VALUES ('null', NULL), ('integer', 2), ('real', 1.0), ('text', "
                             "'abc'), ('blob', x'0102');"));
  }

  // The outcome of reading column x of one row as `kind`: the value's
  // rendering, or the error's display text.
  std::string read(std::string_view stored, std::string_view kind) {
    // Selecting `name` first puts x at index 1, the position that the expected error texts carry.
    const std::string sql = "SELECT name, x FROM v WHERE name = ?1";
    // The return type is spelled out because the branches return both strings and `fail(...)`,
    // from which none could be deduced.
    auto render = [&](const Row& row) -> Result<std::string> {
      if (kind == "text") {
        auto t = row.text(1);
        if (!t) return fail(t.error());
        return "text:" + *t;
      }
      if (kind == "optional text") {
        auto t = row.optional_text(1);
        if (!t) return fail(t.error());
        // `*t` is the optional inside the Result and `**t` its text; NULL is a successful read
        // rendered as "absent".
        return *t ? "text:" + **t : std::string("absent");
      }
      if (kind == "integer") {
        auto i = row.integer(1);
        if (!i) return fail(i.error());
        return "int:" + std::to_string(*i);
      }
      if (kind == "optional integer") {
        auto i = row.optional_integer(1);
        if (!i) return fail(i.error());
        return *i ? "int:" + std::to_string(**i) : std::string("absent");
      }
      if (kind == "boolean") {
        auto b = row.boolean(1);
        if (!b) return fail(b.error());
        return *b ? "true" : "false";
      }
      // Any kind not matched above lands here, a misspelt one included. Only the size is rendered:
      // x'0102' gives "bytes:2".
      auto bytes = row.bytes(1);
      if (!bytes) return fail(bytes.error());
      return "bytes:" + std::to_string(bytes->size());
    };
    auto r = read_one_row(*conn_, sql, {stored}, render);
    return r ? *r : r.error().display();
  }

  // Declared before `conn_`, so that the connection is destroyed first, while the directory object
  // still exists.
  TempDir dir_;
  std::optional<Connection> conn_;
};

TEST_F(Rows, ConvertsOnlyTheMatchingStorageClass) {
  struct Case {
    const char* stored;
    const char* kind;
    const char* outcome;
  };
  // A REAL is refused as an integer even when it is whole (1.0), and the optional kinds admit NULL
  // but no other foreign class. The stored integer 2 reads as true.
  const Case cases[] = {
      {"text", "text", "text:abc"},
      {"null", "text", "erreur SQLite : Invalid column type Null at index: 1, name: x"},
      {"integer", "text", "erreur SQLite : Invalid column type Integer at index: 1, name: x"},
      {"blob", "text", "erreur SQLite : Invalid column type Blob at index: 1, name: x"},
      {"null", "optional text", "absent"},
      {"text", "optional text", "text:abc"},
      {"real", "optional text", "erreur SQLite : Invalid column type Real at index: 1, name: x"},
      {"integer", "integer", "int:2"},
      {"real", "integer", "erreur SQLite : Invalid column type Real at index: 1, name: x"},
      {"text", "integer", "erreur SQLite : Invalid column type Text at index: 1, name: x"},
      {"null", "integer", "erreur SQLite : Invalid column type Null at index: 1, name: x"},
      {"null", "optional integer", "absent"},
      {"integer", "optional integer", "int:2"},
      {"integer", "boolean", "true"},
      {"real", "boolean", "erreur SQLite : Invalid column type Real at index: 1, name: x"},
      {"null", "boolean", "erreur SQLite : Invalid column type Null at index: 1, name: x"},
      {"blob", "bytes", "bytes:2"},
      {"text", "bytes", "erreur SQLite : Invalid column type Text at index: 1, name: x"},
  };
  for (const auto& c : cases) {
    // EXPECT lets the remaining cases run after a mismatch, so the message has to say which pair
    // failed.
    EXPECT_EQ(read(c.stored, c.kind), c.outcome) << c.stored << " as " << c.kind;
  }
}

TEST_F(Rows, ComputedColumnIsNamedByItsExpression) {
  // Without an alias, SQLite names the column by the expression's text, which then appears in the
  // error.
  auto r = read_one_row(*conn_, "SELECT COALESCE(x, NULL) FROM v WHERE name = 'null'", {}, column_text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "erreur SQLite : Invalid column type Null at index: 0, name: COALESCE(x, NULL)");
}

TEST_F(Rows, ColumnPastTheEnd) {
  // The row has one column, so 4 is out of range; the error has no name or type to give, only the
  // index.
  auto r = read_one_row(*conn_, "SELECT name FROM v LIMIT 1", {}, [](const Row& row) { return row.text(4); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "erreur SQLite : Invalid column index: 4");
}

TEST_F(Rows, NoRowAndItsAbsentPolicy) {
  auto r = read_one_row(*conn_, "SELECT name FROM v WHERE name = ?1", {"nothing"}, column_text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "erreur SQLite : Query returned no rows");
  auto absent = absent_when_no_row(
      read_one_row(*conn_, "SELECT name FROM v WHERE name = ?1", {"nothing"}, column_text));
  // Two levels: the Result succeeded, and the optional inside it is empty.
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  // Any other failure stays a failure.
  auto other =
      absent_when_no_row(read_one_row(*conn_, "SELECT x FROM v WHERE name = 'null'", {}, column_text));
  EXPECT_FALSE(other);
}

TEST_F(Rows, ParameterCountMustMatch) {
  auto too_many = read_one_row(*conn_, "SELECT 1", {1}, column_integer);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().display(),
            "erreur SQLite : Wrong number of parameters passed to query. Got 1, needed 0");
  // The highest numbered parameter sets the need, here 2. The mismatch is returned before the
  // first step, so the reader never runs.
  auto too_few = read_all_rows(*conn_, "SELECT ?1, ?2", {1}, column_integer);
  ASSERT_FALSE(too_few);
  EXPECT_EQ(too_few.error().display(),
            "erreur SQLite : Wrong number of parameters passed to query. Got 1, needed 2");
}

TEST_F(Rows, ListReadFailsWholeOnOneBadRow) {
  // Descending rowid visits the blob first, as it was inserted last. Ascending order would accept
  // the NULL as absent, then fail on the integer and name another type.
  auto r = read_all_rows(*conn_, "SELECT x FROM v ORDER BY rowid DESC", {}, column_optional_text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "erreur SQLite : Invalid column type Blob at index: 0, name: x");
}

TEST_F(Rows, BindsEveryKindOfParameter) {
  const Bytes blob = {1, 2, 3};
  const std::optional<std::string> none;
  const std::optional<std::int64_t> seven = 7;
  // `typeof` reports the storage class each parameter was bound with. The empty optional must give
  // "null" and the filled one "integer".
  auto r = read_one_row(*conn_, "SELECT typeof(?1) || typeof(?2) || typeof(?3) || typeof(?4) || typeof(?5)",
                        {"t", std::int64_t{1}, blob, none, seven}, column_text);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "textintegerblobnullinteger");
}

TEST_F(Rows, NoBytesBindAsAnEmptyBlobThroughNonnullBlobAndAsNullOtherwise) {
  const Bytes none;
  const Bytes two = {1, 2};
  // ?1 is tested by `typeof` alone: the length of NULL is NULL, and concatenating it would turn
  // the whole result into NULL. The expected text splits as null, blob 0, blob 2.
  auto r = read_one_row(*conn_, "SELECT typeof(?1) || typeof(?2) || length(?2) || typeof(?3) || length(?3)",
                        {none, nonnull_blob(none), nonnull_blob(two)}, column_text);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "nullblob0blob2");
}

TEST_F(Rows, TextThatIsNotUtf8FailsTheRead) {
  // 0xC3 opens a two-byte UTF-8 sequence that never ends here; the cast relabels the byte as TEXT
  // without checking it.
  auto r = read_one_row(*conn_, "SELECT CAST(x'c3' AS TEXT)", {}, column_text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::Sqlite);
}

TEST_F(Rows, PairsAndTuplesReadColumnByColumn) {
  auto pair = read_one_row(*conn_, "SELECT name, x FROM v WHERE name = 'integer'", {},
                           row_reader<std::pair<std::string, std::optional<std::int64_t>>>);
  ASSERT_TRUE(pair) << pair.error().display();
  EXPECT_EQ(*pair, (std::pair<std::string, std::optional<std::int64_t>>{"integer", 2}));
  auto triple =
      read_all_rows(*conn_, "SELECT name, x, x IS NULL FROM v WHERE name IN ('null', 'text') ORDER BY name",
                    {}, columns<std::string, std::optional<std::string>, bool>);
  ASSERT_TRUE(triple) << triple.error().display();
  // Stops the test on a wrong size, before the indexing below could go past the end.
  ASSERT_EQ(triple->size(), 2u);
  EXPECT_EQ((*triple)[0], std::tuple("null", std::optional<std::string>(), true));
  EXPECT_EQ((*triple)[1], std::tuple("text", std::optional<std::string>("abc"), false));
  // The first column that does not fit fails the read, with its position.
  auto bad = read_one_row(*conn_, "SELECT name, x FROM v WHERE name = 'real'", {},
                          columns<std::string, std::int64_t>);
  // The name at index 0 fits; 1.0 at index 1 does not fit an integer, so no partial tuple is
  // returned.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "erreur SQLite : Invalid column type Real at index: 1, name: x");
}

}  // namespace
}  // namespace ombrel::db
