/*
 * Exercises the project-management reads against a migrated workspace, seeding each test with
 * plain SQL through `execute_batch` and comparing what the query functions return. The leading `*`
 * or `->` opens the Result, so `EXPECT_FALSE(*read)` on an optional asserts a read that succeeded
 * and found nothing, not a failed one. The later block checks the revision count instead: it runs
 * a list of writes in order and compares the count read before and after each.
 */
#include "core/query/pm.hpp"

#include <gtest/gtest.h>

#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using PmRows = testing::MigratedWorkspace;

// No row is inserted here, so the four statuses come with the workspace itself. A maximum over no
// rows is absent rather than 0, which keeps an empty column apart from one whose highest position
// is 0; `next_workstream_position` has already resolved that case and gives 0.
TEST_F(PmRows, EmptyWorkspaceStartsEverySequence) {
  EXPECT_FALSE(*max_task_position(conn(), "todo", std::nullopt));
  EXPECT_FALSE(*max_pm_number(conn()));
  EXPECT_EQ(*next_workstream_position(conn()), 0);
  EXPECT_FALSE(*max_test_case_position(conn(), "w"));
  EXPECT_TRUE(list_pm_tasks(conn())->empty());
  EXPECT_EQ(list_task_statuses(conn())->size(), 4u);
  EXPECT_EQ(*first_status_of_category(conn(), "todo"), "todo");
  EXPECT_FALSE(*first_status_of_category(conn(), "unknown"));
  EXPECT_FALSE(*task_types_present(conn()));
  EXPECT_FALSE(*disciplines_present(conn()));
}

// The object `bare` has no `task_details` row, so the join drops it from the list and the lookup
// by id alike. t1 stores a NULL number, which must come back as 0.
TEST_F(PmRows, TasksNeedBothTheirRowsAndNumbersReadAsZero) {
  ASSERT_TRUE(conn().execute_batch(R"sql(
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES
      ('t1', 'task', 'Un', 5, 5), ('t2', 'task', 'Deux', 4, 4), ('bare', 'task', 'Sans facette', 1, 1);
    INSERT INTO task_details (object_id, status_id, workstream_id, position, status_changed_at, number) VALUES
      ('t1', 'in_progress', NULL, 0, 5, NULL), ('t2', 'todo', 'w', 0, 4, 7);
    INSERT INTO pm_workstreams (id, name, created_at) VALUES ('w', 'W', 1);
    INSERT INTO pm_test_cases (id, workstream_id, title, expected, position, number) VALUES ('c', 'w', 'T', 'E', 3, 9);
  )sql"));
  auto tasks = list_pm_tasks(conn());
  ASSERT_TRUE(tasks) << tasks.error().display();
  ASSERT_EQ(tasks->size(), 2u);
  EXPECT_EQ((*tasks)[0].id, "t2");  // same position: older creation first
  EXPECT_EQ((*tasks)[1].number, 0);
  EXPECT_FALSE(*get_pm_task(conn(), "bare"));
  EXPECT_EQ(get_pm_task(conn(), "t2")->value().workstream_id, "w");
  // Tasks and test cases share one number sequence: the highest task number is 7, but test case c
  // holds 9.
  EXPECT_EQ(*max_pm_number(conn()), 9);
  // Tasks to triage form one column, compared with IS.
  EXPECT_EQ(*max_task_position(conn(), "in_progress", std::nullopt), 0);
  EXPECT_FALSE(*max_task_position(conn(), "todo", std::nullopt));
  EXPECT_EQ(*max_task_position(conn(), "todo", std::string("w")), 0);
  EXPECT_EQ(*max_test_case_position(conn(), "w"), 3);
  // w is referred to by both task t2 and test case c; nothing refers to `other`.
  EXPECT_TRUE(*workstream_has_contents(conn(), "w"));
  EXPECT_FALSE(*workstream_has_contents(conn(), "other"));
}

// `review` joins the category `in_validation` at position 9, behind the statuses it competes with,
// so choosing it can only come from its category and not from its position.
TEST_F(PmRows, FallbackStatusPrefersTheAskedOneThenTheCategory) {
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO task_statuses VALUES ('review', 'Relecture', 'in_validation', NULL, 9);"));
  using Found = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(*fallback_status(conn(), "in_validation", std::nullopt, "in_validation"),
            (Found{{"review", "in_validation"}}));
  // The asked status wins although `review` shares the deleted status's category.
  EXPECT_EQ(*fallback_status(conn(), "in_validation", std::string("done"), "in_validation"),
            (Found{{"done", "done"}}));
  EXPECT_EQ(*fallback_status(conn(), "todo", std::nullopt, "todo"), (Found{{"in_progress", "in_progress"}}));
  ASSERT_TRUE(conn().execute_batch("DELETE FROM task_statuses WHERE id <> 'todo';"));
  EXPECT_FALSE(*fallback_status(conn(), "todo", std::nullopt, "todo"));
  EXPECT_EQ(*task_status_category(conn(), "todo"), "todo");
  EXPECT_FALSE(*task_status_category(conn(), "gone"));
}

// Four tasks cover the cases: a is done, c is not, d is done but archived, and b names a status
// that has no row. d leaves both counts, while b stays in the total without being done, hence 1 of
// 3, with b and c unfinished.
TEST_F(PmRows, MilestoneProgressCountsLiveTasksByCategory) {
  ASSERT_TRUE(conn().execute_batch(R"sql(
    INSERT INTO pm_milestones (id, name, due_date, created_at) VALUES ('m', 'M', '2026-12-31', 0);
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES
      ('a', 'task', 'A', 0, 0), ('b', 'task', 'B', 0, 0), ('c', 'task', 'C', 0, 0), ('d', 'task', 'D', 0, 0);
    INSERT INTO task_details (object_id, status_id, milestone_id, archived_at, status_changed_at) VALUES
      ('a', 'done', 'm', NULL, 0), ('b', 'vanished', 'm', NULL, 0), ('c', 'todo', 'm', NULL, 0),
      ('d', 'done', 'm', 99, 0);
  )sql"));
  EXPECT_EQ(*milestone_progress(conn(), "m"), (std::pair<std::int64_t, std::int64_t>{1, 3}));
  auto unfinished = unfinished_task_ids(conn(), "m");
  ASSERT_TRUE(unfinished);
  // The query promises no order for these ids, so they are sorted before the comparison.
  std::sort(unfinished->begin(), unfinished->end());
  EXPECT_EQ(*unfinished, (std::vector<std::string>{"b", "c"}));
  // `std::in_place` builds a filled outer optional around an empty inner one: the milestone exists
  // and is open. A bare `std::nullopt` would empty the outer one and mean an unknown milestone,
  // the case checked next.
  EXPECT_EQ(*milestone_closed_at(conn(), "m"), std::optional<std::optional<std::int64_t>>(std::in_place, std::nullopt));
  EXPECT_FALSE(*milestone_closed_at(conn(), "nope"));
  EXPECT_EQ(list_milestones(conn())->size(), 1u);
  EXPECT_FALSE(*get_milestone(conn(), "nope"));
}

TEST_F(PmRows, WorkstreamsLinksBugsAndNotifications) {
  ASSERT_TRUE(conn().execute_batch(R"sql(
    INSERT INTO pm_workstreams (id, name, created_at, position, category, archived_at) VALUES
      ('w2', 'beta', 1, 0, NULL, NULL), ('w1', 'Alpha', 1, 0, 'Produit', 40);
    INSERT INTO pm_workstream_links (id, workstream_id, target_kind, target_id, is_spec) VALUES
      ('l1', 'w1', 'object', 'o', 2), ('l2', 'w1', 'object', 'p', 0);
    INSERT INTO pm_test_case_bugs (id, test_case_id, task_id, created_at) VALUES ('g', 'c', 't', 1);
    INSERT INTO pm_notifications (id, kind, target, actor, created_at) VALUES
      ('n2', 'mention', 'bob', 'al', 2), ('n1', 'assignment', 'bob', 'al', 1), ('n3', 'mention', 'al', 'bob', 1);
  )sql"));
  auto workstreams = list_workstreams(conn());
  ASSERT_TRUE(workstreams);
  // Both workstreams share position 0 and creation time, and w2 was inserted first, so this order
  // is not insertion order. It also shows that the archived w1 is still listed.
  EXPECT_EQ((*workstreams)[0].id, "w1");
  EXPECT_EQ(*workstream_placement(conn(), "w1"),
            (std::optional<std::pair<std::int64_t, std::optional<std::string>>>{{0, "Produit"}}));
  EXPECT_EQ(*workstream_archive_stamp(conn(), "w1"), 40);
  EXPECT_FALSE(*workstream_archive_stamp(conn(), "w2"));
  EXPECT_FALSE(*workstream_archive_stamp(conn(), "nope"));
  // The stamp 40 on w1 itself does not count here; only its tasks and test cases do, and it has
  // none.
  EXPECT_FALSE(*latest_archive_stamp(conn(), "w1"));
  // A stored 2 reads as true, so the flag is not limited to 0 and 1.
  EXPECT_TRUE(find_workstream_link(conn(), "l1")->value().is_spec);
  EXPECT_FALSE(find_workstream_link(conn(), "l2")->value().is_spec);
  EXPECT_EQ(*existing_link_id(conn(), "w1", "object", "p"), "l2");
  EXPECT_FALSE(*existing_link_id(conn(), "w2", "object", "p"));
  EXPECT_EQ(list_link_ids_of_workstream(conn(), "w1")->size(), 2u);
  EXPECT_EQ(list_workstream_links(conn())->size(), 2u);
  EXPECT_EQ(*test_case_bug_ids_by(conn(), BugLinkSide::Task, "t"), std::vector<std::string>{"g"});
  EXPECT_EQ(*test_case_bug_ids_by(conn(), BugLinkSide::TestCase, "c"), std::vector<std::string>{"g"});
  // `t` is a task id, so looking it up on the test case side finds nothing: the side decides which
  // column is compared.
  EXPECT_TRUE(test_case_bug_ids_by(conn(), BugLinkSide::TestCase, "t")->empty());
  EXPECT_EQ(existing_test_case_bug(conn(), "c", "t")->value().id, "g");
  EXPECT_EQ(list_test_case_bugs(conn())->size(), 1u);
  auto for_bob = notifications_for(conn(), "bob");
  ASSERT_TRUE(for_bob);
  ASSERT_EQ(for_bob->size(), 2u);
  // n1 is older than n2 though inserted after it. n3 has bob as its actor, not its target, and
  // stays out.
  EXPECT_EQ((*for_bob)[0].id, "n1");
  EXPECT_TRUE(notifications_for(conn(), "nobody")->empty());
  EXPECT_EQ(list_pm_notifications(conn())->front().id, "n1");
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

// The count the page compares before reading the project: every write of a
// row the project's state is read from moves it, whatever wrote it (here
// plain SQL, as a pull or an undo writes), and a write of anything else
// leaves it; a count whose row went missing moves on the next write too.
TEST_F(PmRows, TheProjectRevisionMovesWithEveryWriteOfTheProjectAndNothingElse) {
  // t1 has a task facet and p has none; the cases below rely on that difference when they update
  // `objects`.
  ASSERT_TRUE(conn().execute_batch(R"sql(
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES
      ('t1', 'task', 'Un', 5, 5), ('p', 'page', 'Page', 1, 1);
    INSERT INTO task_details (object_id, status_id, position, status_changed_at) VALUES ('t1', 'todo', 0, 5);
  )sql"));
  struct Case {
    const char* sql;
    bool moves;
  };
  // The order matters, because each statement works on the rows left by the ones before it: a
  // DELETE or UPDATE that met no row would give a row trigger nothing to fire on. Deleting the
  // revision row makes the count read 0, and the following write must move it from there. Of the
  // updates to `objects`, renaming the task moves the count, while changing only its `updated_at`
  // or renaming the page does not.
  const Case cases[] = {
      {"INSERT INTO pm_workstreams (id, name, created_at) VALUES ('w', 'W', 1)", true},
      {"UPDATE pm_workstreams SET name = 'X'", true},
      {"INSERT INTO pm_milestones (id, name, due_date, created_at) VALUES ('m', 'M', '2030-01-01', 1)", true},
      {"UPDATE pm_milestones SET name = 'N'", true},
      {"INSERT INTO pm_test_cases (id, workstream_id, title, expected, position) VALUES ('c', 'w', 'T', 'E', 0)", true},
      {"UPDATE pm_test_cases SET title = 'U'", true},
      {"INSERT INTO pm_test_case_bugs (id, test_case_id, task_id, created_at) VALUES ('b', 'c', 't1', 1)", true},
      {"DELETE FROM pm_test_case_bugs", true},
      {"INSERT INTO pm_workstream_links (id, workstream_id, target_kind, target_id) VALUES ('l', 'w', 'object', 'p')", true},
      {"DELETE FROM pm_workstream_links", true},
      {"INSERT INTO pm_task_types (id, name, color, position) VALUES ('tt', 'T', '#000', 0)", true},
      {"INSERT INTO pm_disciplines (id, name, color, position) VALUES ('d', 'D', '#000', 0)", true},
      {"UPDATE task_statuses SET label = 'Autre' WHERE id = 'todo'", true},
      {"UPDATE task_details SET position = 3", true},
      {"UPDATE objects SET name = 'Deux' WHERE id = 't1'", true},
      {"DELETE FROM project_revision", true},
      {"UPDATE task_details SET position = 4", true},
      {"UPDATE objects SET name = 'Autre page', updated_at = 9 WHERE id = 'p'", false},
      {"UPDATE objects SET updated_at = 10 WHERE id = 't1'", false},
      {"INSERT INTO tags (id, name, color) VALUES ('g', 'G', '#000')", false},
      {"DELETE FROM pm_workstreams", true},
      {"DELETE FROM objects WHERE id = 't1'", true},
      {"DELETE FROM pm_milestones", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto before = read_project_revision(conn());
    ASSERT_TRUE(before) << before.error().display();
    ASSERT_TRUE(conn().execute_batch(c.sql));
    auto after = read_project_revision(conn());
    ASSERT_TRUE(after) << after.error().display();
    // Only a difference is required, not a step of one, so a statement may move the count several
    // times.
    EXPECT_EQ(*after != *before, c.moves);
  }
}

}  // namespace
}  // namespace ombrel
