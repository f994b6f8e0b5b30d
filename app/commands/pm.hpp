// Project-management commands: the module's state and switch, labels,
// tasks, workstreams and their links, milestones, test cases and their bug
// links, notifications.
//
// Each body makes one to three core calls (core/pm) and then reports whole
// rows, in the order of the write's effects:
//
// | command                  | reports, after the write                                   |
// | pm_get_state             | nothing                                                    |
// | pm_state_revision        | nothing                                                    |
// | pm_enable_module         | set_setting; upsert_pm_task_type and                       |
// |                          | upsert_pm_discipline per label seeded                      |
// | pm_upsert_task_type      | upsert_pm_task_type with the record as sent                |
// | pm_upsert_discipline     | upsert_pm_discipline with the record as sent               |
// | pm_delete_task_type      | delete_pm_task_type {id, fallback_id}                      |
// | pm_delete_discipline     | delete_pm_discipline                                       |
// | pm_create_task           | the object's picture, upsert_task_details                  |
// | pm_update_task           | the picture (with a title), upsert_task_details,           |
// |                          | upsert_pm_notification when one was made                   |
// | other task changes       | upsert_task_details (archive and position: only            |
// |                          | for a task read back)                                      |
// | pm_delete_task           | delete_object and purge_versions when the id               |
// |                          | named a task; delete_pm_test_case_bug per link             |
// | workstreams              | upsert_pm_workstream (re-read rows for organize            |
// |                          | and category), archive_/restore_/delete_pm_workstream,     |
// |                          | delete_pm_workstream_link per link removed                 |
// | links                    | upsert_pm_workstream_link, delete_pm_workstream_link       |
// | milestones               | upsert_pm_milestone (archive, restore: only for a          |
// |                          | row read back), delete_pm_milestone; a cut scope           |
// |                          | adds upsert_task_details per task detached                 |
// | test cases               | upsert_pm_test_case, delete_pm_test_case then              |
// |                          | delete_pm_test_case_bug per link                           |
// | bug links                | upsert_pm_test_case_bug, delete_pm_test_case_bug           |
// | pm_create_notification   | upsert_pm_notification                                     |
// | pm_take_notifications    | delete_pm_notification per notification taken              |
// A refusal of the core reports nothing; so does `pm_take_notifications`
// for a member other than the copy's user. None of these builds a change
// stamp: authors and actors travel as plain texts. An editor's copy of a
// shared workspace refuses `pm_enable_module`, changing nothing: the server
// takes the module's switch, a setting, from its owner and admins alone
// (the table's role gate, app/commands/table.cpp).
//
// Thread safety: under the session lock (app/commands/frame.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/commands/settable_codec.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/pm/tasks.hpp"
#include "core/pm/test_cases.hpp"
#include "core/pm/workstreams.hpp"
#include "core/records/pm.hpp"
#include "json/record.hpp"

namespace ombrel {

// The argument records. A positional NewPmTask has all five elements; a
// positional PmTaskUpdate may stop after `checklist`.
constexpr auto describe(std::type_identity<NewPmTask>) {
  using json::field;
  return json::record("NewPmTask", field("title", &NewPmTask::title), field("type_id", &NewPmTask::type_id),
                      field("workstream_id", &NewPmTask::workstream_id),
                      field("deadline", &NewPmTask::deadline), field("author", &NewPmTask::author));
}
constexpr auto describe(std::type_identity<PmTaskUpdate>) {
  using json::field;
  using U = PmTaskUpdate;
  return json::record("PmTaskUpdate", field("title", &U::title), field("disciplines", &U::disciplines),
                      field("checklist", &U::checklist), field("type_id", &U::type_id).with_default(),
                      field("milestone_id", &U::milestone_id).with_default(),
                      field("deadline", &U::deadline).with_default(),
                      field("assignee", &U::assignee).with_default());
}
constexpr auto describe(std::type_identity<WorkstreamPlacement>) {
  using json::field;
  return json::record("WorkstreamPlacement", field("id", &WorkstreamPlacement::id),
                      field("category", &WorkstreamPlacement::category));
}

}  // namespace ombrel

namespace ombrel::app {

// The whole state of the module, each list in its listing's order.
struct PmState {
  std::vector<PmWorkstream> workstreams{};
  std::vector<PmTask> tasks{};
  std::vector<TaskStatus> task_statuses{};
  std::vector<PmMilestone> milestones{};
  std::vector<PmTaskType> task_types{};
  std::vector<PmDiscipline> disciplines{};
  std::vector<PmTestCase> test_cases{};
  std::vector<PmWorkstreamLink> links{};
  std::vector<PmTestCaseBug> test_case_bugs{};
  friend bool operator==(const PmState&, const PmState&) = default;
};
constexpr auto describe(std::type_identity<PmState>) {
  using json::field;
  return json::record("PmState", field("workstreams", &PmState::workstreams), field("tasks", &PmState::tasks),
                      field("task_statuses", &PmState::task_statuses),
                      field("milestones", &PmState::milestones), field("task_types", &PmState::task_types),
                      field("disciplines", &PmState::disciplines), field("test_cases", &PmState::test_cases),
                      field("links", &PmState::links), field("test_case_bugs", &PmState::test_case_bugs));
}

// Reads the nine listings on the open workspace; the first failure ends it.
Result<PmState> read_pm_state(db::Connection& conn);

// Report a milestone's or a test case's whole row.
void queue_upsert_pm_milestone(OpenWorkspace& open, const PmMilestone& milestone);
void queue_upsert_pm_test_case(OpenWorkspace& open, const PmTestCase& test_case);

TextResult<PmState> pm_get_state_in_session(WorkspaceSession& ws);
// The count every write of the project's rows moves: a refresh that finds it
// where its last read of the state was skips reading the state again.
TextResult<std::int64_t> pm_state_revision_in_session(WorkspaceSession& ws);

// The refusals of a taking of `target`'s notifications on a copy whose user
// is another member (the server lets the target alone take them), and on a
// copy held on a server that does not know yet which member its user is.
std::string notifications_of_another_text(std::string_view target);
std::string notifications_of_no_member_text(std::string_view target);

std::vector<CommandEntry> pm_commands();

}  // namespace ombrel::app
