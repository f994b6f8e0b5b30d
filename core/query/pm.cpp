/*
 * Reads the project management tables: tasks and their statuses, workstreams with their links,
 * milestones, test cases with their bugs, and notifications. Statements for whole records are
 * mostly built once, at static initialisation, and the rest are written inline where they run.
 * Every function is a single SELECT on the caller's connection and changes nothing. Much of the
 * logic sits in the SQL, above all in how it treats NULL, empty sets and archived rows, so a
 * change there can alter a result without any compile error.
 */
#include "core/query/pm.hpp"

#include "core/db/columns.hpp"
namespace ombrel {

namespace {

// The two texts are joined as they are, so rest brings its own leading space. The shared query
// must define the aliases d and o and carry no WHERE or ORDER BY of its own, as the clauses below
// are appended to it.
std::string task_query(std::string_view rest) {
  std::string sql(kPmTaskQuery);
  sql += rest;
  return sql;
}

// Creation time and then rowid break ties between equal positions, so the list keeps the same
// order from one read to the next.
const std::string kListTasks = task_query(" ORDER BY d.position, o.created_at, d.rowid");
const std::string kGetTask = task_query(" WHERE d.object_id = ?1");
const std::string kListWorkstreams =
    db::select_columns(kPmWorkstreamColumns, " FROM pm_workstreams ORDER BY position, LOWER(name)");
const std::string kGetWorkstream =
    db::select_columns(kPmWorkstreamColumns, " FROM pm_workstreams WHERE id = ?1");
// There is no ORDER BY, so callers must not rely on the order of links; the list of bugs below is
// alike.
const std::string kListLinks = db::select_columns(kPmWorkstreamLinkColumns, " FROM pm_workstream_links");
const std::string kFindLink =
    db::select_columns(kPmWorkstreamLinkColumns, " FROM pm_workstream_links WHERE id = ?1");
const std::string kListMilestones =
    db::select_columns(kPmMilestoneColumns, " FROM pm_milestones ORDER BY due_date");
const std::string kGetMilestone =
    db::select_columns(kPmMilestoneColumns, " FROM pm_milestones WHERE id = ?1");
const std::string kListTestCases =
    db::select_columns(kPmTestCaseColumns, " FROM pm_test_cases ORDER BY position");
const std::string kGetTestCase = db::select_columns(kPmTestCaseColumns, " FROM pm_test_cases WHERE id = ?1");
const std::string kListBugs = db::select_columns(kPmTestCaseBugColumns, " FROM pm_test_case_bugs");
const std::string kExistingBug = db::select_columns(
    kPmTestCaseBugColumns, " FROM pm_test_case_bugs WHERE test_case_id = ?1 AND task_id = ?2");
// The id settles the order of notifications created at the same time.
const std::string kListNotifications =
    db::select_columns(kPmNotificationColumns, " FROM pm_notifications ORDER BY created_at, id");
const std::string kNotificationsFor = db::select_columns(
    kPmNotificationColumns, " FROM pm_notifications WHERE target = ?1 ORDER BY created_at, id");
const std::string kStatuses = db::select_columns(kTaskStatusColumns, " FROM task_statuses ORDER BY position");

template <class T>
Result<std::optional<T>> find(db::Connection& conn, const std::string& sql,
                              std::initializer_list<db::Param> params) {
  return db::absent_when_no_row(db::read_one_row(conn, sql, params, db::row_reader<T>));
}

// Reads one text column, which need not be an id: task_status_category uses it for a category. No
// row gives an empty value.
Result<std::optional<std::string>> optional_id(db::Connection& conn, std::string_view sql,
                                               std::initializer_list<db::Param> params) {
  return db::absent_when_no_row(db::read_one_row(conn, sql, params, db::column_text));
}

}  // namespace

// The revision lives in a single row of id 1. If that row is missing the answer is 0, so a caller
// cannot tell it from a stored 0; a failed read is still returned as an error.
Result<std::int64_t> read_project_revision(db::Connection& conn) {
  auto value = db::absent_when_no_row(
      db::read_one_row(conn, "SELECT revision FROM project_revision WHERE id = 1", {}, db::column_integer));
  if (!value) return fail(value.error());
  return value->value_or(0);
}

Result<std::vector<PmTask>> list_pm_tasks(db::Connection& conn) {
  return db::read_all_rows(conn, kListTasks, {}, db::row_reader<PmTask>);
}

Result<std::optional<PmTask>> get_pm_task(db::Connection& conn, std::string_view task_id) {
  return db::find_record<PmTask>(conn, kGetTask, {task_id});
}

// Positions are compared across all statuses of the same category, not just the given one: if two
// statuses share a category and their tasks reach 4 and 7, either status gives 7. IS, unlike =,
// matches NULL with NULL, so an absent workstream selects the tasks that have none. Archived tasks
// count too. An unknown status or an empty group gives no value.
Result<std::optional<std::int64_t>> max_task_position(db::Connection& conn, std::string_view status_id,
                                                      const std::optional<std::string>& workstream_id) {
  return db::read_one_row(
      conn,
      "SELECT MAX(position) FROM task_details WHERE status_id IN (SELECT id FROM task_statuses "
      "WHERE category = (SELECT category FROM task_statuses WHERE id = ?1)) AND (workstream_id IS "
      "?2)",
      {status_id, workstream_id}, db::column_optional_integer);
}

Result<std::optional<std::string>> first_status_of_category(db::Connection& conn, std::string_view category) {
  return optional_id(conn, "SELECT id FROM task_statuses WHERE category = ?1 ORDER BY position LIMIT 1",
                     {category});
}

// Tasks and test cases draw on one series of numbers: with tasks up to 12 and test cases up to 15
// the answer is 15. With both tables empty there is no value, and the caller picks the first
// number.
Result<std::optional<std::int64_t>> max_pm_number(db::Connection& conn) {
  return db::read_one_row(
      conn,
      "SELECT MAX(n) FROM ( SELECT number AS n FROM task_details UNION ALL SELECT number AS n FROM "
      "pm_test_cases )",
      {}, db::column_optional_integer);
}

Result<std::vector<TaskStatus>> list_task_statuses(db::Connection& conn) {
  return db::read_all_rows(conn, kStatuses, {}, db::row_reader<TaskStatus>);
}

Result<std::optional<std::string>> task_status_category(db::Connection& conn, std::string_view status_id) {
  return optional_id(conn, "SELECT category FROM task_statuses WHERE id = ?1", {status_id});
}

// Picks the status to use in place of a deleted one. Each comparison yields 1 or 0 and DESC puts
// the matches first: the asked status wins, then one of the same category, then the lowest
// position. When asked_id is absent, unknown or the deleted id itself, no row matches it and the
// category decides. The result is empty only when no other status exists.
Result<std::optional<std::pair<std::string, std::string>>> fallback_status(
    db::Connection& conn, std::string_view deleted_id, const std::optional<std::string>& asked_id,
    std::string_view deleted_category) {
  return db::absent_when_no_row(
      db::read_one_row(conn,
                       "SELECT id, category FROM task_statuses WHERE id <> ?1 ORDER BY id IS "
                       "?2 DESC, category = ?3 DESC, position LIMIT 1",
                       {deleted_id, asked_id, deleted_category}, db::columns_text_pair));
}

Result<std::vector<PmWorkstream>> list_workstreams(db::Connection& conn) {
  return db::read_all_rows(conn, kListWorkstreams, {}, db::row_reader<PmWorkstream>);
}

Result<std::optional<PmWorkstream>> get_workstream(db::Connection& conn, std::string_view workstream_id) {
  return db::find_record<PmWorkstream>(conn, kGetWorkstream, {workstream_id});
}

// Gives the next free position directly, whereas the max functions for tasks and test cases return
// the highest one, or no value, and leave the next step to the caller.
Result<std::int64_t> next_workstream_position(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT MAX(position) FROM pm_workstreams", {}, db::column_one_past_highest);
}

// The outer optional is empty when the workstream does not exist, the inner one when it has no
// category.
Result<std::optional<std::pair<std::int64_t, std::optional<std::string>>>> workstream_placement(
    db::Connection& conn, std::string_view workstream_id) {
  return db::find_record<std::pair<std::int64_t, std::optional<std::string>>>(
      conn, "SELECT position, category FROM pm_workstreams WHERE id = ?1", {workstream_id});
}

// Archived tasks and test cases count as contents, since neither part filters on archived_at. An
// unknown workstream gives false.
Result<bool> workstream_has_contents(db::Connection& conn, std::string_view workstream_id) {
  return db::read_one_row(
      conn,
      "SELECT EXISTS(SELECT 1 FROM task_details WHERE workstream_id = ?1) OR EXISTS(SELECT 1 FROM "
      "pm_test_cases WHERE workstream_id = ?1)",
      {workstream_id}, db::column_boolean);
}

// Each inner MAX yields one row, NULL when nothing is archived, and the outer MAX skips NULLs:
// tasks last archived at 100 and no archived test case give 100. If both are NULL there is no
// value.
Result<std::optional<std::int64_t>> latest_archive_stamp(db::Connection& conn,
                                                         std::string_view workstream_id) {
  return db::read_one_row(
      conn,
      "SELECT MAX(at) FROM ( SELECT MAX(archived_at) AS at FROM task_details WHERE workstream_id = "
      "?1 UNION ALL SELECT MAX(archived_at) FROM pm_test_cases WHERE workstream_id = ?1 )",
      {workstream_id}, db::column_optional_integer);
}

Result<std::optional<std::int64_t>> workstream_archive_stamp(db::Connection& conn,
                                                             std::string_view workstream_id) {
  auto stamp =
      db::absent_when_no_row(db::read_one_row(conn, "SELECT archived_at FROM pm_workstreams WHERE id = ?1",
                                              {workstream_id}, db::column_optional_integer));
  if (!stamp) return fail(stamp.error());
  // Folds two cases into one: a missing workstream and one that is not archived both give an empty
  // value. Use get_workstream where the difference matters.
  return stamp->value_or(std::nullopt);
}

Result<std::vector<std::string>> list_link_ids_of_workstream(db::Connection& conn,
                                                             std::string_view workstream_id) {
  return db::read_all_rows(conn, "SELECT id FROM pm_workstream_links WHERE workstream_id = ?1",
                           {workstream_id}, db::column_text);
}

Result<std::vector<PmWorkstreamLink>> list_workstream_links(db::Connection& conn) {
  return db::read_all_rows(conn, kListLinks, {}, db::row_reader<PmWorkstreamLink>);
}

Result<std::optional<PmWorkstreamLink>> find_workstream_link(db::Connection& conn, std::string_view link_id) {
  return db::find_record<PmWorkstreamLink>(conn, kFindLink, {link_id});
}

// A link is identified by its workstream, target kind and target id together, so the same id under
// another kind is a different link.
Result<std::optional<std::string>> existing_link_id(db::Connection& conn, std::string_view workstream_id,
                                                    std::string_view target_kind,
                                                    std::string_view target_id) {
  return optional_id(
      conn,
      "SELECT id FROM pm_workstream_links WHERE workstream_id = ?1 AND target_kind = ?2 AND target_id "
      "= ?3",
      {workstream_id, target_kind, target_id});
}

Result<std::vector<PmMilestone>> list_milestones(db::Connection& conn) {
  return db::read_all_rows(conn, kListMilestones, {}, db::row_reader<PmMilestone>);
}

Result<std::optional<PmMilestone>> get_milestone(db::Connection& conn, std::string_view milestone_id) {
  return db::find_record<PmMilestone>(conn, kGetMilestone, {milestone_id});
}

// Keeps apart what workstream_archive_stamp merges: an empty outer value means no such milestone,
// an empty inner one a milestone that is not closed.
Result<std::optional<std::optional<std::int64_t>>> milestone_closed_at(db::Connection& conn,
                                                                       std::string_view milestone_id) {
  return db::absent_when_no_row(db::read_one_row(conn, "SELECT closed_at FROM pm_milestones WHERE id = ?1",
                                                 {milestone_id}, db::column_optional_integer));
}

// Returns the finished count, then the total, without archived tasks. The comparison is 1 for a
// finished task, so SUM counts them. The LEFT JOIN keeps a task whose status row is missing: it
// adds to the total but not to the finished ones. A finished task, an open one and one without a
// status row give 1 and 3. With no tasks SUM is NULL, which COALESCE turns into 0.
Result<std::pair<std::int64_t, std::int64_t>> milestone_progress(db::Connection& conn,
                                                                 std::string_view milestone_id) {
  return db::read_one_row(
      conn,
      "SELECT COALESCE(SUM(s.category = ?2), 0), COUNT(*) FROM task_details d LEFT JOIN "
      "task_statuses s ON s.id = d.status_id WHERE d.milestone_id = ?1 AND d.archived_at IS NULL",
      {milestone_id, "done"}, db::columns_integer_pair);
}

// Leaves out archived tasks, as milestone_progress does. A status id that names no row in
// task_statuses is not among the finished ones, so its task is listed.
Result<std::vector<std::string>> unfinished_task_ids(db::Connection& conn, std::string_view milestone_id) {
  return db::read_all_rows(
      conn,
      "SELECT object_id FROM task_details WHERE milestone_id = ?1 AND archived_at IS NULL AND "
      "status_id NOT IN (SELECT id FROM task_statuses WHERE category = ?2)",
      {milestone_id, "done"}, db::column_text);
}

Result<std::vector<PmTestCase>> list_test_cases(db::Connection& conn) {
  return db::read_all_rows(conn, kListTestCases, {}, db::row_reader<PmTestCase>);
}

Result<std::optional<PmTestCase>> get_test_case(db::Connection& conn, std::string_view test_case_id) {
  return db::find_record<PmTestCase>(conn, kGetTestCase, {test_case_id});
}

// Counts within one workstream and includes archived test cases. Because = never matches NULL,
// test cases without a workstream cannot be asked for here.
Result<std::optional<std::int64_t>> max_test_case_position(db::Connection& conn,
                                                           std::string_view workstream_id) {
  return db::read_one_row(conn, "SELECT MAX(position) FROM pm_test_cases WHERE workstream_id = ?1",
                          {workstream_id}, db::column_optional_integer);
}

Result<std::vector<PmTestCaseBug>> list_test_case_bugs(db::Connection& conn) {
  return db::read_all_rows(conn, kListBugs, {}, db::row_reader<PmTestCaseBug>);
}

// Finds the row that ties this test case to this task, so a caller can learn of an existing link
// before adding another.
Result<std::optional<PmTestCaseBug>> existing_test_case_bug(db::Connection& conn,
                                                            std::string_view test_case_id,
                                                            std::string_view task_id) {
  return db::find_record<PmTestCaseBug>(conn, kExistingBug, {test_case_id, task_id});
}

Result<std::vector<std::string>> test_case_bug_ids_by(db::Connection& conn, BugLinkSide side,
                                                      std::string_view id) {
  // The column is one of two fixed words, chosen by the side, never given.
  const std::string_view sql = side == BugLinkSide::Task
                                   ? "SELECT id FROM pm_test_case_bugs WHERE task_id = ?1"
                                   : "SELECT id FROM pm_test_case_bugs WHERE test_case_id = ?1";
  return db::read_all_rows(conn, sql, {id}, db::column_text);
}

Result<std::vector<PmNotification>> list_pm_notifications(db::Connection& conn) {
  return db::read_all_rows(conn, kListNotifications, {}, db::row_reader<PmNotification>);
}

// Keeps the order of list_pm_notifications, limited to the rows whose target equals the given
// name.
Result<std::vector<PmNotification>> notifications_for(db::Connection& conn, std::string_view username) {
  return db::read_all_rows(conn, kNotificationsFor, {username}, db::row_reader<PmNotification>);
}

// EXISTS stops at the first row and answers 0 or 1 even for an empty table, so an empty table
// gives false and not a missing row.
Result<bool> task_types_present(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM pm_task_types)", {}, db::column_boolean);
}

Result<bool> disciplines_present(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM pm_disciplines)", {}, db::column_boolean);
}

// The columns are written out here and not taken from a shared list, so they must be kept in step
// with what the row reader for PmTaskType expects.
Result<std::vector<PmTaskType>> list_task_types(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id, name, color, position FROM pm_task_types ORDER BY position", {},
                           db::row_reader<PmTaskType>);
}

Result<std::vector<PmDiscipline>> list_disciplines(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id, name, color, position FROM pm_disciplines ORDER BY position", {},
                           db::row_reader<PmDiscipline>);
}

}  // namespace ombrel
