/*
 * Creates, edits, moves and deletes tasks, each held as two rows: an object for the title and
 * dates, and a task_details row for the rest. Triage, moves, status changes and restoring read the
 * whole task, check the rules, alter the copy in memory and write both rows back through
 * upsert_task_rows. Position and archiving update the details row directly. Operations with
 * several writes open a TransactionScope and must commit it before returning success; an early
 * return leaves their writes undone. Task numbers come from a counter kept in a workspace setting.
 */
#include "core/pm/tasks.hpp"

#include <algorithm>
#include <charconv>

#include "core/base/saturating.hpp"
#include "core/base/text.hpp"
#include "core/db/rows.hpp"
#include "core/journal/event_recording.hpp"
#include "core/journal/events.hpp"
#include "core/model/objects.hpp"
#include "core/model/settings.hpp"
#include "core/pm/clock.hpp"
#include "core/pm/log_line.hpp"
#include "core/pm/notifications.hpp"
#include "core/pm/statuses.hpp"
#include "core/query/objects.hpp"
#include "core/query/pm.hpp"
#include "core/records/builtin_types.hpp"

namespace ombrel {

namespace {

constexpr std::string_view kTaskNotFound = kTaskNotFoundText;
constexpr std::string_view kTaskArchived = "cette tâche est archivée";
constexpr std::string_view kBlankTitle = "le titre ne peut pas être vide";
constexpr std::string_view kWorkstreamNotFound = "chantier introuvable";
constexpr std::string_view kWorkstreamArchived = "ce chantier est archivé";
constexpr std::string_view kMilestoneNotFound = "milestone introuvable";
constexpr std::string_view kMilestoneFrozen = "cette milestone est clôturée et gelée";

// A new object takes the later of its creation and status dates as updated_at: 100 and 140 give
// 140, 100 and 90 give 100. An existing one keeps its updated_at, so a caller that wants a
// modification recorded must stamp it separately, as update_task does.
constexpr std::string_view kUpsertObject =
    "INSERT INTO objects (id, object_type_id, name, icon, is_template, template_target_type_id, created_at, "
    "updated_at, created_by, updated_by) VALUES (?1, 'task', ?2, NULL, 0, NULL, ?3, MAX(?3, ?4), NULL, NULL) "
    "ON CONFLICT(id) DO UPDATE SET object_type_id = excluded.object_type_id, name = ?2, created_at = ?3";

// number is bound for the insert but missing from the update list: a task keeps the number it was
// first stored with, whatever a later row says.
constexpr std::string_view kUpsertFacet =
    "INSERT INTO task_details (object_id, type_id, status_id, workstream_id, milestone_id, disciplines, "
    "deadline, assignee, checklist, author, validated_by, archived_at, position, status_changed_at, number) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) ON CONFLICT(object_id) DO "
    "UPDATE SET type_id = ?2, status_id = ?3, workstream_id = ?4, milestone_id = ?5, disciplines = ?6, "
    "deadline = ?7, assignee = ?8, checklist = ?9, author = ?10, validated_by = ?11, archived_at = ?12, "
    "position = ?13, status_changed_at = ?14";

CoreError rule(std::string_view sentence) { return CoreError::rule(std::string(sentence)); }

Status upsert_facet(db::Connection& conn, const TaskDetails& d) {
  // The values are bound by place, so their order must follow the fifteen placeholders of
  // kUpsertFacet.
  return db::run(conn, kUpsertFacet,
                 {d.object_id, d.type_id, d.status_id, d.workstream_id, d.milestone_id, d.disciplines, d.deadline,
                  d.assignee, d.checklist, d.author, d.validated_by, d.archived_at, d.position,
                  d.status_changed_at, d.number});
}

// Turns an absent task into a rule error, so that callers can use the result once they have
// checked for failure.
Result<PmTask> read_task(db::Connection& conn, std::string_view task_id) {
  auto task = get_pm_task(conn, task_id);
  if (!task) return fail(task.error());
  if (!*task) return fail(rule(kTaskNotFound));
  return std::move(**task);
}

// A workstream that may receive work: present and live.
Status check_live_workstream(db::Connection& conn, std::string_view workstream_id) {
  auto workstream = get_workstream(conn, workstream_id);
  if (!workstream) return fail(workstream.error());
  if (!*workstream) return fail(rule(kWorkstreamNotFound));
  if ((*workstream)->archived_at) return fail(rule(kWorkstreamArchived));
  return {};
}

// Refuses a milestone that is missing or closed.
Status check_open_milestone(db::Connection& conn, std::string_view milestone_id) {
  // The answer has two levels: the outer one is empty when the milestone doesn't exist, the inner
  // one is empty while it is open. Both must be looked at, in that order.
  auto closed = milestone_closed_at(conn, milestone_id);
  if (!closed) return fail(closed.error());
  if (!*closed) return fail(rule(kMilestoneNotFound));
  if (**closed) return fail(rule(kMilestoneFrozen));
  return {};
}

// Leaving: only a closed milestone that still exists holds its tasks; a
// deleted one lets them go.
Status check_milestone_can_be_left(db::Connection& conn, std::string_view milestone_id) {
  auto closed = milestone_closed_at(conn, milestone_id);
  if (!closed) return fail(closed.error());
  if (*closed && **closed) return fail(rule(kMilestoneFrozen));
  return {};
}

// Returns the copy it was given and doesn't read the rows again, so the caller sees the values it
// asked to write.
Result<PmTask> write_and_return(db::Connection& conn, PmTask task) {
  if (auto written = upsert_task_rows(conn, task); !written) return fail(written.error());
  return task;
}

// A change has three states: null clears the field, a value replaces it, and one not given leaves
// it alone. Null is tested first because a null change can count as given too, as the milestone
// checks in update_task show.
void apply_settable(const Settable<std::string>& change, std::optional<std::string>& field) {
  if (change.is_null()) {
    field.reset();
  } else if (change.given()) {
    field = change.value;
  }
}

}  // namespace

Result<std::int64_t> next_pm_number(db::Connection& conn) {
  auto highest = max_pm_number(conn);
  if (!highest) return fail(highest.error());
  auto drawn = read_workspace_setting(conn, kLastPmNumberSetting);
  if (!drawn) return fail(drawn.error());
  // Taking the greater of the two keeps a number from coming back after its task is deleted: with
  // 12 the highest in use and 15 the last drawn, the next is 16. With neither, the first number is
  // 1.
  const std::int64_t last = std::max(highest->value_or(0), days_or_default(*drawn, 0));
  const std::int64_t next = saturating_add(last, 1);
  // The drawn number is recorded at once, before a task carries it. Called inside the caller's
  // transaction, the record is undone with the rest if the creation fails.
  if (auto kept = upsert_workspace_setting(conn, kLastPmNumberSetting, std::to_string(next)); !kept)
    return fail(kept.error());
  return next;
}

// Settles two values of the counter by keeping the greater number. The comparison must be numeric,
// since as text "9" would beat "10". A value that isn't a number loses to the other one; when
// neither is a number, or both are equal, theirs is returned.
std::string later_pm_number_drawn(const std::string& mine, const std::string& theirs) {
  const auto number = [](const std::string& text) {
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be consumed, so "12a" isn't read as 12.
    return error == std::errc() && end == text.data() + text.size() ? std::optional<std::int64_t>(n)
                                                                    : std::nullopt;
  };
  const auto a = number(mine), b = number(theirs);
  if (!a) return theirs;
  if (!b) return mine;
  return *a > *b ? mine : theirs;
}

Status keep_live_pm_numbers_drawn(db::Connection& conn) {
  auto highest = max_pm_number(conn);
  if (!highest) return fail(highest.error());
  auto drawn = read_workspace_setting(conn, kLastPmNumberSetting);
  if (!drawn) return fail(drawn.error());
  // The counter is only ever raised: with 20 in use and 15 recorded it becomes 20, while 20 in use
  // and 25 recorded changes nothing. Without any numbered item there is nothing to protect.
  if (!*highest || **highest <= days_or_default(*drawn, 0)) return {};
  return upsert_workspace_setting(conn, kLastPmNumberSetting, std::to_string(**highest));
}

Result<std::int64_t> next_task_position(db::Connection& conn, std::string_view status_id,
                                        const std::optional<std::string>& workstream_id) {
  auto highest = max_task_position(conn, status_id, workstream_id);
  if (!highest) return fail(highest.error());
  // A new item goes after the last one of its status and workstream; the first of an empty column
  // gets 0.
  return *highest ? saturating_add(**highest, 1) : 0;
}

// The title, deadline, workstream and starting status are checked before the transaction opens, so
// a refused request writes nothing and draws no number.
Result<PmTask> create_task(db::Connection& conn, const NewPmTask& request) {
  const auto title = trim_unicode_space(request.title);
  if (title.empty()) return fail(rule(kBlankTitle));
  if (!request.workstream_id) {
    // A deadline without a workstream is refused here; triage_task sets the two together and
    // untriage_task clears them together.
    if (request.deadline) {
      return fail(rule("une tâche à trier n'a pas encore de deadline (elle l'acquiert au tri)"));
    }
  } else if (auto live = check_live_workstream(conn, *request.workstream_id); !live) {
    return fail(live.error());
  }
  auto status = first_status_of_category(conn, kCategoryTodo);
  if (!status) return fail(status.error());
  if (!*status) return fail(CoreError::rule("aucun statut dans la catégorie " + std::string(kCategoryTodo)));

  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // The object comes first because it supplies the id, the stored name and the creation date that
  // the task below copies.
  auto object = create_object_with_baseline(conn, NewObject{std::string(kTaskTypeId), std::string(title), {}, {}});
  if (!object) return fail(object.error());
  auto position = next_task_position(conn, **status, request.workstream_id);
  if (!position) return fail(position.error());
  // The position and the number are drawn within the transaction, so they are kept or dropped
  // along with the task that uses them.
  auto number = next_pm_number(conn);
  if (!number) return fail(number.error());

  PmTask task;
  task.id = object->id;
  task.title = object->name;
  task.type_id = request.type_id;
  task.status = std::move(**status);
  task.workstream_id = request.workstream_id;
  task.disciplines = "[]";
  task.deadline = request.deadline;
  task.checklist = "[]";
  task.author = request.author;
  task.position = *position;
  task.created_at = object->created_at;
  task.status_changed_at = object->created_at;
  task.number = *number;
  // The object row exists by now, so its upsert takes the update branch with the same name and
  // date; the details row is the one added.
  if (auto written = upsert_task_rows(conn, task); !written) return fail(written.error());
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return task;
}

Status upsert_task_rows(db::Connection& conn, const PmTask& task) {
  // The object and its details are written together or not at all. create_task and update_task
  // call this with a scope of their own already open, so scopes have to nest.
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // The status date is passed as the fourth value and counts only for an object that doesn't exist
  // yet.
  if (auto object = db::run(conn, kUpsertObject, {task.id, task.title, task.created_at, task.status_changed_at});
      !object) {
    return fail(object.error());
  }
  if (auto facet = upsert_facet(conn, TaskDetails::from_task(task)); !facet) return fail(facet.error());
  return scope->commit();
}

// Gives an unsorted task its workstream and deadline in one step. The status stays, and the task
// goes to the end of that status's column in the new workstream.
Result<PmTask> triage_task(db::Connection& conn, std::string_view task_id, std::string_view workstream_id,
                           std::string_view deadline) {
  auto task = read_task(conn, task_id);
  if (!task) return fail(task.error());
  if (task->archived_at) return fail(rule(kTaskArchived));
  if (task->workstream_id) return fail(rule("cette tâche est déjà triée"));
  if (auto live = check_live_workstream(conn, workstream_id); !live) return fail(live.error());
  // Only blankness is tested: the deadline is stored as received, with its format unchecked and
  // its outer spaces kept.
  if (trim_unicode_space(deadline).empty()) {
    return fail(rule("le tri pose la deadline en même temps que le chantier"));
  }
  task->workstream_id = std::string(workstream_id);
  task->deadline = std::string(deadline);
  auto position = next_task_position(conn, task->status, task->workstream_id);
  if (!position) return fail(position.error());
  task->position = *position;
  return write_and_return(conn, std::move(*task));
}

Result<PmTask> untriage_task(db::Connection& conn, std::string_view task_id) {
  auto task = read_task(conn, task_id);
  if (!task) return fail(task.error());
  if (task->archived_at) return fail(rule(kTaskArchived));
  if (!task->workstream_id) return fail(rule("cette tâche est déjà à trier"));
  // The deadline leaves with the workstream, as an unsorted task has none. The status, milestone,
  // assignee and position stay.
  task->workstream_id.reset();
  task->deadline.reset();
  return write_and_return(conn, std::move(*task));
}

Result<PmTask> move_task_to_workstream(db::Connection& conn, std::string_view task_id,
                                       std::string_view workstream_id) {
  auto task = read_task(conn, task_id);
  if (!task) return fail(task.error());
  if (!task->workstream_id) {
    return fail(rule("une tâche à trier se trie (chantier + deadline), elle ne se déplace pas"));
  }
  if (auto live = check_live_workstream(conn, workstream_id); !live) return fail(live.error());
  // The workstream is changed before the position is computed, because the position depends on the
  // destination column. The deadline and status are kept.
  task->workstream_id = std::string(workstream_id);
  auto position = next_task_position(conn, task->status, task->workstream_id);
  if (!position) return fail(position.error());
  task->position = *position;
  return write_and_return(conn, std::move(*task));
}

Result<PmTask> set_task_status(db::Connection& conn, std::string_view task_id, std::string_view status_id,
                               const std::optional<std::string>& actor, bool validation_enforced,
                               bool actor_is_owner) {
  auto category = task_status_category(conn, status_id);
  if (!category) return fail(category.error());
  if (!*category) return fail(CoreError::rule("statut inconnu : " + std::string(status_id)));
  auto task = read_task(conn, task_id);
  if (!task) return fail(task.error());
  if (task->archived_at) return fail(rule(kTaskArchived));
  if (!task->workstream_id) return fail(rule("une tâche à trier doit d'abord recevoir un chantier"));
  // Choosing the current status writes nothing, so the validator, the status date and the place in
  // the column survive. The checks above still apply first.
  if (task->status == status_id) return task;

  // Starts empty, so a move to a category other than "done" erases the former validator.
  std::optional<std::string> validator;
  if (**category == kCategoryDone) {
    // The refusal needs all of these at once. With validation enforced and ann assigned, ann is
    // refused unless she is the owner, while bob may validate and is recorded. A task without an
    // assignee, or a call without an actor, passes; in the latter case no validator is recorded.
    if (validation_enforced && !actor_is_owner && actor && task->assignee && *task->assignee == *actor) {
      return fail(rule("la personne assignée ne peut pas valider sa propre tâche — un tiers doit le faire"));
    }
    validator = actor;
  }
  auto position = next_task_position(conn, status_id, task->workstream_id);
  if (!position) return fail(position.error());
  task->status = std::string(status_id);
  task->validated_by = std::move(validator);
  task->status_changed_at = unix_now_seconds();
  task->position = *position;
  return write_and_return(conn, std::move(*task));
}

Status set_task_position(db::Connection& conn, std::string_view task_id, std::int64_t position) {
  // Stores the position as given, without shifting the neighbours or checking for duplicates. An
  // unknown id matches no row and isn't an error.
  return db::run(conn, "UPDATE task_details SET position = ?1 WHERE object_id = ?2", {position, task_id});
}

Result<TaskUpdateOutcome> update_task(db::Connection& conn, std::string_view task_id, const PmTaskUpdate& update,
                                      const std::optional<std::string>& actor) {
  auto read = read_task(conn, task_id);
  if (!read) return fail(read.error());
  // The task as read is kept whole to the end: comparing with it is how a rename and a new
  // assignee are detected.
  const PmTask before = std::move(*read);

  if (update.milestone_id.given()) {
    // Sending the current milestone again counts as no change, so a task in a closed milestone can
    // still have its other fields edited. Clearing a milestone that is already absent isn't
    // "same", but it meets neither check below.
    const bool same = before.milestone_id && !update.milestone_id.is_null() &&
                      update.milestone_id.value == *before.milestone_id;
    if (!same) {
      // A task neither leaves nor enters a closed milestone.
      if (before.milestone_id) {
        // Leaving is checked even when the new value is null, so clearing the field can't take a
        // task out of a closed milestone.
        if (auto left = check_milestone_can_be_left(conn, *before.milestone_id); !left) return fail(left.error());
      }
      if (!update.milestone_id.is_null()) {
        if (auto open = check_open_milestone(conn, update.milestone_id.value); !open) return fail(open.error());
      }
    }
  }

  PmTask task = before;
  if (update.title) {
    const auto title = trim_unicode_space(*update.title);
    if (title.empty()) return fail(rule(kBlankTitle));
    task.title = std::string(title);
  }
  if (update.disciplines) task.disciplines = *update.disciplines;
  if (update.checklist) task.checklist = *update.checklist;
  apply_settable(update.type_id, task.type_id);
  apply_settable(update.milestone_id, task.milestone_id);
  apply_settable(update.deadline, task.deadline);
  apply_settable(update.assignee, task.assignee);

  // The rows, the modification stamp and the notification stand or fall
  // together: a refused notification leaves the task as it was.
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  if (auto written = upsert_task_rows(conn, task); !written) return fail(written.error());
  if (task.title != before.title) {
    // A rename alone moves the object's modification date. The upsert above leaves updated_at as
    // it is, and changes to the other fields don't reach this branch.
    if (auto stamped = stamp_object_modification(conn, task.id, unix_now_seconds(), std::nullopt); !stamped) {
      return fail(stamped.error());
    }
    // The title is the object's name: its history holds the rename, as for
    // any object, or a restoration would bring back an older title.
    const ChangeStamp stamp = ChangeStamp::now(actor);
    if (auto recorded = record_name_event(conn, &stamp, task.id, before.title, task.title); !recorded)
      return fail(recorded.error());
  }
  TaskUpdateOutcome out;
  // A notification needs a known actor and a new assignee other than that actor. If ann assigns
  // bob, bob is told once; saving bob again is silent. Testing for self-assignment here matters,
  // since create_pm_notification would refuse it and the whole update would fail.
  if (actor && task.assignee && task.assignee != before.assignee && *task.assignee != *actor) {
    auto notification =
        create_pm_notification(conn, "assignment", *task.assignee, *actor, task.id, std::nullopt, task.title);
    // This can still be reached by a blank assignee, which passes the tests above and is refused
    // as a target.
    if (!notification) return fail(notification.error());
    out.notification = std::move(*notification);
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  out.task = std::move(task);
  return out;
}

Result<std::int64_t> archive_task(db::Connection& conn, std::string_view task_id) {
  const auto now = unix_now_seconds();
  // The test on NULL keeps the first archiving date when the task is archived again.
  if (auto archived = db::run(conn,
                              "UPDATE task_details SET archived_at = ?1 WHERE object_id = ?2 AND archived_at IS NULL",
                              {now, task_id});
      !archived) {
    return fail(archived.error());
  }
  return now;
}

Result<PmTask> restore_task(db::Connection& conn, std::string_view task_id) {
  auto task = read_task(conn, task_id);
  if (!task) return fail(task.error());
  // A task that isn't archived is returned as read, without a write.
  if (!task->archived_at) return task;
  task->archived_at.reset();
  if (task->workstream_id) {
    auto workstream = get_workstream(conn, *task->workstream_id);
    if (!workstream) return fail(workstream.error());
    // If the workstream was deleted or archived in the meantime, the task comes back unsorted, and
    // loses its deadline with it as in untriage_task. Otherwise it returns to its former place.
    if (!*workstream || (*workstream)->archived_at) {
      task->workstream_id.reset();
      task->deadline.reset();
    }
  }
  return write_and_return(conn, std::move(*task));
}

Result<std::vector<std::string>> delete_task(db::Connection& conn, std::string_view task_id,
                                             DeleteVersionsOf delete_versions, const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // The linked ids are read before the links are deleted, since they are the function's result and
  // couldn't be found afterwards.
  auto links = test_case_bug_ids_by(conn, BugLinkSide::Task, task_id);
  if (!links) return fail(links.error());
  if (auto unlinked = db::run(conn, "DELETE FROM pm_test_case_bugs WHERE task_id = ?1", {task_id}); !unlinked) {
    return fail(unlinked.error());
  }
  auto type = object_type_id_of(conn, task_id);
  if (!type) return fail(type.error());
  // The object is deleted only if it really is a task. For an absent id or an object of another
  // type, the links are still removed and the call succeeds.
  if (*type && **type == kTaskTypeId) {
    if (auto deleted = delete_object_for_good(conn, task_id, delete_versions, stamp); !deleted)
      return fail(deleted.error());
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return links;
}

// Stores the details received for a task whose object is already here. True means written and
// false means dropped, so the object has to be stored before its details.
Result<bool> upsert_task_details_row(db::Connection& conn, const TaskDetails& details) {
  auto type = object_type_id_of(conn, details.object_id);
  if (!type) return fail(type.error());
  if (*type && **type == kTaskTypeId) {
    if (auto written = upsert_facet(conn, details); !written) return fail(written.error());
    return true;
  }
  // The line tells the two reasons apart: it gives the type found, or says that the object is
  // absent.
  log_pm_line("facette de " + escape_for_log(details.object_id) + " écartée : ce n'est pas une tâche ici (" +
              (*type ? escape_for_log(**type) : std::string("objet absent")) + ")");
  return false;
}

}  // namespace ombrel
