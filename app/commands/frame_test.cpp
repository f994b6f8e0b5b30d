// The frame of the command bodies and the change hook, on a real workspace
// file: the fixed refusals, a core error's text, the stamp, and what each
// reported operation leaves in the revision counter and the outgoing queue.
#include "app/commands/frame.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <stdexcept>
#include <vector>

#include "app/testing/workspace_queue.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::app {
namespace {

using testing::metadata_revision;
using testing::queued_rows;

// The session starts with nothing open, so a test that needs a workspace calls open() first. dir_
// is declared before session_, hence destroyed after it: the connection is gone before the
// directory object ends.
class Frame : public ::testing::Test {
 protected:
  void open(bool remote) {
    auto conn = open_workspace_db(dir_.path() / "w.db");
    // A failed ASSERT leaves only this helper, not the test that called it; session_.open then
    // stays empty.
    ASSERT_TRUE(conn) << conn.error().display();
    ASSERT_TRUE(migrate_workspace_db(*conn));
    // The connection moves into the session, so conn() is the way to it from here on. The id "w-1"
    // is the one the log tests expect between parentheses.
    session_.open.emplace(OpenWorkspace{"w-1", std::move(*conn), remote});
  }
  // Valid only after open() has succeeded: the optional is dereferenced without a check.
  db::Connection& conn() { return session_.open->conn; }

  // A body that reports `n` changes.
  TextResult<int> report(int n) {
    // The body ignores its stamp and returns n, so a test can tell that the body's own result came
    // through even when the revision or the queue failed.
    return with_change(session_, std::optional<std::string>("p-1"), [&](OpenWorkspace& open, const ChangeStamp&) {
      for (int i = 0; i < n; ++i) {
        // The numbered ids make order visible: report(3) pushes o-0, o-1, o-2.
        queue_push(open, MetadataOp::SetObjectTags{"o-" + std::to_string(i), {}});
      }
      return n;
    });
  }

  ombrel::testing::TempDir dir_;
  WorkspaceSession session_;
  testing::QueueRowsWriter queue_;
};

TEST_F(Frame, NothingOpenIsRefusedBeforeTheBodyRuns) {
  // Shared by both bodies and checked once at the end, so it catches either of them running.
  bool ran = false;
  auto read = with_workspace(session_, [&](OpenWorkspace&) { ran = true; });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Aucun workspace ouvert (ouvrir un workspace d'abord)");
  auto changed = with_change(session_, std::nullopt, [&](OpenWorkspace&, const ChangeStamp&) { ran = true; });
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), kNoWorkspaceOpen);
  EXPECT_FALSE(ran);
}

TEST_F(Frame, ABodyThatThrowsPoisonsTheSessionForEveryLaterBody) {
  open(false);
  // The exception must reach the caller instead of turning into an error text. The return type is
  // written out because a lambda that only throws would deduce void.
  EXPECT_THROW(with_workspace(session_, [](OpenWorkspace&) -> int { throw std::runtime_error("inside"); }),
               std::runtime_error);
  bool ran = false;
  // Two rounds, because the refusal must last: reporting it once does not clear it.
  for (int i = 0; i < 2; ++i) {
    auto again = with_workspace(session_, [&](OpenWorkspace&) { ran = true; });
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  }
  EXPECT_FALSE(ran);
}

TEST_F(Frame, ACoreErrorBecomesItsDisplayText) {
  open(false);
  // Three kinds of body result follow: a core error is turned into its display text, a text error
  // passes unchanged, and a plain value comes back as a success.
  auto refused = with_workspace(session_, [](OpenWorkspace&) -> Result<int> {
    return std::unexpected(CoreError::rule("Un Type intégré ne peut pas être supprimé."));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Un Type intégré ne peut pas être supprimé.");
  auto own = with_workspace(session_, [](OpenWorkspace&) -> TextResult<int> { return std::unexpected("texte"); });
  EXPECT_EQ(own.error(), "texte");
  // The lambda returns the id by value, so the caller holds its own string and no reference into
  // the session.
  auto value = with_workspace(session_, [](OpenWorkspace& open) { return open.workspace_id; });
  EXPECT_EQ(value, "w-1");
}

TEST_F(Frame, TheStampNamesTheAuthorAtTheCurrentMillisecond) {
  open(false);
  // Run with and without an author: a missing one must stay missing in the stamp.
  for (const std::optional<std::string>& author : {std::optional<std::string>("p-1"), std::optional<std::string>()}) {
    // Read before the call and again after it, the clock brackets the stamp without assuming how
    // long the body takes.
    const auto before = unix_now_ms();
    ChangeStamp seen;
    ASSERT_TRUE(with_change(session_, author, [&](OpenWorkspace&, const ChangeStamp& stamp) { seen = stamp; }));
    EXPECT_EQ(seen.changed_by, author);
    EXPECT_FALSE(seen.caused_by);
    EXPECT_GE(seen.changed_at_ms, before);
    EXPECT_LE(seen.changed_at_ms, unix_now_ms());
    // A present time in seconds is around 1.7 thousand million, far below this bound, while in
    // milliseconds it is above it.
    EXPECT_GT(seen.changed_at_ms, 1'000'000'000'000) << "milliseconds, not seconds";
  }
}

TEST_F(Frame, ALocalWorkspaceCountsEachOperationAndQueuesNothing) {
  open(false);
  // Only the difference counts, so the test does not depend on the number a new workspace starts
  // with.
  const auto before = metadata_revision(conn());
  ASSERT_EQ(report(3), 3);
  // One step per operation, not one per body: three pushes in a single with_change add 3.
  EXPECT_EQ(metadata_revision(conn()), before + 3);
  EXPECT_TRUE(queued_rows(conn()).empty());
}

TEST_F(Frame, ARemoteWorkspaceQueuesEachOperationInReportOrder) {
  open(true);
  const auto before = metadata_revision(conn());
  ASSERT_EQ(report(3), 3);
  EXPECT_EQ(metadata_revision(conn()), before + 3);
  // Comparing whole vectors checks the number of rows and their order together.
  EXPECT_EQ(queued_rows(conn()), (std::vector<std::string>{"set_object_tags:o-0", "set_object_tags:o-1",
                                                           "set_object_tags:o-2"}));
}

TEST_F(Frame, ARevisionThatCannotBeBumpedIsLoggedOncePerOperation) {
  open(true);
  // Without its table the revision cannot be written, while the queue's own table stays usable.
  ASSERT_TRUE(db::run(conn(), "DROP TABLE metadata_revision"));
  ::testing::internal::CaptureStderr();
  // Only report() runs between capture and release, so the line count below is not disturbed by
  // the setup.
  auto done = report(2);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(done, 2);
  const std::string line = "[ombrel] révision des métadonnées non incrémentée (w-1) : ";
  // Position 0 means the log opens with this line. The next search starts at 1, past that first
  // match, so it can only succeed on a second copy.
  EXPECT_EQ(log.find(line), 0u) << log;
  EXPECT_NE(log.find(line, 1), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  // The operations still travel.
  EXPECT_EQ(queued_rows(conn()).size(), 2u);
}

TEST_F(Frame, AQueueThatRefusesIsLoggedAndTheBodySucceeds) {
  open(true);
  // The reverse case: the queue's table is gone and the revision's remains, so the count must
  // still go up by one.
  ASSERT_TRUE(db::run(conn(), "DROP TABLE sync_queue"));
  const auto before = metadata_revision(conn());
  ::testing::internal::CaptureStderr();
  auto done = report(1);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(done, 1);
  EXPECT_EQ(metadata_revision(conn()), before + 1);
  // Searching backwards from position 0 can match only there, which makes this a test of how the
  // log starts.
  EXPECT_EQ(log.rfind("[ombrel] mise en file du push échouée (w-1) : ", 0), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// What the queue refused waits in the open workspace, whole and in the
// order made, and goes in all at once or not at all: ahead of the next
// operation, or when a round asks for it (app/commands/sync.cpp).
TEST_F(Frame, OperationsTheQueueRefusedWaitAndGoInTogetherInTheirOrder) {
  open(true);
  int accepted = 0;  // calls the queue takes before it refuses again
  MetadataEnqueue previous;
  // The hook captures previous by reference before it has a value. The assignment fills it with
  // the replaced hook, and the new one is first called later, by report().
  previous = set_metadata_enqueue([&](db::Connection& c, const MetadataOp& op) -> Status {
    // The counter falls on refusals too and can go below zero, so the steps below assign it afresh
    // instead of adding to it.
    if (accepted-- <= 0) return fail(CoreError::rule("disque plein"));
    return previous(c, op);
  });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(report(2), 2);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("disque plein ; 2 opération(s) en attente"), std::string::npos) << log;
  EXPECT_EQ(unqueued_count(*session_.open), 2u);
  // The first waiting operation is accepted and the second refused. The queue must then be empty,
  // so the row already taken has to be undone, and both keep waiting.
  accepted = 1;
  EXPECT_FALSE(queue_unqueued(*session_.open));
  EXPECT_TRUE(queued_rows(conn()).empty());
  EXPECT_EQ(unqueued_count(*session_.open), 2u);
  accepted = 100;
  // The new push first sends o-0 and o-1, then o-2, which gives the order checked below.
  queue_push(*session_.open, MetadataOp::SetObjectTags{"o-2", {}});
  // The installed hook refers to locals of this test, so the former one goes back before they end.
  set_metadata_enqueue(std::move(previous));
  EXPECT_EQ(queued_rows(conn()), (std::vector<std::string>{"set_object_tags:o-0", "set_object_tags:o-1",
                                                           "set_object_tags:o-2"}));
  EXPECT_EQ(unqueued_count(*session_.open), 0u);
  // With nothing waiting, the call succeeds.
  EXPECT_TRUE(queue_unqueued(*session_.open));
}

TEST_F(Frame, AWorkspaceIdCannotForgeALogLine) {
  auto conn = open_workspace_db(dir_.path() / "w.db");
  ASSERT_TRUE(conn && migrate_workspace_db(*conn));
  ASSERT_TRUE(db::run(*conn, "DROP TABLE metadata_revision"));
  // Built by hand because open() fixes the id. The workspace is local, so the missing revision
  // table is the one cause of a log line.
  OpenWorkspace open{"w\n[ombrel] faux", std::move(*conn), false};
  ::testing::internal::CaptureStderr();
  queue_push(open, MetadataOp::SetObjectTags{"o", {}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The single newline is the one ending the line; the id's own must appear as a backslash and an
  // n.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("(w\\n[ombrel] faux)"), std::string::npos) << log;
}

// A step's share of rows, chunk by chunk: the chunks it hands on, each
// never empty, until the rows end, the step's bound is reached, or the
// time is spent (past the first chunk), the commit the rows taken will cost
// counted in it; a failing chunk ends it with its error.
TEST(StepRows, EachChunkHoldsRowsAndTheStepEndsWithThem) {
  using namespace std::chrono_literals;
  // The last field holds the expected chunk sizes; the others are the inputs to take_rows_for.
  struct Case {
    std::size_t rows, chunk, at_most;
    std::chrono::steady_clock::duration time, commit_per_row;
    std::vector<std::size_t> chunks;
  };
  // The bound is looked at between chunks and does not cut one: with at most 30, 25 rows are still
  // under it, so a second full chunk goes and 50 are taken. For the commit cost, 25 rows at 150 s
  // make 3750 s, past the hour, so one chunk; at 100 s they make 2500 s, so a second follows and
  // 5000 s ends the step.
  for (const Case& c :
       {Case{60, 25, 500, 1h, 0s, {25, 25, 10}}, Case{50, 25, 500, 1h, 0s, {25, 25}},
        Case{60, 25, 30, 1h, 0s, {25, 25}}, Case{60, 25, 500, 0s, 0s, {25}}, Case{0, 25, 500, 1h, 0s, {}},
        Case{60, 25, 500, 1h, 150s, {25}}, Case{60, 25, 500, 1h, 100s, {25, 25}}}) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, at most " + std::to_string(c.at_most));
    const std::vector<int> rows(c.rows, 1);
    std::vector<std::size_t> chunks;
    auto taken = take_rows_for(
        std::span<const int>(rows), c.chunk, c.at_most, c.time,
        [&](std::span<const int> chunk) -> Status {
          chunks.push_back(chunk.size());
          // An empty chunk would fail the whole step, so the zero-row case must never reach this
          // callback.
          if (chunk.empty()) return std::unexpected(CoreError::rule("vide"));
          return {};
        },
        c.commit_per_row);
    ASSERT_TRUE(taken) << taken.error().display();
    EXPECT_EQ(chunks, c.chunks);
    std::size_t sum = 0;
    for (std::size_t n : c.chunks) sum += n;
    EXPECT_EQ(*taken, sum);
  }
  const std::vector<int> rows(60, 1);
  int calls = 0;
  auto failed = take_rows_for(std::span<const int>(rows), 25, 500, std::chrono::hours(1),
                              [&](std::span<const int>) -> Status {
                                // The second of three possible chunks fails. The count of 2 below
                                // shows that the last ten rows were not offered after the error.
                                return ++calls == 2 ? Status(std::unexpected(CoreError::rule("disque"))) : Status{};
                              });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "disque");
  EXPECT_EQ(calls, 2);
}

TEST(NotFoundErrors, NameTheirSubject) {
  EXPECT_EQ(object_type_not_found_error("t-9").display(), "Type introuvable : « t-9 ».");
  EXPECT_EQ(tag_not_found_error("g-9").display(), "Tag introuvable : « g-9 ».");
  // A core error that has its own text keeps it unchanged here.
  EXPECT_EQ(content_cache_error_text(CoreError::rule("Refus.")), "Refus.");
}

}  // namespace
}  // namespace ombrel::app
