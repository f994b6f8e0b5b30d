#include "core/sync/push_batches.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/db/rows.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

TEST(PushBatchHeader, ReadsOnlyItsOwnForm) {
  const PushBatchName name{"0f3a9c", 12, 40};
  EXPECT_EQ(push_batch_header_value(name), "0f3a9c 12 40");
  EXPECT_EQ(parse_push_batch_header("0f3a9c 12 40"), name);
  // A batch of one row starts and ends on it.
  EXPECT_EQ(parse_push_batch_header("0f3a9c 7 7"), (PushBatchName{"0f3a9c", 7, 7}));
  for (const char* bad : {"", "0f3a9c", "0f3a9c 12", "0f3a9c 40 12", "0f3a9c 0 4", "0f3a9c -1 4", "0f 3a 1 2",
                          "é 1 2", "0f3a9c 1 2 3", "0f3a9c 1x 2", " 0f3a9c 1 2"})
    EXPECT_EQ(parse_push_batch_header(bad), std::nullopt) << bad;
  EXPECT_EQ(parse_push_batch_header(std::string(65, 'a') + " 1 2"), std::nullopt);
  // Each end of each range of the id's letters, and its longest form, are read.
  for (const std::string& good : std::vector<std::string>{"azAZ09-_", "z", "Z", "9", std::string(64, 'a')})
    EXPECT_EQ(parse_push_batch_header(good + " 1 2"), (PushBatchName{good, 1, 2})) << good;
}

TEST(ServerRevisionHeader, ReadsOnlyItsOwnForm) {
  const PulledLineage reached{"5c1e-a_9", 42};
  EXPECT_EQ(server_revision_header_value(reached), "42 5c1e-a_9");
  EXPECT_EQ(parse_server_revision_header("42 5c1e-a_9"), reached);
  for (const char* bad : {"", "42", "42 ", " 42 l", "0 l", "-3 l", "4x l", "42 l m", "42 é", "l 42"})
    EXPECT_EQ(parse_server_revision_header(bad), std::nullopt) << bad;
  EXPECT_EQ(parse_server_revision_header("1 " + std::string(65, 'a')), std::nullopt);
  EXPECT_EQ(parse_server_revision_header("1 " + std::string(64, 'a')), (PulledLineage{std::string(64, 'a'), 1}));
}

class PushBatchRecord : public testing::MigratedWorkspace {
 protected:
  // The rows `sql` reads, one text column, one a line.
  std::string lines(const std::string& sql) {
    auto rows = db::read_all_rows(conn(), sql, {}, db::column_text);
    EXPECT_TRUE(rows);
    std::string text;
    if (rows)
      for (const auto& row : *rows) text += row + "\n";
    return text;
  }
};

// What an applied batch's reply names: the revision now and the lineage that
// wrote it; a copy keeps the highest it was told, and a pull's own lowers it.
TEST_F(PushBatchRecord, TheRevisionAPushReachedIsNamedAndKeptWhenHigher) {
  ASSERT_TRUE(db::run(conn(), "DELETE FROM revision_lineages"));
  auto none = server_revision_reached(conn());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);  // no lineage wrote it: nothing named
  ASSERT_TRUE(bump_metadata_revision(conn()));
  auto revision = read_metadata_revision(conn());
  ASSERT_TRUE(revision);
  auto named = server_revision_reached(conn());
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, (PulledLineage{this_run_lineage(), *revision}));

  const auto kept = [&] {
    auto read = read_last_pulled_lineage(conn());
    EXPECT_TRUE(read);
    return read ? *read : std::nullopt;
  };
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l1", 8}));
  EXPECT_EQ(kept(), (PulledLineage{"l1", 8}));
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l1", 8}));
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l1", 5}));
  EXPECT_EQ(kept(), (PulledLineage{"l1", 8}));
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l1", 9}));
  EXPECT_EQ(kept(), (PulledLineage{"l1", 9}));
  const auto beside = [&] {
    auto read = read_pushed_lineage(conn());
    EXPECT_TRUE(read);
    return read ? *read : std::nullopt;
  };
  EXPECT_EQ(beside(), std::nullopt);
  // Another run of the server: what the last pull (or push) named stays,
  // and the highest revision reached under another run is kept beside it
  // until a pull covers it.
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l2", 12}));
  EXPECT_EQ(kept(), (PulledLineage{"l1", 9}));
  EXPECT_EQ(beside(), (PulledLineage{"l2", 12}));
  for (const PulledLineage& lower : {PulledLineage{"l2", 12}, PulledLineage{"l2", 7}, PulledLineage{"l3", 11}})
    ASSERT_TRUE(note_server_revision_reached(conn(), lower));
  EXPECT_EQ(beside(), (PulledLineage{"l2", 12}));
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l2", 13}));
  EXPECT_EQ(beside(), (PulledLineage{"l2", 13}));
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l1", 10}));
  EXPECT_EQ(kept(), (PulledLineage{"l1", 10}));
  EXPECT_EQ(beside(), (PulledLineage{"l2", 13}));
  const auto latest = [&] {
    auto read = read_latest_pushed_lineage(conn());
    EXPECT_TRUE(read);
    return read ? *read : std::nullopt;
  };
  EXPECT_EQ(latest(), (PulledLineage{"l3", 11}));  // the third run's, reached above
  // Yet another run, that of a server put back perhaps: the revision kept
  // beside, which it may have lost, stays until a pull covers it, and the
  // highest one the latest run past it reached is kept too, whatever it is.
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l3", 14}));
  EXPECT_EQ(kept(), (PulledLineage{"l1", 10}));
  EXPECT_EQ(beside(), (PulledLineage{"l2", 13}));
  EXPECT_EQ(latest(), (PulledLineage{"l3", 14}));
  // A lower one of its run leaves it; the others' runs keep their own.
  for (const PulledLineage& reached : {PulledLineage{"l3", 14}, PulledLineage{"l3", 11}, PulledLineage{"l2", 15},
                                       PulledLineage{"l1", 16}})
    ASSERT_TRUE(note_server_revision_reached(conn(), reached));
  EXPECT_EQ(kept(), (PulledLineage{"l1", 16}));
  EXPECT_EQ(beside(), (PulledLineage{"l2", 15}));
  EXPECT_EQ(latest(), (PulledLineage{"l3", 14}));
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l3", 15}));
  EXPECT_EQ(latest(), (PulledLineage{"l3", 15}));
  // Put back below it: the latest run's revision moves to the pulled place,
  // where the next run's pushes leave it until a pull finds the server put
  // back by it.
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l4", 6}));
  EXPECT_EQ(kept(), (PulledLineage{"l3", 15}));
  EXPECT_EQ(beside(), (PulledLineage{"l2", 15}));
  EXPECT_EQ(latest(), (PulledLineage{"l4", 6}));
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l5", 20}));
  EXPECT_EQ(kept(), (PulledLineage{"l3", 15}));
  EXPECT_EQ(latest(), (PulledLineage{"l5", 20}));
  // The places as the push under the fourth run left them before this change, for what follows.
  ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"l1", 16}));
  ASSERT_TRUE(db::run(conn(), "UPDATE metadata_revision SET latest_pushed_lineage = 'l4', "
                              "latest_pushed_lineage_revision = 6 WHERE id = 1"));
  ASSERT_TRUE(forget_pushed_lineage_up_to(conn(), 6));
  EXPECT_EQ(beside(), (PulledLineage{"l2", 15}));
  EXPECT_EQ(latest(), std::nullopt);
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l3", 17}));
  EXPECT_EQ(latest(), (PulledLineage{"l3", 17}));
  ASSERT_TRUE(forget_pushed_lineage_up_to(conn(), 14));
  EXPECT_EQ(beside(), (PulledLineage{"l2", 15}));
  EXPECT_EQ(latest(), (PulledLineage{"l3", 17}));
  ASSERT_TRUE(forget_pushed_lineage_up_to(conn(), 15));
  EXPECT_EQ(beside(), std::nullopt);
  EXPECT_EQ(latest(), (PulledLineage{"l3", 17}));
  ASSERT_TRUE(forget_pushed_lineage_up_to(conn(), 17));
  EXPECT_EQ(latest(), std::nullopt);
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l3", 18}));
  EXPECT_EQ(beside(), (PulledLineage{"l3", 18}));
  EXPECT_EQ(latest(), std::nullopt);  // the first run past the one pulled goes beside
  ASSERT_TRUE(forget_pushed_lineage_up_to(conn(), 17));
  EXPECT_EQ(beside(), (PulledLineage{"l3", 18}));
  ASSERT_TRUE(forget_pushed_lineage_up_to(conn(), 18));
  EXPECT_EQ(beside(), std::nullopt);
  ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"l3", 4}));
  EXPECT_EQ(kept(), (PulledLineage{"l3", 4}));
  ASSERT_TRUE(write_last_pulled_lineage(conn(), std::nullopt));
  ASSERT_TRUE(note_server_revision_reached(conn(), {"l2", 3}));
  EXPECT_EQ(kept(), (PulledLineage{"l2", 3}));
  EXPECT_EQ(beside(), std::nullopt);  // nothing pulled: the revision reached is the one kept
}

// Under yet another run, a push that reaches the latest run's revision again
// shows the server went back too: the put-back server wrote that revision
// anew, and the latest run's may be lost. Only one past it leaves the pulled
// place as it was.
TEST_F(PushBatchRecord, ARunReachingTheLatestRevisionAgainMovesItToThePulledPlace) {
  struct Case {
    std::int64_t reached;
    PulledLineage pulled;
  };
  for (const Case& c : {Case{15, {"l3", 15}}, Case{16, {"l1", 10}}}) {
    SCOPED_TRACE(c.reached);
    ASSERT_TRUE(db::run(conn(), "UPDATE metadata_revision SET last_pulled_lineage = 'l1', "
                                "last_pulled_lineage_revision = 10, pushed_lineage = 'l2', "
                                "pushed_lineage_revision = 12, latest_pushed_lineage = 'l3', "
                                "latest_pushed_lineage_revision = 15 WHERE id = 1"));
    ASSERT_TRUE(note_server_revision_reached(conn(), {"l4", c.reached}));
    auto pulled = read_last_pulled_lineage(conn());
    ASSERT_TRUE(pulled);
    EXPECT_EQ(*pulled, c.pulled);
    auto latest = read_latest_pushed_lineage(conn());
    ASSERT_TRUE(latest);
    EXPECT_EQ(*latest, (PulledLineage{"l4", c.reached}));
  }
}

// The server's verdict on a named batch, after it applied 1..10 of client "c".
TEST_F(PushBatchRecord, ABatchAppliedBeforeIsKnownWhollyOrInPart) {
  auto own = read_sync_client_id(conn());
  ASSERT_TRUE(own);
  EXPECT_EQ(own->size(), 32u);
  ASSERT_TRUE(record_applied_push_batch(conn(), {"c", 1, 10}));
  ASSERT_TRUE(record_applied_push_batch(conn(), {"c", 3, 7}));  // never moves back
  using K = PushBatchVerdict::Kind;
  const struct {
    PushBatchName name;
    K kind;
  } cases[] = {
      {{"c", 1, 10}, K::AlreadyApplied}, {{"c", 4, 9}, K::AlreadyApplied}, {{"c", 1, 12}, K::Overlaps},
      {{"c", 10, 11}, K::Overlaps},      {{"c", 11, 20}, K::Fresh},        {{"other", 1, 10}, K::Fresh},
  };
  for (const auto& c : cases) {
    auto verdict = judge_push_batch(conn(), c.name);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->kind, c.kind) << push_batch_header_value(c.name);
    EXPECT_EQ(verdict->applied_through, c.name.client_id == "c" ? 10 : 0);
  }
}

// A server put back to a backup that knew client "c"'s batches up to 10
// lost its batches 11..20, then applied 31..40. Only the ids of batches it
// applied count: rows between them (a copy put back holds the lost ones
// again) go as new, but a new batch that reaches a later span names where
// it starts (the rows of that span would go twice); once applied, the
// spans join. A client recorded before the spans were kept, its last queue
// id alone, keeps every id below it.
TEST_F(PushBatchRecord, OnlyTheIdsOfBatchesAppliedHereCountAsApplied) {
  ASSERT_TRUE(record_applied_push_batch(conn(), {"c", 1, 10}));
  ASSERT_TRUE(record_applied_push_batch(conn(), {"c", 31, 40}));
  // Client "d": the backup knew none of its batches.
  ASSERT_TRUE(record_applied_push_batch(conn(), {"d", 31, 40}));
  ASSERT_TRUE(db::run(conn(), "INSERT INTO applied_push_batches (client_id, last_queue_id, applied_at) "
                              "VALUES ('before', 40, 0)"));
  using K = PushBatchVerdict::Kind;
  const struct {
    PushBatchName name;
    K kind;
    std::int64_t through;
    std::int64_t from = 0;
  } cases[] = {
      {{"c", 11, 20}, K::Fresh, 40},
      {{"c", 11, 45}, K::ReachesApplied, 40, 31},
      {{"c", 11, 31}, K::ReachesApplied, 40, 31},
      {{"c", 11, 30}, K::Fresh, 40},
      {{"c", 5, 20}, K::Overlaps, 10},
      {{"c", 2, 9}, K::AlreadyApplied, 10},
      {{"c", 31, 40}, K::AlreadyApplied, 40},
      {{"c", 35, 50}, K::Overlaps, 40},
      {{"c", 41, 50}, K::Fresh, 40},
      {{"d", 11, 20}, K::Fresh, 40},
      {{"d", 11, 35}, K::ReachesApplied, 40, 31},
      {{"d", 35, 40}, K::AlreadyApplied, 40},
      {{"before", 11, 20}, K::AlreadyApplied, 40},
      {{"before", 41, 50}, K::Fresh, 40},
  };
  for (const auto& c : cases) {
    auto verdict = judge_push_batch(conn(), c.name);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->kind, c.kind) << push_batch_header_value(c.name);
    EXPECT_EQ(verdict->applied_through, c.through) << push_batch_header_value(c.name);
    EXPECT_EQ(verdict->applied_from, c.from) << push_batch_header_value(c.name);
  }
  // The lost batch sent again joins both spans; the client from before gets one of its own.
  ASSERT_TRUE(record_applied_push_batch(conn(), {"c", 11, 30}));
  ASSERT_TRUE(record_applied_push_batch(conn(), {"before", 45, 50}));
  ASSERT_TRUE(record_applied_push_batch(conn(), {"e", 2, 5}));  // a first batch spans its own ids alone
  EXPECT_EQ(lines("SELECT client_id || ' ' || first_queue_id || ' ' || last_queue_id "
                  "FROM applied_push_ranges ORDER BY client_id, first_queue_id"),
            "before 1 40\nbefore 45 50\nc 1 40\nd 31 40\ne 2 5\n");
  auto verdict = judge_push_batch(conn(), {"c", 15, 25});
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->kind, K::AlreadyApplied);
  // A header may name the largest id: the span ends there.
  const std::int64_t top = std::numeric_limits<std::int64_t>::max();
  ASSERT_TRUE(record_applied_push_batch(conn(), {"m", 7, top}));
  ASSERT_TRUE(record_applied_push_batch(conn(), {"m", top, top}));
  EXPECT_EQ(lines("SELECT first_queue_id || ' ' || last_queue_id FROM applied_push_ranges WHERE client_id = 'm'"),
            "7 " + std::to_string(top) + "\n");
}

// Past the spans kept, the oldest takes in the next: the ids between them
// count as applied, as the last id alone counted every id below it.
TEST_F(PushBatchRecord, TheOldestSpansJoinPastTheCountKept) {
  for (std::int64_t i = 0; i < 65; ++i) ASSERT_TRUE(record_applied_push_batch(conn(), {"c", 10 * i + 1, 10 * i + 5}));
  EXPECT_EQ(lines("SELECT COUNT(*) || ' ' || MIN(first_queue_id) || ' ' || MIN(last_queue_id) "
                  "FROM applied_push_ranges"),
            "64 1 15\n");
  auto between = judge_push_batch(conn(), {"c", 7, 9});
  ASSERT_TRUE(between);
  EXPECT_EQ(between->kind, PushBatchVerdict::Kind::AlreadyApplied);
  auto later = judge_push_batch(conn(), {"c", 17, 19});
  ASSERT_TRUE(later);
  EXPECT_EQ(later->kind, PushBatchVerdict::Kind::Fresh);
}

// What the last applied batch set aside is named by the reply that takes it
// off the guest's queue: the batch sent again whole, or a larger one that
// starts within it; not by one that ends short of it. A record from before
// the list was kept names none.
TEST_F(PushBatchRecord, TheReplyThatTakesTheLastBatchOffNamesWhatItSetAside) {
  const std::vector<SetAsideEdit> aside = {{"o-1", "trash"}, {"ty-1", "type_deleted"}};
  ASSERT_TRUE(record_applied_push_batch(conn(), {"c", 1, 4}));
  ASSERT_TRUE(record_applied_push_batch(conn(), {"c", 5, 10}, aside));
  ASSERT_TRUE(record_applied_push_batch(conn(), {"c", 3, 7}));  // never moves back
  ASSERT_TRUE(db::run(conn(), "INSERT INTO applied_push_batches (client_id, last_queue_id, applied_at) "
                              "VALUES ('before', 10, 0)"));
  const struct {
    PushBatchName name;
    bool named;
  } cases[] = {
      {{"c", 5, 10}, true},  {{"c", 1, 10}, true},       {{"c", 7, 12}, true},       {{"c", 5, 9}, false},
      {{"c", 11, 12}, false}, {{"before", 5, 10}, false}, {{"before", 7, 12}, false},
  };
  for (const auto& c : cases) {
    auto verdict = judge_push_batch(conn(), c.name);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->set_aside, c.named ? std::optional<PushReply>(PushReply{aside}) : std::nullopt)
        << push_batch_header_value(c.name);
  }
}

}  // namespace
}  // namespace ombrel
