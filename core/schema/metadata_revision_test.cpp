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

// Each run of the program owns the stretch of revisions it bumped; a file
// put back to an older copy and bumped by another run gives the revisions
// past the copy another lineage, whatever revision it reaches.
TEST_F(MetadataRevision, EachStretchOfRevisionsNamesTheRunThatWroteIt) {
  auto bump_as = [&](const std::string& run) {
    ASSERT_TRUE(db::run(conn(), "UPDATE metadata_revision SET revision = revision + 1 WHERE id = 1"));
    ASSERT_TRUE(note_revision_lineage(conn(), run));
  };
  ASSERT_TRUE(db::run(conn(), "DELETE FROM revision_lineages"));
  EXPECT_EQ(*lineage_of_revision(conn(), 1), std::nullopt);  // before any stretch
  bump_as("a");  // 2
  bump_as("a");  // 3
  bump_as("b");  // 4: a restart
  bump_as("b");  // 5
  bump_as("a");  // 6: the first run writes again after the other
  const struct {
    std::int64_t revision;
    std::optional<std::string> lineage;
  } cases[] = {{1, std::nullopt}, {2, "a"}, {3, "a"}, {4, "b"}, {5, "b"}, {6, "a"}, {60, "a"}};
  for (const auto& c : cases) EXPECT_EQ(*lineage_of_revision(conn(), c.revision), c.lineage) << c.revision;
  EXPECT_EQ(*db::read_one_row(conn(), "SELECT COUNT(*) FROM revision_lineages", {}, db::column_integer), 3);
  EXPECT_EQ(*list_revision_lineages(conn()),
            (std::vector<LineageStretch>{{2, "a"}, {4, "b"}, {6, "a"}}));

  // The bump of this run notes its own lineage.
  EXPECT_EQ(*bump_metadata_revision(conn()), 7);
  EXPECT_EQ(*lineage_of_revision(conn(), 7), this_run_lineage());
  EXPECT_EQ(*lineage_of_revision(conn(), 6), "a");

  EXPECT_EQ(*read_last_pulled_lineage(conn()), std::nullopt);
  ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"b", 5}));
  EXPECT_EQ(*read_last_pulled_lineage(conn()), (PulledLineage{"b", 5}));
  ASSERT_TRUE(write_last_pulled_lineage(conn(), std::nullopt));
  EXPECT_EQ(*read_last_pulled_lineage(conn()), std::nullopt);
}

// A pull from run l1, then pushes under l2, l3 and l4, each run's past the
// one before: the places keep three runs, and l3, which l4 takes the
// latest place of, may be the run whose work a put-back lost. Every run
// stays in the list, at the highest revision reached under it, until a
// pull covers it.
TEST_F(MetadataRevision, EveryRunReachedIsListedUntilAPullCoversIt) {
  const auto listed = [&] {
    auto read = list_server_runs_reached(conn());
    EXPECT_TRUE(read);
    return read.value_or(std::vector<PulledLineage>{});
  };
  EXPECT_EQ(listed(), std::vector<PulledLineage>{});
  ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"l1", 4}));
  for (const PulledLineage& reached : {PulledLineage{"l1", 5}, PulledLineage{"l2", 8}, PulledLineage{"l3", 10},
                                       PulledLineage{"l3", 9}, PulledLineage{"l4", 14}, PulledLineage{"l2", 7}})
    ASSERT_TRUE(note_server_revision_reached(conn(), reached));
  auto latest = read_latest_pushed_lineage(conn());
  ASSERT_TRUE(latest);
  EXPECT_EQ(*latest, (PulledLineage{"l4", 14}));
  EXPECT_EQ(listed(), (std::vector<PulledLineage>{{"l1", 5}, {"l2", 8}, {"l3", 10}, {"l4", 14}}));
  ASSERT_TRUE(forget_pushed_lineage_up_to(conn(), 9));
  EXPECT_EQ(listed(), (std::vector<PulledLineage>{{"l3", 10}, {"l4", 14}}));
  ASSERT_TRUE(forget_pushed_lineage_up_to(conn(), 14));
  EXPECT_EQ(listed(), std::vector<PulledLineage>{});
  EXPECT_EQ(*read_latest_pushed_lineage(conn()), std::nullopt);  // the places go with it

  // Pushes under more runs than the list keeps, pulls failing: the list
  // every pull names stays bounded, the highest revisions kept.
  for (std::int64_t i = 1; i <= kServerRunsReachedKept + 6; ++i)
    ASSERT_TRUE(note_server_revision_reached(conn(), PulledLineage{"run " + std::to_string(i), 100 + i}));
  const auto kept = listed();
  ASSERT_EQ(kept.size(), static_cast<std::size_t>(kServerRunsReachedKept));
  EXPECT_EQ(kept.front(), (PulledLineage{"run 7", 107}));
  EXPECT_EQ(kept.back(), (PulledLineage{"run " + std::to_string(kServerRunsReachedKept + 6), 106 + kServerRunsReachedKept}));
}

}  // namespace
}  // namespace ombrel
