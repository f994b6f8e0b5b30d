// The reads of the project-management module: tasks (an object with its
// `task_details` facet, never one without the other), statuses,
// workstreams and their links, milestones, test cases and their bugs,
// notifications and the label tables. Readable numbers read through
// COALESCE with 0; kinds, categories, results and severities are carried as
// stored; positions, numbers and progress are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/pm.hpp"

namespace ombrel {

// The task query up to its WHERE or ORDER BY: a task is an object with its
// `task_details` facet.
inline constexpr std::string_view kPmTaskQuery =
    "SELECT o.id, o.name, d.type_id, d.status_id, d.workstream_id, d.milestone_id, d.disciplines, "
    "d.deadline, "
    "d.assignee, d.checklist, d.author, d.validated_by, d.archived_at, d.position, o.created_at, "
    "d.status_changed_at, COALESCE(d.number, 0) FROM task_details d JOIN objects o ON o.id = d.object_id";

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kPmWorkstreamColumns =
    "id, name, description, archived_at, created_at, created_by, position, category";

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kPmMilestoneColumns =
    "id, name, due_date, closed_at, closed_done, closed_total, archived_at, created_at";

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kPmTestCaseColumns =
    "id, workstream_id, title, expected, last_result, last_run_at, archived_at, position, COALESCE(number, "
    "0), "
    "prerequisites, steps, observed, severity, disciplines";

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kPmTestCaseBugColumns = "id, test_case_id, task_id, created_at, created_by";

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kPmWorkstreamLinkColumns =
    "id, workstream_id, target_kind, target_id, is_spec";

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kPmNotificationColumns =
    "id, kind, target, actor, task_id, node_id, context, created_at";

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kTaskStatusColumns = "id, label, category, color, position";

// The count every write of the project's rows moves (the triggers of the
// workspace's schema keep it); a missing row reads 0.
Result<std::int64_t> read_project_revision(db::Connection& conn);

// Tasks and statuses.
Result<std::vector<PmTask>> list_pm_tasks(db::Connection& conn);
Result<std::optional<PmTask>> get_pm_task(db::Connection& conn, std::string_view task_id);
// Highest position in the column of the status's category and the
// workstream (none: tasks to triage); no value for an empty column.
Result<std::optional<std::int64_t>> max_task_position(db::Connection& conn, std::string_view status_id,
                                                      const std::optional<std::string>& workstream_id);
// The status of lowest position in the category; none when it has none.
Result<std::optional<std::string>> first_status_of_category(db::Connection& conn, std::string_view category);
// Highest readable number of tasks and test cases together.
Result<std::optional<std::int64_t>> max_pm_number(db::Connection& conn);
Result<std::vector<TaskStatus>> list_task_statuses(db::Connection& conn);
Result<std::optional<std::string>> task_status_category(db::Connection& conn, std::string_view status_id);
// The status to fall back on when `deleted_id` goes: the one asked for
// first, then one of the same category, then the lowest position; none when
// it is the last status. (id, category).
Result<std::optional<std::pair<std::string, std::string>>> fallback_status(
    db::Connection& conn, std::string_view deleted_id, const std::optional<std::string>& asked_id,
    std::string_view deleted_category);

// Workstreams and their links.
Result<std::vector<PmWorkstream>> list_workstreams(db::Connection& conn);
Result<std::optional<PmWorkstream>> get_workstream(db::Connection& conn, std::string_view workstream_id);
// One past the highest position, archived workstreams included (0 for
// none); saturating, a synced position may sit at the top of the range.
Result<std::int64_t> next_workstream_position(db::Connection& conn);
// (position, category) of a workstream.
Result<std::optional<std::pair<std::int64_t, std::optional<std::string>>>> workstream_placement(
    db::Connection& conn, std::string_view workstream_id);
// A task or test case, archived ones included, still refers to it.
Result<bool> workstream_has_contents(db::Connection& conn, std::string_view workstream_id);
// The latest archiving time among the workstream's tasks and test cases.
Result<std::optional<std::int64_t>> latest_archive_stamp(db::Connection& conn,
                                                         std::string_view workstream_id);
// The workstream's own archiving stamp; none for no row or no stamp.
Result<std::optional<std::int64_t>> workstream_archive_stamp(db::Connection& conn,
                                                             std::string_view workstream_id);
Result<std::vector<std::string>> list_link_ids_of_workstream(db::Connection& conn,
                                                             std::string_view workstream_id);
Result<std::vector<PmWorkstreamLink>> list_workstream_links(db::Connection& conn);
Result<std::optional<PmWorkstreamLink>> find_workstream_link(db::Connection& conn, std::string_view link_id);
Result<std::optional<std::string>> existing_link_id(db::Connection& conn, std::string_view workstream_id,
                                                    std::string_view target_kind, std::string_view target_id);

// Milestones.
Result<std::vector<PmMilestone>> list_milestones(db::Connection& conn);
Result<std::optional<PmMilestone>> get_milestone(db::Connection& conn, std::string_view milestone_id);
// Outer absent: no such milestone; inner: its closing time, if closed.
Result<std::optional<std::optional<std::int64_t>>> milestone_closed_at(db::Connection& conn,
                                                                       std::string_view milestone_id);
// (live tasks whose status is of category "done", all live tasks).
Result<std::pair<std::int64_t, std::int64_t>> milestone_progress(db::Connection& conn,
                                                                 std::string_view milestone_id);
// Live tasks of the milestone whose status is not of category "done".
Result<std::vector<std::string>> unfinished_task_ids(db::Connection& conn, std::string_view milestone_id);

// Test cases and their bugs.
Result<std::vector<PmTestCase>> list_test_cases(db::Connection& conn);
Result<std::optional<PmTestCase>> get_test_case(db::Connection& conn, std::string_view test_case_id);
Result<std::optional<std::int64_t>> max_test_case_position(db::Connection& conn,
                                                           std::string_view workstream_id);
Result<std::vector<PmTestCaseBug>> list_test_case_bugs(db::Connection& conn);
Result<std::optional<PmTestCaseBug>> existing_test_case_bug(db::Connection& conn,
                                                            std::string_view test_case_id,
                                                            std::string_view task_id);
enum class BugLinkSide { Task, TestCase };
// The bug links of a deleted task or test case.
Result<std::vector<std::string>> test_case_bug_ids_by(db::Connection& conn, BugLinkSide side,
                                                      std::string_view id);

// Notifications and labels.
Result<std::vector<PmNotification>> list_pm_notifications(db::Connection& conn);
// The member's notifications, read before the operation deletes them.
Result<std::vector<PmNotification>> notifications_for(db::Connection& conn, std::string_view username);
Result<bool> task_types_present(db::Connection& conn);
Result<bool> disciplines_present(db::Connection& conn);
// Ordered by position, no further tie-break.
Result<std::vector<PmTaskType>> list_task_types(db::Connection& conn);
Result<std::vector<PmDiscipline>> list_disciplines(db::Connection& conn);

}  // namespace ombrel
