// The id-list parameter past the limit of bound parameters.
#include "core/db/id_list.hpp"

#include <gtest/gtest.h>

#include "core/db/rows.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using IdList = testing::MigratedWorkspace;

// The 40,001 ids are more than SQLite's 32,766 parameters, yet they bind as one.
TEST_F(IdList, IdListPassesTheParameterLimit) {
  std::vector<std::string> ids;
  for (int i = 0; i < 40000; ++i) ids.push_back("id-" + std::to_string(i));
  // Has the two characters JSON must escape, so a match shows that json_each gives back the exact
  // id.
  ids.push_back("quote\" and \\ backslash");
  ASSERT_TRUE(
      conn().execute_batch("INSERT INTO tags (id, name, color) VALUES ('id-39999', 'a', '#000'), ('quote\" "
                           "and \\ backslash', 'b', '#000'),"
                           " ('other', 'c', '#000');"));
  const std::string list = db::id_list_param(ids);
  auto found = db::read_all_rows(
      conn(), "SELECT id FROM tags WHERE id IN (SELECT value FROM json_each(?1)) ORDER BY id", {list},
      db::column_text);
  ASSERT_TRUE(found) << found.error().display();
  // The tag 'other' is in the table but not in the list, so it stays out.
  EXPECT_EQ(*found, (std::vector<std::string>{"id-39999", "quote\" and \\ backslash"}));
  EXPECT_EQ(db::id_list_param({}), "[]");
}

}  // namespace
}  // namespace ombrel
