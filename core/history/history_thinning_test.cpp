// History thinning: object-days, runs of the server, instructions applied
// by peers.
#include "core/history/history_thinning.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "core/query/history_thinning.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/testing/journal_workspace.hpp"

namespace ombrel {
namespace {

constexpr std::int64_t kDay = kMsPerDay;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Built by appending: GCC 12 warns falsely on chained additions at -O3.
std::string joined(std::string_view a, std::string_view b, int n) {
  // For example "b", "-50-" and 2 give "b-50-2".
  std::string out(a);
  out += b;
  out += std::to_string(n);
  return out;
}

// The defaults describe a plain rename of object "o", so a test spells out just the fields it is
// about. Revision 0 also keeps such a row out of the late-arrival query, whose comparison is
// strict, unless a test sets a higher one.
struct Ev {
  std::string id;
  std::string object = "o";
  std::string kind = "name";
  std::optional<std::string> definition{};
  std::optional<std::string> element{};
  std::int64_t at = 0;
  std::int64_t ordinal = 0;
  bool baseline = false;
  std::int64_t sync_revision = 0;
};

class Thinning : public testing::JournalWorkspace {
 protected:
  void put(const Ev& e) {
    exec("INSERT INTO object_events (id, object_id, event_kind, property_definition_id, element_id, "
         "changed_at_ms, ordinal, is_baseline, sync_revision) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
         {e.id, e.object, e.kind, e.definition, e.element, e.at, e.ordinal, e.baseline, e.sync_revision});
  }
  // Sorted by id and not by time, so expected lists are written in alphabetical order.
  std::vector<std::string> events_left() {
    return *db::read_all_rows(conn(), "SELECT id FROM object_events ORDER BY id", {}, db::column_text);
  }
  // Ordered by row id, so `back()` gives the instruction written last; within one run that is the
  // latest day.
  std::vector<std::pair<std::int64_t, std::string>> instructions() {
    return *db::read_all_rows(conn(), "SELECT day, object_ids FROM history_thinnings ORDER BY id", {},
                              [](const db::Row& row) -> Result<std::pair<std::int64_t, std::string>> {
                                return std::pair{*row.integer(0), *row.text(1)};
                              });
  }
  ThinningProgress marks() { return *read_thinning_progress(conn()); }
  std::int64_t revision() { return *read_metadata_revision(conn()); }
};

// `left` must be sorted by id to match `events_left`.
struct DayCase {
  const char* name;
  std::vector<Ev> events;
  std::vector<std::string> left;
};

TEST_F(Thinning, AnObjectDayKeepsTheLastEventOfEachSlot) {
  const std::int64_t d = 20 * kDay;
  // In the mixed case p1 and p2 share property d, while r1 and the erasure r3 share relation r
  // with target x, so p1 and r1 go and four events stay. In the tie case z has the lower ordinal,
  // and w sorts before y by id, which makes y the last.
  const std::vector<DayCase> cases{
      {"three renames keep the last",
       {{.id = "n1", .at = d + 1}, {.id = "n2", .at = d + 2}, {.id = "n3", .at = d + 3}},
       {"n3"}},
      {"a tag added then removed keeps the removal",
       {{.id = "t1", .kind = "tag", .element = "t", .at = d + 1},
        {.id = "t2", .kind = "tag", .element = "t", .at = d + 2}},
       {"t2"}},
      {"an erasure of a tag shares its slot",
       {{.id = "t1", .kind = "tag", .element = "t", .at = d + 1},
        {.id = "t2", .kind = "erasure", .element = "t", .at = d + 2}},
       {"t2"}},
      {"a property set twice and a relation to two targets",
       {{.id = "p1", .kind = "property", .definition = "d", .at = d + 1},
        {.id = "r1", .kind = "relation", .definition = "r", .element = "x", .at = d + 2},
        {.id = "p2", .kind = "property", .definition = "d", .at = d + 3},
        {.id = "r2", .kind = "relation", .definition = "r", .element = "y", .at = d + 4},
        {.id = "r3", .kind = "erasure", .definition = "r", .element = "x", .at = d + 5},
        {.id = "q1", .kind = "property", .definition = "e", .at = d + 6}},
       {"p2", "q1", "r2", "r3"}},
      {"one event per slot deletes nothing",
       {{.id = "a", .at = d}, {.id = "b", .kind = "tag", .element = "t", .at = d + 1}},
       {"a", "b"}},
      {"the ordinal, then the id, break a tie of times",
       {{.id = "z", .at = d + 5, .ordinal = 0}, {.id = "y", .at = d + 5, .ordinal = 1},
        {.id = "w", .at = d + 5, .ordinal = 1}},
       {"y"}},
      {"a change of Type keeps the day whole",
       {{.id = "n1", .at = d + 1}, {.id = "c", .kind = "type_change", .at = d + 2}, {.id = "n2", .at = d + 3}},
       {"c", "n1", "n2"}},
      {"a rekey keeps the day whole",
       {{.id = "n1", .at = d + 1}, {.id = "k", .kind = "rekey", .definition = "d", .at = d + 2},
        {.id = "n2", .at = d + 3}},
       {"k", "n1", "n2"}},
      {"a restoration keeps the day whole",
       {{.id = "n1", .at = d + 1}, {.id = "s", .kind = "restoration", .at = d + 2}, {.id = "n2", .at = d + 3}},
       {"n1", "n2", "s"}},
      {"an erasure of a property value keeps the day whole",
       {{.id = "n1", .at = d + 1}, {.id = "e", .kind = "erasure", .definition = "d", .at = d + 2},
        {.id = "n2", .at = d + 3}},
       {"e", "n1", "n2"}},
      {"a name carrying an element has no slot",
       {{.id = "n1", .at = d + 1}, {.id = "n2", .element = "x", .at = d + 2}, {.id = "n3", .at = d + 3}},
       {"n1", "n2", "n3"}},
      {"baselines, other days and other objects are untouched",
       {{.id = "b1", .at = d + 1, .baseline = true}, {.id = "b2", .at = d + 2, .baseline = true},
        {.id = "n1", .at = d + 3}, {.id = "n2", .at = d + 4}, {.id = "x1", .at = d - 1}, {.id = "x2", .at = d - 2},
        {.id = "y1", .at = d + kDay}, {.id = "y2", .at = d + kDay + 1}, {.id = "o1", .object = "other", .at = d},
        {.id = "o2", .object = "other", .at = d + 1}},
       {"b1", "b2", "n2", "o1", "o2", "x1", "x2", "y1", "y2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so rows left by the previous case would otherwise show up in
    // this one.
    exec("DELETE FROM object_events");
    for (const auto& e : c.events) put(e);
    auto deleted = thin_object_days(conn(), "o", 20);
    ASSERT_TRUE(deleted) << deleted.error().display();
    EXPECT_EQ(events_left(), c.left);
    // The expected count follows from the lists: six events with four left means two deleted.
    EXPECT_EQ(*deleted, static_cast<std::int64_t>(c.events.size() - c.left.size()));
  }
}

TEST_F(Thinning, ADepthBelowOneChangesNothing) {
  put({.id = "n1", .at = 1});
  put({.id = "n2", .at = 2});
  for (std::int64_t depth : {std::int64_t{0}, std::int64_t{-5}, kMin}) {
    // On day 500 both renames of day 0 would lie beyond a small positive depth and n1 would be
    // deleted, so their survival shows that the depth check stopped the run.
    EXPECT_EQ(*thin_history(conn(), depth, 500 * kDay), ThinningReport{});
  }
  EXPECT_EQ(events_left(), (std::vector<std::string>{"n1", "n2"}));
  // The marks stay unset too, so a later run with a valid depth still starts from the beginning of
  // the journal.
  EXPECT_EQ(marks(), ThinningProgress{});
}

TEST_F(Thinning, RunsThinBeyondTheDepthAndLeaveInstructions) {
  // Day 200 at 10:00, depth 90: days up to 109 are thinned.
  const std::int64_t now = 200 * kDay + 10 * 3600000;
  // Two baselines on one day would share the name slot if they were counted, so both surviving
  // shows that they are not.
  put({.id = "base", .object = "a", .at = 5 * kDay, .baseline = true});
  put({.id = "base2", .object = "a", .at = 5 * kDay + 1, .baseline = true});
  // "b" is inserted before "a" so that the sorted ids in the instruction cannot come from
  // insertion order.
  for (const char* object : {"b", "a"}) {
    for (int i = 0; i < 3; ++i)
      put({.id = joined(object, "-50-", i), .object = object, .at = 50 * kDay + i});
  }
  // These four rows straddle the cutoff: the last two milliseconds of day 109 are thinned
  // together, while the first two of day 110 are still inside the depth.
  put({.id = "a-109-0", .object = "a", .at = 110 * kDay - 2});
  put({.id = "a-109-1", .object = "a", .at = 110 * kDay - 1});
  put({.id = "a-110-0", .object = "a", .at = 110 * kDay});
  put({.id = "a-110-1", .object = "a", .at = 110 * kDay + 1});
  // `created_at` is in seconds here, unlike the milliseconds of the journal, hence 86400 for a
  // day.
  exec("INSERT INTO versions (id, target_id, version_kind, title, snapshot_bytes, contributors, created_at) VALUES "
       "('v1', 'a', 'auto', 't', x'00', '[]', 50 * 86400), ('v2', 'a', 'auto', 't', x'00', '[]', 50 * 86400 + 1), "
       "('v3', 'a', 'auto', 't', x'00', '[]', 50 * 86400 + 2)");
  // A known start makes the two revisions distinguishable below: 7 for the mark, 8 for the
  // instructions.
  set_revision(7);
  auto first = thin_history(conn(), 90, now);
  ASSERT_TRUE(first) << first.error().display();
  // Five events: two from each object on day 50 and one from "a" on day 109, which makes three
  // object-days.
  EXPECT_EQ(*first, (ThinningReport{.versions_deleted = 1, .events_deleted = 5, .object_days = 3}));
  EXPECT_EQ(events_left(), (std::vector<std::string>{"a-109-1", "a-110-0", "a-110-1", "a-50-2", "b-50-2", "base",
                                                     "base2"}));
  EXPECT_EQ(instructions(), (std::vector<std::pair<std::int64_t, std::string>>{{50, R"(["a","b"])"},
                                                                               {109, R"(["a"])"}}));
  // Equal minimum and maximum show that both instructions carry the single bumped revision.
  EXPECT_EQ(*db::read_one_row(conn(), "SELECT MIN(revision) = MAX(revision) AND MAX(revision) = 8 FROM "
                              "history_thinnings", {}, db::column_boolean), true);
  EXPECT_EQ(revision(), 8);
  // The mark holds 7, the revision before the run's own bump.
  EXPECT_EQ(marks(), (ThinningProgress{.thinned_through_day = 109, .thinned_revision = 7}));

  // A later run with nothing new moves the marks without a bump.
  auto second = thin_history(conn(), 90, now + kDay);
  ASSERT_TRUE(second);
  // One day later the last day is 201 - 90 - 1 = 110, so a-110-0 now goes and a-110-1 stays.
  EXPECT_EQ(*second, (ThinningReport{.versions_deleted = 0, .events_deleted = 1, .object_days = 1}));
  EXPECT_EQ(instructions().back(), (std::pair<std::int64_t, std::string>{110, R"(["a"])"}));
  EXPECT_EQ(revision(), 9);
  auto third = thin_history(conn(), 90, now + kDay);
  // With the same clock the day mark already equals the last day and no row was stamped later, so
  // nothing is examined. The revision mark still catches up to 9.
  EXPECT_EQ(*third, ThinningReport{});
  EXPECT_EQ(revision(), 9);
  EXPECT_EQ(marks(), (ThinningProgress{.thinned_through_day = 110, .thinned_revision = 9}));

  // A late arrival for a thinned day, stamped after the mark, is thinned
  // again under a new instruction; late ones of the first day inside the
  // depth stay whole.
  put({.id = "a-50-late", .object = "a", .at = 50 * kDay + 100, .sync_revision = 10});
  // Stamped 10, above the mark of 9, these rows pass the revision test of the late query; its time
  // bound, the start of day 111, is what excludes them.
  put({.id = "a-111-0", .object = "a", .at = 111 * kDay, .sync_revision = 10});
  put({.id = "a-111-1", .object = "a", .at = 111 * kDay + 1, .sync_revision = 10});
  const auto before = instructions().size();
  auto late = thin_history(conn(), 90, now + kDay);
  ASSERT_TRUE(late);
  // The late row is 100 ms into day 50, after the earlier survivor a-50-2, so it takes over the
  // name slot and a-50-2 is deleted.
  EXPECT_EQ(*late, (ThinningReport{.versions_deleted = 0, .events_deleted = 1, .object_days = 1}));
  ASSERT_EQ(instructions().size(), before + 1);
  EXPECT_EQ(instructions().back(), (std::pair<std::int64_t, std::string>{50, R"(["a"])"}));
  EXPECT_EQ(revision(), 10);
  EXPECT_EQ(std::ranges::count_if(events_left(), [](const std::string& id) { return id.starts_with("a-111-"); }), 2);

  // A depth that grew moves the mark back; the days between yield nothing.
  EXPECT_EQ(*thin_history(conn(), 120, now + kDay), ThinningReport{});
  // The last day is 201 - 120 - 1 = 80. The late row of day 50 is looked at again, since the
  // previous run left the mark at revision 9, but it is alone in its slot.
  EXPECT_EQ(marks().thinned_through_day, std::optional<std::int64_t>(80));
}

TEST_F(Thinning, PeersApplyInstructionsToTheirOwnJournal) {
  for (int i = 0; i < 3; ++i) put({.id = joined("a", "", i), .object = "a", .at = 30 * kDay + i});
  put({.id = "t", .object = "t", .at = 30 * kDay});
  put({.id = "t2", .object = "t", .at = 30 * kDay + 1});
  // This event has no slot, so "t" keeps all three of its events although two of them are renames.
  put({.id = "t3", .object = "t", .kind = "type_change", .at = 30 * kDay + 2});
  // Besides the two real objects, the batch names one without events and two days whose
  // milliseconds do not fit in 64 bits; each of these must count zero without failing the batch.
  const std::vector<HistoryThinning> pulled{{.id = 1, .day = 30, .object_ids = {"a", "t", "missing"}},
                                            {.id = 2, .day = kMax, .object_ids = {"a"}},
                                            {.id = 3, .day = kMin, .object_ids = {"a"}}};
  // Both deletions come from "a": a0 and a1 go, a2 stays.
  EXPECT_EQ(*apply_pulled_thinnings(conn(), pulled), 2);
  // A peer may receive the same instructions twice, and the second pass finds nothing surplus.
  EXPECT_EQ(*apply_pulled_thinnings(conn(), pulled), 0);
  EXPECT_EQ(events_left(), (std::vector<std::string>{"a2", "t", "t2", "t3"}));
}

TEST_F(Thinning, ExtremeTimesAndDepthsSaturate) {
  // Two renames sit at each end of the time range, each pair within one day, so either pair would
  // lose its first event if its day were thinned.
  put({.id = "n1", .at = kMax - 1});
  put({.id = "n2", .at = kMax});
  put({.id = "m1", .at = kMin});
  put({.id = "m2", .at = kMin + 1});
  // The last day lands so far below zero that its end saturates to the minimum time, and no event
  // is earlier than that.
  auto far = thin_history(conn(), kMax, kMax);
  ASSERT_TRUE(far) << far.error().display();
  EXPECT_EQ(far->events_deleted, 0);
  // The last day is now two before the day of the maximum time, so the n pair is inside the depth.
  // The window reaches back to the minimum time, where m1 gives way to m2.
  auto now_max = thin_history(conn(), 1, kMax);
  ASSERT_TRUE(now_max) << now_max.error().display();
  EXPECT_EQ(events_left(), (std::vector<std::string>{"m2", "n1", "n2"}));
  // The last day falls below the representable times. Saturation keeps the bounds from wrapping,
  // and the run has to succeed.
  auto now_min = thin_history(conn(), 1, kMin);
  ASSERT_TRUE(now_min) << now_min.error().display();
}

// A day just past either end of the 64-bit times holds no millisecond: an
// instruction for it thins nothing, however its bounds would wrap.
TEST_F(Thinning, AnInstructionForADayJustPastTheTimesThinsNothing) {
  // Each event is alone in its day. Bounds that wrapped into a range covering both days would put
  // them in one name slot and delete d1.
  put({.id = "d1", .object = "a", .at = 30 * kDay});
  put({.id = "d2", .object = "a", .at = 31 * kDay});
  const std::int64_t last_day = kMax / kDay;  // partly representable
  // Division truncates toward zero, so one is subtracted to reach the day that holds the minimum
  // time.
  const std::int64_t first_day = kMin / kDay - 1;
  const std::vector<HistoryThinning> pulled{{.id = 1, .day = last_day + 1, .object_ids = {"a"}},
                                            {.id = 2, .day = first_day - 1, .object_ids = {"a"}}};
  EXPECT_EQ(*apply_pulled_thinnings(conn(), pulled), 0);
  EXPECT_EQ(events_left(), (std::vector<std::string>{"d1", "d2"}));
}

// Inside a caller's transaction, a failing run undoes its own writes only.
TEST_F(Thinning, AFailingRunInsideACallersTransactionUndoesOnlyItself) {
  put({.id = "n1", .at = 1});
  put({.id = "n2", .at = 2});
  // Instructions are inserted after the events are deleted and the revision is bumped, so refusing
  // them makes the run fail when it already has writes to undo.
  exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.history_thinnings BEGIN SELECT RAISE(ABORT, 'non'); END");
  const auto revision_before = revision();
  // With a transaction already open, the run works as a savepoint within it.
  exec("BEGIN");
  add_object("mine", "Du appelant");
  // The last day is 100 - 1 - 1 = 98, which covers both renames of day 0, so n1 is deleted before
  // the trigger fires.
  auto run = thin_history(conn(), 1, 100 * kDay);
  ASSERT_FALSE(run);
  exec("COMMIT");
  EXPECT_EQ(events_left(), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(marks(), ThinningProgress{});
  // The bump made before the failing insert is undone together with the deletions.
  EXPECT_EQ(revision(), revision_before);
  // The caller's own row, written before the failure, is still committed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = 'mine'"), 1);
  // Alone, the same failure leaves nothing either.
  ASSERT_FALSE(thin_history(conn(), 1, 100 * kDay));
  EXPECT_EQ(events_left(), (std::vector<std::string>{"n1", "n2"}));
}

}  // namespace
}  // namespace ombrel
