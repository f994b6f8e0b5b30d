// The names allowed in statement text.
#include "core/db/sql_names.hpp"

#include <gtest/gtest.h>

#include "core/db/rows.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using SqlNames = testing::MigratedWorkspace;

TEST_F(SqlNames, OnlyListedTableNamesGoIntoStatements) {
  ASSERT_TRUE(conn().execute_batch("INSERT INTO tags (id, name, color) VALUES ('t', 'a', '#000');"));
  auto ids = db::list_ids_of_table(conn(), "tags");
  ASSERT_TRUE(ids) << ids.error().display();
  EXPECT_EQ(*ids, std::vector<std::string>{"t"});
  // Near misses count as much as injected text: a different case, a trailing space, an empty name
  // and a table missing from the list are all refused.
  for (const char* bad : {"tags; DROP TABLE objects", "TAGS", "schema_migrations", "", "tags "}) {
    auto refused = db::list_ids_of_table(conn(), bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind(), CoreError::Kind::Rule);
  }
  // The table named in the injected text still exists.
  EXPECT_TRUE(*db::read_one_row(conn(), "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name = 'objects')",
                                {}, db::column_boolean));
}

TEST_F(SqlNames, EverySynchronizedTableHasATextId) {
  // A missing table or `id` column fails when the statement is prepared, so empty tables are
  // checked too; the text type is checked only on rows present.
  for (auto table : db::kSynchronizedIdTables) {
    auto ids = db::list_ids_of_table(conn(), table);
    EXPECT_TRUE(ids) << table << ": " << ids.error().display();
  }
}

}  // namespace
}  // namespace ombrel
