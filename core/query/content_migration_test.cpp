/*
 * Checks that reading the snapshot of an unknown trash id gives an error with SQLite's message,
 * prefix included, and not an empty string.
 */
#include "core/query/content_migration.hpp"

#include <gtest/gtest.h>

#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using ContentMigrationReads = testing::MigratedWorkspace;

TEST_F(ContentMigrationReads, MissingTrashEntryOfAPassIsRequired) {
  auto snapshot = trash_snapshot(conn(), "gone");
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error().display(), "erreur SQLite : Query returned no rows");
}

}  // namespace
}  // namespace ombrel
