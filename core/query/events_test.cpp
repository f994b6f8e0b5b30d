/*
 * Checks the reads of events, thinnings, versions and trash against a small set of rows inserted
 * before each test. The rows are chosen so that insertion order, time and revision disagree, which
 * makes a wrong ORDER BY or a wrong bound show up in the results. Tests that need trash or
 * relations add those rows themselves.
 */
#include "core/query/events.hpp"

#include <gtest/gtest.h>

#include "core/query/history_thinning.hpp"
#include "core/query/restoration.hpp"
#include "core/query/trash.hpp"
#include "core/query/versions.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

// Object 'o' has a baseline, two events in the same millisecond inserted in reverse, and one with
// revision 0. Object 'quiet' has no events, and version 'v3' belongs to a target without an object
// row.
class HistoryRows : public testing::MigratedWorkspace {
 protected:
  void SetUp() override {
    // The base set-up must come first, as the inserts below need its connection and tables.
    MigratedWorkspace::SetUp();
    ASSERT_TRUE(conn().execute_batch(R"sql(
      INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES
        ('o', 'page', 'O', 10, 20), ('quiet', 'page', 'Q', 5, 7);
      INSERT INTO object_events (id, object_id, event_kind, changed_at_ms, ordinal, is_baseline, sync_revision,
                                 caused_by) VALUES
        ('base', 'o', 'name', 100, 0, 1, 1, NULL),
        ('e2', 'o', 'tag', 500, 1, 0, 3, 'r'),
        ('e1', 'o', 'tag', 500, 0, 0, 2, 'r'),
        ('pulled', 'o', 'name', 700, 0, 0, 0, NULL);
      INSERT INTO history_thinnings (day, object_ids, revision) VALUES (1, '["o"]', 2), (2, '[]', 3), (3, '["o"]', 9);
      INSERT INTO versions (id, target_id, version_kind, title, snapshot_bytes, contributors, created_at) VALUES
        ('v1', 'o', 'auto', 'O', x'00', 'x', 50), ('v2', 'o', 'milestone', 'O', x'00', '["p"]', 50),
        ('v3', 'z', 'auto', 'Z', x'00', '[]', 10);
    )sql"));
  }
};

// Reduces events to their ids, so one comparison checks both content and order.
std::vector<std::string> ids_of(const std::vector<ObjectEvent>& events) {
  std::vector<std::string> ids;
  for (const auto& e : events) ids.push_back(e.id);
  return ids;
}

TEST_F(HistoryRows, EventListsAndTheirOrder) {
  // e1 precedes e2 through its ordinal, 0 before 1, although e2 was inserted first.
  EXPECT_EQ(ids_of(*list_object_events(conn(), "o")),
            (std::vector<std::string>{"e1", "e2", "pulled"}));
  EXPECT_EQ(ids_of(*list_object_events_with_baseline(conn(), "o")),
            (std::vector<std::string>{"base", "e1", "e2", "pulled"}));
  // 'base' lies at the inclusive start, 100, and is left out for being a baseline; 'pulled' lies
  // at the exclusive end, 700.
  EXPECT_EQ(ids_of(*list_object_events_between(conn(), "o", 100, 700)),
            (std::vector<std::string>{"e1", "e2"}));
  // Events pulled from elsewhere (revision 0) are never pushed back.
  EXPECT_EQ(ids_of(*list_local_events_to_push(conn(), -5, 3)),
            (std::vector<std::string>{"base", "e1", "e2"}));
  // The watermark is exclusive: e1 at revision 2 counts as pushed already, e2 at 3 does not.
  EXPECT_EQ(ids_of(*list_local_events_to_push(conn(), 2, 3)), std::vector<std::string>{"e2"});
}

TEST_F(HistoryRows, OrdinalsAndBaselines) {
  EXPECT_EQ(*next_event_ordinal(conn(), "o", 500), 2);
  // No event has this millisecond, so numbering starts at 0.
  EXPECT_EQ(*next_event_ordinal(conn(), "o", 501), 0);
  EXPECT_TRUE(*has_baseline(conn(), "o"));
  EXPECT_FALSE(*has_baseline(conn(), "quiet"));
  // 'quiet' was created at exactly 5, so the bound is inclusive; the 7 is its updated_at. The next
  // check, at 4, finds nothing.
  EXPECT_EQ(*list_objects_without_baseline_created_before(conn(), 5),
            (std::vector<std::pair<std::string, std::int64_t>>{{"quiet", 7}}));
  EXPECT_TRUE(list_objects_without_baseline_created_before(conn(), 4)->empty());
  EXPECT_EQ(list_objects_for_baselines(conn())->size(), 2u);
  EXPECT_TRUE(*object_known(conn(), "o"));
  EXPECT_FALSE(*object_known(conn(), "nobody"));
  // e1 and e2 carry the cause 'r'.
  EXPECT_EQ(*count_caused_events(conn(), "o", "r"), 2);
  EXPECT_EQ(*count_caused_events(conn(), "quiet", "r"), 0);  // only the restored object's events count
}

TEST_F(HistoryRows, PagesFollowTheCursor) {
  // The default cursor starts at -1, so 'pulled' with revision 0 comes first.
  auto first = read_object_events_page(conn(), 3, {}, 2);
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_EQ(first->size(), 3u);  // one more than the page: there is a next page
  EXPECT_EQ((*first)[0].first.id, "pulled");
  EXPECT_EQ((*first)[0].second, 0);
  // The cursor's own row is not repeated. Two rows remain, no more than the page size, so this is
  // the last page.
  auto after = read_object_events_page(conn(), 3, {1, std::string("base")}, 2);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 2u);
  EXPECT_EQ((*after)[0].first.id, "e1");
  // A cursor past the current revision starts from the beginning.
  auto restarted = read_object_events_page(conn(), 3, {99, std::nullopt}, 10);
  ASSERT_TRUE(restarted);
  // All four events fit under the limit of 11, including the one with revision 0.
  EXPECT_EQ(restarted->size(), 4u);
}

TEST_F(HistoryRows, ThinningsAndProgress) {
  EXPECT_EQ(*read_thinning_progress(conn()),
            (ThinningProgress{std::nullopt, 0}));
  // The instructions have revisions 2, 3 and 9, so the last one at or below 3 is the second. Below
  // 2 there is none and the cursor is 0.
  EXPECT_EQ(*history_thinnings_cursor_at(conn(), 3), 2);
  EXPECT_EQ(*history_thinnings_cursor_at(conn(), 1), 0);
  // The page size of 0 acts as 1: two instructions qualify, only the first is returned.
  auto page = list_history_thinnings_after(conn(), 0, 3, 0);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ((*page)[0].object_ids, std::vector<std::string>{"o"});
  // Raising the current revision to 9 lets the third instruction in.
  EXPECT_EQ(list_history_thinnings_after(conn(), 0, 9, 10)->size(), 3u);
}

TEST_F(HistoryRows, VersionsAndTrash) {
  auto listed = list_versions_of_target(conn(), "o");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, "v2");  // same time: the greater id first
  // v1 stores 'x' as its contributors, which is not JSON; it reads as an empty list instead of
  // failing the listing.
  EXPECT_TRUE((*listed)[1].contributors.empty());
  auto old = list_versions_older_than(conn(), 60);
  ASSERT_TRUE(old);
  // The first entry belongs to 'o', although the version of 'z' is older, 10 against 50.
  EXPECT_EQ(old->front().target_id, "o");
  EXPECT_EQ(old->size(), 3u);
  ASSERT_TRUE(
      conn().execute_batch("INSERT INTO trash (id, original_entry_id, snapshot, deleted_at) VALUES "
                           "('t1', 'a', '{}', 1), ('t2', 'b', '{}', 2);"));
  auto trashed = list_trash_rows(conn());
  ASSERT_TRUE(trashed);
  // The latest deletion comes first.
  EXPECT_EQ(trashed->front().id, "t2");
}

TEST_F(HistoryRows, ErasureReads) {
  ASSERT_TRUE(conn().execute_batch(R"sql(
    INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) VALUES
      ('rel', 'page', 'Lien', 'relation', 'list', 0);
    INSERT INTO relation_values VALUES ('o', 'rel', 'gone', 1), ('o', 'rel', 'quiet', 0), ('quiet', 'rel', 'gone', 0);
  )sql"));
  // Position decides the order, not insertion: 'quiet' is at 0 and 'gone' at 1. No object bears
  // the id 'gone', so its name is absent.
  EXPECT_EQ(*erased_relation_targets(conn(), "o", "rel"),
            (std::vector<std::pair<std::string, std::optional<std::string>>>{{"quiet", "Q"},
                                                                             {"gone", std::nullopt}}));
  // The property holds relations only, so it has no row in property_values.
  EXPECT_FALSE(*erased_value(conn(), "o", "rel"));
  const std::vector<std::string> vanished = {"gone"};
  auto relations = list_relations_to_vanished(conn(), vanished);
  ASSERT_TRUE(relations);
  // Both holders are found, ordered by holder id; the relation from 'o' to 'quiet' is not listed.
  EXPECT_EQ(*relations, (std::vector<RelationToVanished>{{"o", "rel", "gone", "Lien"},
                                                                 {"quiet", "rel", "gone", "Lien"}}));
  EXPECT_EQ(*property_definition_name(conn(), "rel"), "Lien");
  // This test does not insert the type; it comes with the workspace the fixture prepares.
  EXPECT_EQ(*object_type_name_of(conn(), "task"), "Tâche");
  EXPECT_FALSE(*tag_name_of(conn(), "nope"));
}

}  // namespace
}  // namespace ombrel
