// The list reads of snapshot building and application.
#include "core/query/sync.hpp"

#include <gtest/gtest.h>

#include "core/db/rows.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using SyncRows = testing::MigratedWorkspace;

TEST_F(SyncRows, ListReads) {
  // The page Type of the object is not inserted here, so it has to come from the migrated
  // workspace. The livre row leaves is_built_in to its default, which must be 0 for the Type to be
  // listed as a user Type. The tree_entries row is inserted by position, so a column added to that
  // table breaks this statement.
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO object_types (id, name, plural_name, position, created_at, updated_at) VALUES "
      "('livre', 'Livre', 'Livres', 1, 0, 0);"
      "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('o', 'page', 'P', 0, "
      "0);"
      "INSERT INTO property_definitions (id, owner_object_id, name, value_kind, container_kind, position) "
      "VALUES "
      "('d1', 'o', 'a', 'text', 'single', 0), ('d2', 'o', 'b', 'text', 'single', 1);"
      "INSERT INTO tree_entries VALUES ('o', 'object', NULL, 0);"
      "INSERT INTO sync_queue (entity_kind, entity_id, operation, payload, created_at) VALUES "
      "('object', 'o', 'upsert', '{}', 0);"));
  // The exact comparisons also require that the workspace starts with no placed entry, no user
  // Type and no queued change.
  EXPECT_EQ(*list_placed_entry_ids(conn()), std::vector<std::string>{"o"});
  EXPECT_EQ(*list_user_type_ids(conn()), std::vector<std::string>{"livre"});
  EXPECT_EQ(*list_unsent_changes(conn()),
            (std::vector<std::pair<std::string, std::string>>{{"object", "o"}}));
  // d1 and d2 share the owner o, which therefore comes twice.
  EXPECT_EQ(*list_local_definition_owners(conn()), (std::vector<std::string>{"o", "o"}));
}

}  // namespace
}  // namespace ombrel
