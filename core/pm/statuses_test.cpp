/*
 * Checks status deletion and received statuses against a workspace database. Deletion runs over a
 * table of cases that differ in the fallback asked for and the one obtained; the other tests cover
 * the last status, an absent one, and rows stored or dropped. Captured standard error tells a
 * logged refusal from a silent one.
 */
#include "core/pm/statuses.hpp"

#include <gtest/gtest.h>

#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

using Statuses = testing::PmWorkspace;

TEST_F(Statuses, DeletionMovesTheTasksToTheFallback) {
  struct Case {
    const char* name;
    const char* extra_status;  // inserted first, or ""
    std::string deleted;
    std::optional<std::string> asked;
    std::string fallback;
    bool validator_kept;
  };
  const Case cases[] = {
      {"no other of its category", "", "in_progress", std::nullopt, "todo", false},
      {"asked one of another category", "", "done", std::string("in_validation"), "in_validation", false},
      {"second done status", "('shipped', 'Livré', 'done', NULL, 9)", "shipped", std::nullopt, "done", true},
      {"asked one is the deleted one", "('shipped', 'Livré', 'done', NULL, 9)", "shipped", std::string("shipped"),
       "done", true},
      {"asked one does not exist", "", "in_progress", std::string("nope"), "todo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The four statuses are rebuilt on each round, since the previous case deleted one and may
    // have added "shipped".
    exec(
        "DELETE FROM task_statuses; INSERT INTO task_statuses VALUES ('todo', 'À faire', 'todo', NULL, 0), "
        "('in_progress', 'En cours', 'in_progress', NULL, 1), ('in_validation', 'En validation', 'in_validation', "
        "NULL, 2), ('done', 'Terminé', 'done', NULL, 3);");
    if (*c.extra_status) exec(std::string("INSERT INTO task_statuses VALUES ") + c.extra_status + ";");
    const auto w = workstream();
    auto t = task("T", w);
    // Position 7 and date 3 are marks: they must come through the move unchanged, which shows that
    // the task isn't placed again at the end of its new column.
    exec("UPDATE task_details SET status_id = '" + c.deleted + "', validated_by = 'ann', position = 7, "
         "status_changed_at = 3 WHERE object_id = '" + t.id + "';");
    auto deleted = delete_task_status_with_fallback(conn(), c.deleted, c.asked);
    ASSERT_TRUE(deleted) << deleted.error().display();
    // No category means that the status row is gone.
    EXPECT_FALSE(*task_status_category(conn(), c.deleted));
    const auto after = read(t.id);
    EXPECT_EQ(after.status, c.fallback);
    EXPECT_EQ(after.validated_by, c.validator_kept ? std::optional<std::string>("ann") : std::nullopt);
    EXPECT_EQ(after.position, 7);
    EXPECT_EQ(after.status_changed_at, 3);
  }
}

TEST_F(Statuses, TheLastStatusIsKeptAndAnUnknownOneIgnored) {
  // With "done" alone left, no fallback exists and the deletion must be declined with a line.
  exec("DELETE FROM task_statuses WHERE id <> 'done';");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(delete_task_status_with_fallback(conn(), "done", std::nullopt));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ombrel] statut done gardé : c'est le dernier\n");
  EXPECT_EQ(list_task_statuses(conn())->size(), 1u);
  ::testing::internal::CaptureStderr();
  // An absent status also returns success, but without a line, unlike the last one above.
  EXPECT_TRUE(delete_task_status_with_fallback(conn(), "absent", std::nullopt));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Statuses, AReceivedStatusIsStoredUnlessItsCategoryIsUnknown) {
  ::testing::internal::CaptureStderr();
  // "Blocked" is close to no accepted word, so the row is dropped and its id stays unknown.
  ASSERT_TRUE(upsert_task_status_row(conn(), TaskStatus{"blocked", "Bloqué", "Blocked", std::nullopt, 5}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ombrel] statut blocked écarté : catégorie inconnue (Blocked)\n");
  EXPECT_FALSE(*task_status_category(conn(), "blocked"));
  const TaskStatus review{"review", "Relecture", "in_validation", std::string("#123456"), 5};
  ASSERT_TRUE(upsert_task_status_row(conn(), review));
  const TaskStatus renamed{"todo", "Backlog", "in_progress", std::nullopt, 8};
  ASSERT_TRUE(upsert_task_status_row(conn(), renamed));
  auto statuses = list_task_statuses(conn());
  ASSERT_TRUE(statuses);
  ASSERT_EQ(statuses->size(), 5u);
  EXPECT_EQ((*statuses)[3], review);
  EXPECT_EQ((*statuses)[4], renamed);
}

}  // namespace
}  // namespace ombrel
