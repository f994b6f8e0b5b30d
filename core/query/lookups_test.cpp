// The single-row lookups, the id-list parameter and the names allowed in
// statement text.
#include <gtest/gtest.h>

#include "core/db/id_list.hpp"
#include "core/query/object_lookups.hpp"
#include "core/query/record_rows.hpp"
#include "core/db/sql_names.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using Lookups = testing::MigratedWorkspace;

// Checks that an unknown id is a successful read without a value, not an error: the first
// dereference opens the Result, and EXPECT_FALSE then looks at the optional inside.
TEST_F(Lookups, AnIdNoRowBearsGivesNoValue) {
  ASSERT_TRUE(
      conn().execute_batch("INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES "
                           "('o', 'task', 'T', 1, 2);"
                           "INSERT INTO property_definitions (id, owner_object_id, name, value_kind, "
                           "container_kind, position) VALUES "
                           "('d', 'o', 'N', 'text', 'single', 0);"));
  EXPECT_EQ(*object_type_id_of(conn(), "o"), "task");
  EXPECT_FALSE(*object_type_id_of(conn(), "nobody"));
  auto object = find_object(conn(), "o");
  // Both layers are tested before the fields are used: the read succeeded and a row was found.
  ASSERT_TRUE(object && *object);
  EXPECT_EQ((*object)->updated_at, 2);
  EXPECT_FALSE(*find_object(conn(), "nobody"));
  auto def = find_property_definition(conn(), "d");
  ASSERT_TRUE(def && *def);
  // The definition belongs to an object and not to a type, so this checks the owner column.
  EXPECT_EQ((*def)->owner_object_id, "o");
  EXPECT_FALSE(*find_property_definition(conn(), "nobody"));
}

TEST_F(Lookups, TypeGuardsReadTheDatabase) {
  ASSERT_TRUE(
      conn().execute_batch("INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES "
                           "('task1', 'task', 'T', 1, 2), ('page1', 'page', 'P', 1, 2);"));
  // The lookup is built from the connection, so the guards below get the type of each object from
  // the rows just inserted.
  const ObjectModelLookup lookup = object_model_lookup(conn());
  auto refused = ensure_object_not_task(lookup, "task1");
  ASSERT_FALSE(refused);
  // The refusal is a rule error, distinct from a database failure.
  EXPECT_EQ(refused.error().kind(), CoreError::Kind::Rule);
  EXPECT_TRUE(ensure_object_not_task(lookup, "page1"));
  // An unknown object passes: the guard refuses known tasks only and does not check existence.
  EXPECT_TRUE(ensure_object_not_task(lookup, "nobody"));
}

// Passes 40001 ids as one parameter, more than SQLite's default limit of 32766 would allow with
// one placeholder each.
TEST_F(Lookups, IdListPassesTheParameterLimit) {
  std::vector<std::string> ids;
  for (int i = 0; i < 40000; ++i) ids.push_back("id-" + std::to_string(i));
  // Quotes and backslashes must be escaped in the JSON and come back unchanged from json_each.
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
  // The last generated id and the escaped one are found; 'other' is in the table but not in the
  // list.
  EXPECT_EQ(*found, (std::vector<std::string>{"id-39999", "quote\" and \\ backslash"}));
  EXPECT_EQ(db::id_list_param({}), "[]");
}

// A table name cannot be bound as a parameter, so it is checked against a list before it enters
// the text.
TEST_F(Lookups, OnlyListedTableNamesGoIntoStatements) {
  ASSERT_TRUE(conn().execute_batch("INSERT INTO tags (id, name, color) VALUES ('t', 'a', '#000');"));
  auto ids = db::list_ids_of_table(conn(), "tags");
  ASSERT_TRUE(ids) << ids.error().display();
  EXPECT_EQ(*ids, std::vector<std::string>{"t"});
  // The match is exact: other case, a trailing space and the empty name are refused, and so is a
  // table name outside the list.
  for (const char* bad : {"tags; DROP TABLE objects", "TAGS", "schema_migrations", "", "tags "}) {
    auto refused = db::list_ids_of_table(conn(), bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind(), CoreError::Kind::Rule);
  }
  // The objects table still exists, so the refused text was not executed.
  EXPECT_TRUE(*db::read_one_row(conn(), "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name = 'objects')",
                                {}, db::column_boolean));
}

// Reads the ids of each listed table, so an entry naming a table that lacks a readable id column
// fails here.
TEST_F(Lookups, EverySynchronizedTableHasATextId) {
  for (auto table : db::SYNCHRONIZED_ID_TABLES) {
    auto ids = db::list_ids_of_table(conn(), table);
    EXPECT_TRUE(ids) << table << ": " << ids.error().display();
  }
}

}  // namespace
}  // namespace ombrel
