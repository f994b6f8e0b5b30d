// The revision counters of a fresh database, their bump, and a missing row.
#include "core/schema/metadata_revision.hpp"

#include <gtest/gtest.h>

#include "core/db/rows.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using MetadataRevision = testing::MigratedWorkspace;

void expect_fresh_counters_but_the_revision(db::Connection& conn) {
  EXPECT_EQ(*read_peer_revision(conn), 0);
  EXPECT_EQ(*read_last_pulled_revision(conn), 0);
  EXPECT_EQ(*read_last_pushed_event_revision(conn), 0);
  EXPECT_EQ(*read_last_pulled_thinning_id(conn), 0);
  EXPECT_EQ(*read_last_pulled_event_cursor(conn), (EventCursor{-1, std::nullopt}));
}

TEST_F(MetadataRevision, CountersOfAFreshDatabaseAndBump) {
  EXPECT_EQ(*read_metadata_revision(conn()), 1);
  EXPECT_EQ(*bump_metadata_revision(conn()), 2);
  EXPECT_EQ(*bump_metadata_revision(conn()), 3);
  EXPECT_EQ(*read_metadata_revision(conn()), 3);
  expect_fresh_counters_but_the_revision(conn());
}

TEST_F(MetadataRevision, MissingRevisionRowReadsAsAFreshOne) {
  ASSERT_TRUE(db::execute(conn(), "DELETE FROM metadata_revision"));
  EXPECT_EQ(*read_metadata_revision(conn()), 1);
  expect_fresh_counters_but_the_revision(conn());
  // Bumping fails no operation either, and still counts from the fresh
  // value: a revision stuck at 1 would tell every guest that nothing changed.
  auto bumped = bump_metadata_revision(conn());
  ASSERT_TRUE(bumped) << bumped.error().display();
  EXPECT_EQ(*bumped, 2);
  EXPECT_EQ(*bump_metadata_revision(conn()), 3);
  EXPECT_EQ(*read_metadata_revision(conn()), 3);
  expect_fresh_counters_but_the_revision(conn());
}

}  // namespace
}  // namespace ombrel
