// The writes of tasks. A task is an object of the built-in Type "task" (its
// name is the title; dates, tags, history and description work as for any
// object) plus its facet row in `task_details` (status, workstream,
// milestone, deadline, assignee, validator, archiving, position, readable
// number). This module creates tasks, writes both rows of a task
// (`upsert_task_rows`, which every task operation ends with), moves tasks
// across the boards (triage, untriage, moves, status changes with the
// validation rule, positions), edits them (with the milestone freeze and the
// assignment notification), archives, restores and deletes them for good,
// and writes a facet received from a peer.
//
// Rules reason on status categories only. A task without workstream is to
// triage: it receives workstream and deadline together at triage. Its board
// column is (category of its status, workstream); a task entering a column
// goes to its end. The readable number is drawn once, at creation, from the
// sequence shared with test cases, and no later write changes it.
//
// Refusals are `Rule` errors, checked before anything is written; every
// write of more than one statement is one `db::TransactionScope`, so a
// failure leaves the task as it was, alone or inside a caller's
// transaction. The reads (`get_pm_task`, `list_pm_tasks`, ...) live in
// core/query/pm.hpp.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/settable.hpp"
#include "core/db/db.hpp"
#include "core/model/objects.hpp"
#include "core/records/pm.hpp"

namespace ombrel {

// The refusal of a command naming an id that has no row.
inline constexpr std::string_view kTaskNotFoundText = "tâche introuvable";

struct NewPmTask {
  std::string title{};
  std::optional<std::string> type_id{};
  std::optional<std::string> workstream_id{};
  std::optional<std::string> deadline{};
  std::optional<std::string> author{};
};

// Absent fields stay; for the four settable ones, null clears.
struct PmTaskUpdate {
  std::optional<std::string> title{};
  std::optional<std::string> disciplines{};
  std::optional<std::string> checklist{};
  Settable<std::string> type_id{};
  Settable<std::string> milestone_id{};
  Settable<std::string> deadline{};
  Settable<std::string> assignee{};
};

struct TaskUpdateOutcome {
  PmTask task{};
  std::optional<PmNotification> notification{};
};


// Draws the next number of a task or test case: one past the highest of the
// live rows and of every number this copy drew before (1 for none). A number
// is an identifier (commit messages cite #n), so one whose task or test case
// went is never drawn again. The highest drawn is kept in the workspace
// setting below, written beside the new row in the caller's transaction; it
// travels to guests with the host's settings, and the live rows a copy
// receives raise it too.
inline constexpr std::string_view kLastPmNumberSetting = "pm_last_number";
Result<std::int64_t> next_pm_number(db::Connection& conn);
// The value of that setting where two copies meet (a pull, a push): the
// larger of the two, so that no copy draws again a number another drew; a
// value that does not read as a number gives way to the other.
std::string later_pm_number_drawn(const std::string& mine, const std::string& theirs);
// Raises the highest number drawn to that of the live rows when it is below:
// a peer's task or test case that the host stores may carry a number past
// the host's own, and its deletion must not free that number again.
Status keep_live_pm_numbers_drawn(db::Connection& conn);
// The end of the column of the status's category and the workstream (none:
// the tasks to triage); 0 for an empty column or an unknown status.
Result<std::int64_t> next_task_position(db::Connection& conn, std::string_view status_id,
                                        const std::optional<std::string>& workstream_id);

// A live task in the first status of category "todo", at the end of its
// column, to triage (refused with a deadline) or in a live workstream.
Result<PmTask> create_task(db::Connection& conn, const NewPmTask& task);
// Both rows, inserted or updated; an existing object keeps its icon,
// template flags, `updated_at` and authors, an existing facet its number.
Status upsert_task_rows(db::Connection& conn, const PmTask& task);

Result<PmTask> triage_task(db::Connection& conn, std::string_view task_id, std::string_view workstream_id,
                           std::string_view deadline);
Result<PmTask> untriage_task(db::Connection& conn, std::string_view task_id);
Result<PmTask> move_task_to_workstream(db::Connection& conn, std::string_view task_id,
                                       std::string_view workstream_id);
// Entering a status of category "done" records the actor as validator; with
// validation enforced, an actor who is not owner cannot validate the task
// assigned to them.
Result<PmTask> set_task_status(db::Connection& conn, std::string_view task_id, std::string_view status_id,
                               const std::optional<std::string>& actor, bool validation_enforced,
                               bool actor_is_owner);
Status set_task_position(db::Connection& conn, std::string_view task_id, std::int64_t position);

// The edit, with the milestone freeze and, when an actor gives the task a
// new assignee other than themselves, the assignment notification.
Result<TaskUpdateOutcome> update_task(db::Connection& conn, std::string_view task_id, const PmTaskUpdate& update,
                                      const std::optional<std::string>& actor);
// Returns now; an archived task keeps its first stamp.
Result<std::int64_t> archive_task(db::Connection& conn, std::string_view task_id);
// Back to live; to triage (no deadline) when its workstream is gone or archived.
Result<PmTask> restore_task(db::Connection& conn, std::string_view task_id);
// The task's bug links, then, when the object is a task, the object with its
// facet as `delete_object_for_good` deletes any object (`stamp` journals the
// relations to it). Returns the ids of the links deleted.
Result<std::vector<std::string>> delete_task(db::Connection& conn, std::string_view task_id,
                                             DeleteVersionsOf delete_versions, const ChangeStamp* stamp = nullptr);
// A facet received from a peer; one for an object that is not a task here is
// dropped with a line on standard error, never refused. Whether it was
// written.
Result<bool> upsert_task_details_row(db::Connection& conn, const TaskDetails& details);

}  // namespace ombrel
