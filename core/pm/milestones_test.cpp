/*
 * Checks the life of a milestone from creation to closing, archiving and deletion. Most cases
 * start from the fixture's milestone "Jalon", whose four tasks give 2 done of 3 live, and the
 * expected counters follow from that. Refusals are compared by their exact sentence, and stored
 * rows are read back to confirm what was or was not written.
 */
#include "core/pm/milestones.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

// The fixture leaves `ids_` in creation order: 0 and 1 done, 2 in progress, 3 archived. The tests
// rely on these indexes.
class Milestones : public testing::PmWorkspace {
 protected:
  // Three live tasks, two of them done, and one archived task.
  void SetUp() override {
    PmWorkspace::SetUp();
    auto m = create_milestone(conn(), "Jalon", "2025-02-01");
    ASSERT_TRUE(m);
    m_ = m->id;
    const auto w = workstream();
    for (const char* title : {"Faite", "Faite aussi", "En cours", "Archivée"}) ids_.push_back(task(title, w).id);
    // No WHERE clause: all four tasks are attached, the archived one included, so that counting it
    // by mistake would give a total of 4 instead of 3.
    exec("UPDATE task_details SET milestone_id = '" + m_ + "';");
    exec("UPDATE task_details SET status_id = 'done' WHERE object_id IN ('" + ids_[0] + "', '" + ids_[1] + "');");
    exec("UPDATE task_details SET status_id = 'in_progress' WHERE object_id = '" + ids_[2] + "';");
    exec("UPDATE task_details SET archived_at = 5 WHERE object_id = '" + ids_[3] + "';");
  }
  std::string m_;
  std::vector<std::string> ids_;
};

// Drops the value and keeps only the outcome, so that calls returning different `Result` types fit
// the same `std::function<Status()>` in the table of refusals.
template <class T>
Status milestone_status(const Result<T>& r) {
  if (r) return {};
  return fail(r.error());
}

using testing::rule_text;

TEST_F(Milestones, CreationAndEditsTrimTheNameAndNeedADate) {
  struct Case {
    std::string name;
    std::string date;
    std::optional<std::string> refusal;
  };
  // The first row is accepted and goes on to the edit checks; the others stop at their refusal.
  // The second name includes a no-break space, which the Unicode trimming must treat as blank.
  const Case cases[] = {
      {"  Livraison ", " 2025-03-01 ", std::nullopt},
      {" \u00a0", "2025-03-01", "le nom de la milestone ne peut pas être vide"},
      {"Livraison", "  ", "une milestone est un objectif daté : la date est obligatoire"},
  };
  for (const auto& c : cases) {
    auto made = create_milestone(conn(), c.name, c.date);
    if (c.refusal) {
      ASSERT_FALSE(made);
      EXPECT_EQ(rule_text(made.error()), *c.refusal);
      continue;
    }
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(made->name, "Livraison");
    // The date keeps its surrounding spaces, unlike the name.
    EXPECT_EQ(made->due_date, " 2025-03-01 ");
    EXPECT_FALSE(made->closed_at || made->archived_at);
    EXPECT_EQ(*get_milestone(conn(), made->id), made);
    auto edited = update_milestone(conn(), made->id, std::string(" Autre "), std::string("2025-04-01"));
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->name, "Autre");
    EXPECT_EQ(edited->due_date, "2025-04-01");
    EXPECT_EQ(edited->created_at, made->created_at);
    // An absent name is left alone, so the refusal can only come from the blank date.
    auto blank = update_milestone(conn(), made->id, std::nullopt, std::string(" "));
    ASSERT_FALSE(blank);
    EXPECT_EQ(rule_text(blank.error()), "une milestone est un objectif daté : la date est obligatoire");
  }
  auto missing = update_milestone(conn(), "absent", std::nullopt, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(rule_text(missing.error()), "milestone introuvable");
}

// The archived fourth task is left out of the total, hence 3. The table then tries each command
// that must be refused on a closed milestone, plus one on an unknown id.
TEST_F(Milestones, ClosingFreezesTheLiveTasksProgress) {
  auto closed = close_milestone(conn(), m_);
  ASSERT_TRUE(closed) << closed.error().display();
  EXPECT_TRUE(closed->closed_at);
  EXPECT_EQ(closed->closed_done, 2);
  EXPECT_EQ(closed->closed_total, 3);
  EXPECT_EQ(*get_milestone(conn(), m_), closed);

  struct Case {
    const char* name;
    std::function<Status()> run;
    std::string refusal;
  };
  auto& c_ = conn();
  const Case refusals[] = {
      {"close again", [&] { return milestone_status(close_milestone(c_, m_)); },
       "cette milestone est déjà clôturée"},
      {"cut again", [&] { return milestone_status(cut_milestone_scope(c_, m_)); },
       "cette milestone est déjà clôturée"},
      {"edit", [&] { return milestone_status(update_milestone(c_, m_, std::string("X"), std::nullopt)); },
       "cette milestone est clôturée et gelée"},
      {"close unknown", [&] { return milestone_status(close_milestone(c_, "absent")); },
       "milestone introuvable"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    auto r = c.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(rule_text(r.error()), c.refusal);
  }
  // Archiving a closed milestone is accepted; the first stamp stays.
  ASSERT_TRUE(archive_milestone(conn(), m_));
  // Replaces the stamp by a recognisable value. If the second archiving wrote again, the current
  // time would show up in place of 3.
  exec("UPDATE pm_milestones SET archived_at = 3;");
  ASSERT_TRUE(archive_milestone(conn(), m_));
  EXPECT_EQ(get_milestone(conn(), m_)->value().archived_at, 3);
  ASSERT_TRUE(restore_milestone(conn(), m_));
  EXPECT_FALSE(get_milestone(conn(), m_)->value().archived_at);
}

// An empty milestone can be closed, and its counters are stored as zeros.
TEST_F(Milestones, AMilestoneWithoutTasksClosesWithZeroOfZero) {
  auto empty = create_milestone(conn(), "Vide", "2025-01-01");
  ASSERT_TRUE(empty);
  auto closed = close_milestone(conn(), empty->id);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->closed_done, 0);
  EXPECT_EQ(closed->closed_total, 0);
}

TEST_F(Milestones, CuttingDetachesTheUnfinishedLiveTasksThenCloses) {
  auto cut = cut_milestone_scope(conn(), m_);
  ASSERT_TRUE(cut) << cut.error().display();
  EXPECT_EQ(cut->milestone.closed_done, 2);
  // The total drops from 3 to 2 because the unfinished task left before the count was taken.
  EXPECT_EQ(cut->milestone.closed_total, 2);
  ASSERT_EQ(cut->detached.size(), 1u);
  EXPECT_EQ(cut->detached[0].id, ids_[2]);
  // The returned task was read after the detaching; a copy taken earlier would still carry the
  // milestone id.
  EXPECT_FALSE(cut->detached[0].milestone_id);
  EXPECT_EQ(read(ids_[3]).milestone_id, m_);  // the archived task stays attached
  EXPECT_EQ(read(ids_[0]).milestone_id, m_);
}

// The failure hits the closing write, which is an UPDATE because the row exists. The tasks were
// already detached by then, so finding task 2 still attached proves the rollback.
TEST_F(Milestones, AFailureWhileClosingLeavesNothingDetached) {
  fail_on("UPDATE", "pm_milestones");
  auto cut = cut_milestone_scope(conn(), m_);
  ASSERT_FALSE(cut);
  clear_failures();
  EXPECT_EQ(read(ids_[2]).milestone_id, m_);
  EXPECT_FALSE(get_milestone(conn(), m_)->value().closed_at);
  // Run again, it detaches and closes.
  auto again = cut_milestone_scope(conn(), m_);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->detached.size(), 1u);
}

// Tasks keep an id that has no row, so readers must accept a milestone that cannot be found.
// Deleting or restoring an unknown id succeeds without effect.
TEST_F(Milestones, DeletionLeavesTheTasksPointingAtTheMissingId) {
  ASSERT_TRUE(delete_milestone(conn(), m_));
  EXPECT_FALSE(get_milestone(conn(), m_)->has_value());
  EXPECT_EQ(read(ids_[0]).milestone_id, m_);
  EXPECT_TRUE(delete_milestone(conn(), "absent"));
  EXPECT_TRUE(restore_milestone(conn(), "absent"));
}

// "Jalon" from the fixture is due 2025-02-01 and falls between the two others. Comparing dates as
// text matches the calendar here because year, month and day are zero-padded and in that order.
TEST_F(Milestones, TheListIsOrderedByDueDateText) {
  ASSERT_TRUE(create_milestone(conn(), "Octobre", "2025-10-01"));
  ASSERT_TRUE(create_milestone(conn(), "Janvier", "2025-01-15"));
  std::vector<std::string> names;
  auto listed = list_milestones(conn());
  ASSERT_TRUE(listed);
  for (const auto& m : *listed) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Janvier", "Jalon", "Octobre"}));
}

// The received row closes the milestone at 1 of 4 although the local tasks would give 2 of 3: the
// counters are taken as sent, not recomputed. Only `created_at` is ignored, so the expected row
// gets the stored value back before the comparison.
TEST_F(Milestones, AReceivedRowKeepsItsCreationTime) {
  auto stored = get_milestone(conn(), m_)->value();
  PmMilestone pulled = stored;
  pulled.created_at = 1;
  pulled.name = "Reçue";
  pulled.closed_at = 10;
  pulled.closed_done = 1;
  pulled.closed_total = 4;
  ASSERT_TRUE(upsert_milestone_row(conn(), pulled));
  pulled.created_at = stored.created_at;
  EXPECT_EQ(get_milestone(conn(), m_)->value(), pulled);
}

}  // namespace
}  // namespace ombrel
