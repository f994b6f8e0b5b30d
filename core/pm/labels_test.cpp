/*
 * Checks the label writes against a workspace database, reading rows back through the query
 * functions. The cases cover seeding (first run, partly filled, failing midway), the reassignment
 * of tasks when a type is deleted, and the stale ids that remain after a discipline is deleted.
 * Failures are injected per statement kind and table with `fail_on` and lifted with
 * `clear_failures`.
 */
#include "core/pm/labels.hpp"

#include <gtest/gtest.h>

#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

using Labels = testing::PmWorkspace;

// Flattens a label to "name color position" and leaves out the id, which is random for seeded rows
// and could not be compared with a literal.
template <class Label>
std::vector<std::string> describe_labels(const std::vector<Label>& labels) {
  std::vector<std::string> out;
  for (const auto& l : labels) out.push_back(l.name + " " + l.color + " " + std::to_string(l.position));
  return out;
}

TEST_F(Labels, SeedingFillsEachEmptyListOnce) {
  auto seeded = seed_pm_labels(conn());
  ASSERT_TRUE(seeded) << seeded.error().display();
  EXPECT_EQ(describe_labels(seeded->task_types),
            (std::vector<std::string>{"Tâche #6b7fd7 0", "Bug #d76b6b 1", "Amélioration #6bd78f 2",
                                      "Feature Request #d7b96b 3"}));
  EXPECT_EQ(describe_labels(seeded->disciplines),
            (std::vector<std::string>{"Designer #c76bd7 0", "Dev #6bb5d7 1", "QA #d7a06b 2"}));
  EXPECT_NE(seeded->task_types[0].id, seeded->task_types[1].id);
  // Compares whole rows, ids included: what seeding reports must equal what is stored, in the same
  // order.
  EXPECT_EQ(*list_task_types(conn()), seeded->task_types);
  EXPECT_EQ(*list_disciplines(conn()), seeded->disciplines);
  // The second run finds both tables filled, so it reports nothing and the count stays at 4.
  auto again = seed_pm_labels(conn());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->task_types.empty() && again->disciplines.empty());
  EXPECT_EQ(list_task_types(conn())->size(), 4u);
}

// One row, even with an id and name unlike the defaults, is enough to count the type list as
// filled. The disciplines are judged on their own table and still get their 3 rows.
TEST_F(Labels, ACustomTypeKeepsTheDefaultsOutOfItsListOnly) {
  ASSERT_TRUE(upsert_task_type(conn(), PmTaskType{"mine", "À moi", "#000000", 0}));
  auto seeded = seed_pm_labels(conn());
  ASSERT_TRUE(seeded);
  EXPECT_TRUE(seeded->task_types.empty());
  EXPECT_EQ(seeded->disciplines.size(), 3u);
}

// Task types are seeded before disciplines, so the four type rows are already written when the
// injected failure strikes. Finding the type list empty afterwards shows that the transaction took
// them back.
TEST_F(Labels, AFailedSeedingLeavesBothListsEmpty) {
  fail_on("INSERT", "pm_disciplines");
  auto seeded = seed_pm_labels(conn());
  ASSERT_FALSE(seeded);
  clear_failures();
  EXPECT_TRUE(list_task_types(conn())->empty());
  // So the next enabling seeds (and reports) the whole set.
  auto again = seed_pm_labels(conn());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->task_types.size(), 4u);
}

TEST_F(Labels, DeletingATypeMovesItsTasksToTheReplacement) {
  ASSERT_TRUE(upsert_task_type(conn(), PmTaskType{"task", "Tâche", "#6b7fd7", 0}));
  ASSERT_TRUE(upsert_task_type(conn(), PmTaskType{"bug", "Bug", "#d76b6b", 1}));
  const auto a = task("A");
  const auto b = task("B");
  // Task A is archived as well as typed, to show that the move does not skip archived tasks.
  exec("UPDATE task_details SET type_id = 'bug', archived_at = 4 WHERE object_id = '" + a.id + "';");
  exec("UPDATE task_details SET type_id = 'bug' WHERE object_id = '" + b.id + "';");
  ASSERT_TRUE(delete_task_type(conn(), "bug", std::string("task")));
  EXPECT_EQ(read(a.id).type_id, "task");
  EXPECT_EQ(read(b.id).type_id, "task");
  EXPECT_EQ(list_task_types(conn())->size(), 1u);
  // Without a replacement the same tasks end up with no type at all, and deleting the last type is
  // allowed.
  ASSERT_TRUE(delete_task_type(conn(), "task", std::nullopt));
  EXPECT_FALSE(read(a.id).type_id);
  EXPECT_TRUE(list_task_types(conn())->empty());
}

TEST_F(Labels, UpsertsMoveLabelsAndDeletingADisciplineLeavesTheArrays) {
  ASSERT_TRUE(upsert_discipline(conn(), PmDiscipline{"dev", "Dev", "#6bb5d7", 0}));
  ASSERT_TRUE(upsert_discipline(conn(), PmDiscipline{"qa", "QA", "#d7a06b", 1}));
  // Same id as the first row, so this updates it: the name changes and the position goes from 0 to
  // 2, which puts it after "QA" at 1 in the listing.
  ASSERT_TRUE(upsert_discipline(conn(), PmDiscipline{"dev", "Développement", "#6bb5d7", 2}));
  EXPECT_EQ(describe_labels(*list_disciplines(conn())),
            (std::vector<std::string>{"QA #d7a06b 1", "Développement #6bb5d7 2"}));
  const auto t = task("T");
  exec("UPDATE task_details SET disciplines = '[\"dev\"]';");
  ASSERT_TRUE(delete_discipline(conn(), "dev"));
  // The task's JSON array still names "dev" although the row is gone, so readers of the array must
  // cope with ids that have no discipline.
  EXPECT_EQ(read(t.id).disciplines, "[\"dev\"]");
  EXPECT_EQ(list_disciplines(conn())->size(), 1u);
}

}  // namespace
}  // namespace ombrel
