// The edges of the push queue: a body filled to its target to the byte, and
// the journal read sent back to its start by an object held again.
#include "core/sync/queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/rows.hpp"
#include "core/model/objects.hpp"
#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

using M = MetadataOp;

class QueueBounds : public testing::PmWorkspace {
 protected:
  PushBody body(PushBodyLimits limits) {
    auto b = build_push_body(conn(), limits);
    EXPECT_TRUE(b) << b.error().display();
    return b ? std::move(*b) : PushBody{};
  }
};

TEST_F(QueueBounds, ARowThatBringsTheBodyToItsTargetToTheByteGoesInIt) {
  for (const char* key : {"k0", "k1", "k2"}) ASSERT_TRUE(enqueue_metadata_op(conn(), M{M::SetSetting{key, "v"}}));
  const std::size_t whole = body(PushBodyLimits{}).text.size();
  EXPECT_EQ(body(PushBodyLimits{whole, 2 * whole}).op_count, 3u);
  EXPECT_EQ(body(PushBodyLimits{whole - 1, 2 * whole}).op_count, 2u);
}

// An object deleted for good and held again (pulled back, restored) has
// events that the journal read skipped while it was gone: only then does the
// next read start over; otherwise each round would read the whole journal.
TEST_F(QueueBounds, OnlyAPurgedObjectHeldAgainSendsTheJournalReadBackToItsStart) {
  auto page = create_object_with_baseline(conn(), NewObject{"page", "Revenue", {}, {}});
  ASSERT_TRUE(page);
  const EventCursor read{9, "e-3"};
  struct Case {
    const char* name;
    std::vector<std::string> purged;
    EventCursor cursor_after;
    std::vector<std::string> still_purged;
  };
  const std::vector<Case> cases = {
      {"nothing purged", {}, read, {}},
      {"purged and still gone", {"gone"}, read, {"gone"}},
      {"purged, one held again", {page->id, "gone"}, EventCursor{}, {"gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM purged_objects;");
    for (const auto& id : c.purged)
      ASSERT_TRUE(db::run(conn(), "INSERT INTO purged_objects (object_id, purged_at) VALUES (?1, 1)", {id}));
    ASSERT_TRUE(set_last_pulled_event_cursor(conn(), read));
    auto done = rewind_journal_of_revived_objects(conn());
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(read_last_pulled_event_cursor(conn()), c.cursor_after);
    auto left = db::read_all_rows(conn(), "SELECT object_id FROM purged_objects ORDER BY object_id", {},
                                  db::column_text);
    ASSERT_TRUE(left) << left.error().display();
    EXPECT_EQ(*left, c.still_purged);
  }
}

}  // namespace
}  // namespace ombrel
