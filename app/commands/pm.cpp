/*
 * Carries out the project-management commands against an open workspace and queues for peers the
 * metadata operations that describe what changed. A command enters its body through
 * with_workspace, or with_change for task deletion, and that body calls the core on open.conn. An
 * operation is queued only after the core call it reports has succeeded, so a refused or failed
 * change is not announced. Where the core hands back the changed row, that row is queued; where it
 * hands back none, the row is read again first. The table built by pm_commands ties command names
 * and JSON argument names to these bodies, and its entries must list arguments in the order their
 * lambdas take them.
 */
#include "app/commands/pm.hpp"

#include <span>

#include "app/commands/remote_sharing.hpp"
#include "app/commands/sync_push.hpp"
#include "app/state/live_content_rooms.hpp"
#include "core/history/versions.hpp"
#include "core/model/settings.hpp"
#include "core/pm/bugs.hpp"
#include "core/pm/labels.hpp"
#include "core/pm/links.hpp"
#include "core/pm/milestones.hpp"
#include "core/pm/notifications.hpp"
#include "core/pm/workstreams.hpp"
#include "core/pm/test_cases.hpp"
#include "core/pm/tasks.hpp"
#include "core/query/members.hpp"
#include "core/query/objects.hpp"
#include "core/query/pm.hpp"
#include "core/records/builtin_types.hpp"

namespace ombrel::app {

namespace {

using S = std::string;
using Opt = std::optional<std::string>;
using Ws = std::shared_ptr<WorkspaceSession>;

// The same key names the local setting row and the SetSetting operation, so the two must not drift
// apart.
constexpr std::string_view kModuleSetting = "pm.enabled";
// Read afresh on each status change by pm_set_task_status_in_session, so a new value takes effect
// with the next call.
constexpr std::string_view kValidationSetting = "pm.validation";

// A command naming a record that has no row is refused in words, before any
// write: the core changes nothing for an unknown id (a peer's operation may
// name one), which would answer success for nothing.
template <class Get>
Status require_record(db::Connection& conn, const Get& get, std::string_view id, std::string_view refusal) {
  // The getter answers on two levels: the outer result fails on a read error, which is passed on
  // unchanged, and the inner optional is empty when no row has the id, which becomes the refusal
  // text as a rule error. The row itself is dropped; callers learn only that it exists.
  auto found = get(conn, id);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(CoreError::rule(std::string(refusal)));
  return {};
}
Status require_task(db::Connection& conn, std::string_view id) {
  return require_record(conn, get_pm_task, id, kTaskNotFoundText);
}
// Guards archiving and restoring. Deletion does not go through it and queues its operation
// whenever the core call succeeds.
Status require_workstream(db::Connection& conn, std::string_view id) {
  return require_record(conn, get_workstream, id, kWorkstreamNotFoundText);
}
Status require_milestone(db::Connection& conn, std::string_view id) {
  return require_record(conn, get_milestone, id, kMilestoneNotFoundText);
}
// Guards archiving a test case and linking a bug to it. Restoring finds a missing row by its own
// read afterwards.
Status require_test_case(db::Connection& conn, std::string_view id) {
  return require_record(conn, get_test_case, id, kTestCaseNotFoundText);
}

// Carries the task's details only. The title belongs to the object and travels through
// push_object_with_values, so a change that touches the title needs both.
void queue_task_details(OpenWorkspace& open, const PmTask& task) {
  queue_push(open, MetadataOp::UpsertTaskDetails{TaskDetails::from_task(task)});
}

// A body whose core call returns the task: report its facet, answer it.
template <class Change>
TextResult<PmTask> change_task(WorkspaceSession& ws, Change&& change) {
  // The body and the change passed in are captured by reference. That holds because the body's
  // result is what this call returns, so it has run before the caller's arguments go away.
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PmTask> {
    auto task = change(open.conn);
    // A failed change queues nothing, and its error reaches the caller as the core gave it.
    if (task) queue_task_details(open, *task);
    return task;
  });
}

// A body whose core change returns nothing to report: read the task back and
// report it only when it is found.
template <class Change>
TextResult<void> change_then_reread_task(WorkspaceSession& ws, const S& id, Change&& change) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // This check has to come first: the core call after it would report success for an id without
    // a row, and the caller would take that for a real change.
    if (auto known = require_task(open.conn, id); !known) return known;
    // Only the error of the change is looked at, so the callable may return a plain status or a
    // result whose value is ignored.
    if (auto changed = change(open.conn); !changed) return std::unexpected(std::move(changed.error()));
    auto task = get_pm_task(open.conn, id);
    if (!task) return std::unexpected(std::move(task.error()));
    // If the row is gone by the time of this read, the command still succeeds and queues nothing,
    // since there are no details to send.
    if (*task) queue_task_details(open, **task);
    return {};
  });
}

// Shared by the deletion of tasks and of test cases, both of which get from the core the ids of
// the bug links that went with the record. Peers get one operation per link; an empty list queues
// nothing.
void queue_removed_bug_links(OpenWorkspace& open, const std::vector<std::string>& link_ids) {
  for (const auto& link_id : link_ids) queue_push(open, MetadataOp::DeletePmTestCaseBug{link_id});
}

// Reports the workstreams a placement or category change touched, as read
// after it; one that vanished is skipped.
Status queue_workstreams_read_back(OpenWorkspace& open, const std::vector<std::string>& ids) {
  // The ids come from the core's answer, not from the caller's request, so what is queued follows
  // what the core says it changed.
  for (const auto& id : ids) {
    auto workstream = get_workstream(open.conn, id);
    // A read error ends the loop at that id. With ids a, b and c and a failing read of b, a is
    // already queued and c is not looked at.
    if (!workstream) return std::unexpected(std::move(workstream.error()));
    if (*workstream) queue_push(open, MetadataOp::UpsertPmWorkstream{**workstream});
  }
  return {};
}

// ---- state, switch and labels

TextResult<void> pm_enable_module_in_session(WorkspaceSession& ws) {
  return with_workspace(ws, [](OpenWorkspace& open) -> Status {
    // An upsert, so enabling the module when the setting row already exists writes the same value
    // again instead of failing on a duplicate.
    if (auto set = upsert_workspace_setting(open.conn, kModuleSetting, "true"); !set) return set;
    queue_push(open, MetadataOp::SetSetting{S(kModuleSetting), "true"});
    // Not one transaction: a failed seeding leaves the switch on, reported.
    auto seeded = seed_pm_labels(open.conn);
    if (!seeded) return std::unexpected(std::move(seeded.error()));
    // Peers receive the label rows as the seeding returned them, not a request to seed. The task
    // types go out first, then the disciplines.
    for (const auto& type : seeded->task_types) queue_push(open, MetadataOp::UpsertPmTaskType{type});
    for (const auto& discipline : seeded->disciplines)
      queue_push(open, MetadataOp::UpsertPmDiscipline{discipline});
    return {};
  });
}

TextResult<void> pm_upsert_task_type_in_session(WorkspaceSession& ws, const PmTaskType& type) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    if (auto done = upsert_task_type(open.conn, type); !done) return done;
    // The operation carries the type as the caller supplied it; nothing is read back, because the
    // core call answers with a status alone.
    queue_push(open, MetadataOp::UpsertPmTaskType{type});
    return {};
  });
}

TextResult<void> pm_upsert_discipline_in_session(WorkspaceSession& ws, const PmDiscipline& discipline) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    if (auto done = upsert_discipline(open.conn, discipline); !done) return done;
    queue_push(open, MetadataOp::UpsertPmDiscipline{discipline});
    return {};
  });
}

TextResult<void> pm_delete_discipline_in_session(WorkspaceSession& ws, const S& id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // There is no check that the id exists: when the core accepts the call, the deletion is
    // queued, even if no local row had that id.
    if (auto done = delete_discipline(open.conn, id); !done) return done;
    queue_push(open, MetadataOp::DeletePmDiscipline{id});
    return {};
  });
}

TextResult<void> pm_delete_task_type_in_session(WorkspaceSession& ws, const S& id, const Opt& fallback_id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // Whether a missing or unsuitable fallback is acceptable is left to the core call. If it
    // refuses, the error returns before anything is queued.
    if (auto done = delete_task_type_checked(open.conn, id, fallback_id); !done) return done;
    // The fallback travels with the deleted id, so a peer is given the same choice that the local
    // deletion was given.
    queue_push(open, MetadataOp::DeletePmTaskType{id, fallback_id});
    return {};
  });
}

// ---- tasks

TextResult<PmTask> pm_create_task_in_session(WorkspaceSession& ws, const NewPmTask& input) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PmTask> {
    // Creating a task produces two things to report: the object with its values, and the task
    // details. The id used for the first comes from the row the core just returned.
    auto task = create_task(open.conn, input);
    if (!task) return task;
    // The object is queued ahead of the details that refer to it. Unlike queue_push, this step can
    // fail, and then the details are not queued and the caller gets the error.
    if (auto pushed = push_object_with_values(open, task->id); !pushed)
      return std::unexpected(pushed.error());
    queue_task_details(open, *task);
    return task;
  });
}

TextResult<PmTask> pm_update_task_in_session(WorkspaceSession& ws, const S& id, const PmTaskUpdate& update,
                                             const Opt& actor) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PmTask> {
    // The core returns the updated task together with an optional notification; the actor is
    // handed through for it to use and is not examined here.
    auto outcome = update_task(open.conn, id, update, actor);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // A title is the object's name: the object travels again, even unchanged.
    if (update.title) {
      // An update without a title skips this and sends the details alone; one with a title sends
      // the object first and the details after it.
      if (auto pushed = push_object_with_values(open, id); !pushed) return std::unexpected(pushed.error());
    }
    queue_task_details(open, outcome->task);
    // The notification was created by the core during the update, so it has to be reported here as
    // well. An update that caused none queues no such operation.
    if (outcome->notification) queue_push(open, MetadataOp::UpsertPmNotification{*outcome->notification});
    // The task is moved out only now, after its details were queued from it. Moving it earlier
    // would queue an emptied task.
    return std::move(outcome->task);
  });
}

// The id and the status are both plain strings, so swapping them at a call would compile without
// complaint. The actor comes first here, although the command receives it last.
TextResult<PmTask> pm_set_task_status_in_session(WorkspaceSession& ws, const Opt& actor, const S& id,
                                                 const S& status) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PmTask> {
    // An absent setting row counts as validation on. For example, no row, "true", "False" and "0"
    // all give validation_required true, and only "false" gives false.
    auto validation = read_workspace_setting(open.conn, kValidationSetting);
    if (!validation) return std::unexpected(std::move(validation.error()));
    // Only the exact text turns validation off; anything else keeps it.
    const bool validation_required = !(*validation && **validation == "false");
    // Stays false when no actor is given and when the actor has no role on record; neither case is
    // an error at this point.
    bool actor_is_owner = false;
    if (actor) {
      auto role = get_member_role(open.conn, *actor);
      if (!role) return std::unexpected(std::move(role.error()));
      // The role is compared exactly, so any role text other than "owner" leaves the flag false.
      actor_is_owner = *role && **role == "owner";
    }
    // The decision is made in the core: this body only gathers the two flags it needs. Both are
    // read through the same connection, before the status is changed.
    auto task = set_task_status(open.conn, id, status, actor, validation_required, actor_is_owner);
    if (task) queue_task_details(open, *task);
    return task;
  });
}

// The object and its versions go only when the id named a task: the core
// then removes them; for any other id it removes only the bug links that
// point at it, and peers must not delete a page or object of that id.
TextResult<void> pm_delete_task_in_session(WorkspaceSession& ws, const S& id, const LiveContentRooms* rooms) {
  return with_change(ws, std::nullopt, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Status {
    // The type has to be read before the deletion, because afterwards there is no object left to
    // tell whether the id named a task.
    auto type = object_type_id_of(open.conn, id);
    if (!type) return std::unexpected(std::move(type.error()));
    const bool names_task = *type && **type == kTaskTypeId;
    // The core is handed the function that deletes versions and the stamp of this change, and
    // answers with the ids of the bug links it removed. The stamp is passed by address and belongs
    // to with_change, so it is used within this call only.
    auto links = delete_task(open.conn, id, versions_delete_of, &stamp);
    if (!links) return std::unexpected(std::move(links.error()));
    // For instance, given the id of a page with two bug links pointing at it, this block is
    // skipped and the only operations queued are the two link deletions below.
    if (names_task) {
      // The pointer may be null, and the deletion then goes on without telling the rooms. It is
      // called only once the core deletion has succeeded.
      if (rooms) rooms->objects_removed(open.workspace_id, {id});
      queue_push(open, MetadataOp::DeleteObject{id});
      queue_push(open, MetadataOp::PurgeVersions{{id}});
    }
    // Kept outside the block above because links can be removed for an id that names no task, and
    // peers must hear of those too.
    queue_removed_bug_links(open, *links);
    return {};
  });
}

// ---- workstreams and links

TextResult<PmWorkstream> pm_create_workstream_in_session(WorkspaceSession& ws, const S& name,
                                                         const Opt& created_by) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PmWorkstream> {
    auto workstream = create_workstream(open.conn, name, created_by);
    // The row returned by the core is queued instead of the bare name, so peers get the id and
    // whatever else the core filled in.
    if (workstream) queue_push(open, MetadataOp::UpsertPmWorkstream{*workstream});
    return workstream;
  });
}

TextResult<PmWorkstream> pm_update_workstream_in_session(WorkspaceSession& ws, const S& id, const Opt& name,
                                                         const Opt& description) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PmWorkstream> {
    // Name and description are passed on as optionals, so the core can tell an absent value from
    // an empty text. The whole resulting row is queued, whichever of the two was given.
    auto workstream = update_workstream(open.conn, id, name, description);
    if (workstream) queue_push(open, MetadataOp::UpsertPmWorkstream{*workstream});
    return workstream;
  });
}

TextResult<void> pm_organize_workstreams_in_session(WorkspaceSession& ws,
                                                    const std::vector<WorkstreamPlacement>& items) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // The core answers with the ids it touched, and these are then read back one by one, so that
    // peers get complete rows and not placements.
    auto changed = organize_workstreams(open.conn, items);
    if (!changed) return std::unexpected(std::move(changed.error()));
    return queue_workstreams_read_back(open, *changed);
  });
}

TextResult<void> pm_set_workstreams_category_in_session(WorkspaceSession& ws, const std::vector<S>& ids,
                                                        const Opt& category) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    auto changed = set_workstreams_category(open.conn, ids, category);
    if (!changed) return std::unexpected(std::move(changed.error()));
    return queue_workstreams_read_back(open, *changed);
  });
}

TextResult<void> pm_archive_workstream_in_session(WorkspaceSession& ws, const S& id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // Without this check an unknown id would be answered as archived, and an archive operation for
    // it would be queued.
    if (auto known = require_workstream(open.conn, id); !known) return known;
    // Peers run the same cascade with the stamp; its items are not reported.
    auto stamp = archive_workstream(open.conn, id);
    if (!stamp) return std::unexpected(std::move(stamp.error()));
    queue_push(open, MetadataOp::ArchivePmWorkstream{id, *stamp});
    return {};
  });
}

TextResult<void> pm_restore_workstream_in_session(WorkspaceSession& ws, const S& id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    if (auto known = require_workstream(open.conn, id); !known) return known;
    if (auto done = restore_workstream(open.conn, id); !done) return done;
    // Restoring sends the id alone, while archiving also sends the stamp that the core returned.
    queue_push(open, MetadataOp::RestorePmWorkstream{id});
    return {};
  });
}

TextResult<void> pm_delete_workstream_in_session(WorkspaceSession& ws, const S& id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // Deleting a workstream takes its links with it, and the core returns their ids; they are
    // known only from this answer, as the rows are gone afterwards.
    auto links = delete_workstream(open.conn, id);
    if (!links) return std::unexpected(std::move(links.error()));
    // The workstream goes first and its links after it, one operation each. A workstream with
    // three links gives four operations.
    queue_push(open, MetadataOp::DeletePmWorkstream{id});
    for (const auto& link_id : *links) queue_push(open, MetadataOp::DeletePmWorkstreamLink{link_id});
    return {};
  });
}

TextResult<PmWorkstreamLink> pm_create_link_in_session(WorkspaceSession& ws, const S& workstream_id,
                                                       const S& target_id, bool is_spec) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PmWorkstreamLink> {
    // The target kind is fixed to an object, so a caller of this command chooses the target's id
    // but not its kind.
    auto link = create_workstream_link(open.conn, workstream_id, kLinkTargetObject, target_id, is_spec);
    if (link) queue_push(open, MetadataOp::UpsertPmWorkstreamLink{*link});
    return link;
  });
}

TextResult<PmWorkstreamLink> pm_set_link_spec_in_session(WorkspaceSession& ws, const S& id, bool is_spec) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PmWorkstreamLink> {
    // The core returns the whole link, and it is sent as an upsert, the same operation that
    // creation uses; there is no separate one for the flag.
    auto link = set_workstream_link_spec(open.conn, id, is_spec);
    if (link) queue_push(open, MetadataOp::UpsertPmWorkstreamLink{*link});
    return link;
  });
}

TextResult<void> pm_delete_link_in_session(WorkspaceSession& ws, const S& id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    if (auto done = delete_workstream_link(open.conn, id); !done) return done;
    queue_push(open, MetadataOp::DeletePmWorkstreamLink{id});
    return {};
  });
}

// ---- milestones

template <class Change>
TextResult<PmMilestone> change_milestone(WorkspaceSession& ws, Change&& change) {
  // The milestone counterpart of change_task, for core calls that return the milestone itself:
  // create, update and close.
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PmMilestone> {
    auto milestone = change(open.conn);
    if (milestone) queue_upsert_pm_milestone(open, *milestone);
    return milestone;
  });
}

// For core changes whose result carries no milestone to send, here archiving and restoring. It
// checks the id, applies the change, then reads the row again, in the same order as
// change_then_reread_task.
template <class Change>
TextResult<void> change_then_reread_milestone(WorkspaceSession& ws, const S& id, Change&& change) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    if (auto known = require_milestone(open.conn, id); !known) return known;
    if (auto changed = change(open.conn); !changed) return std::unexpected(std::move(changed.error()));
    auto milestone = get_milestone(open.conn, id);
    if (!milestone) return std::unexpected(std::move(milestone.error()));
    if (*milestone) queue_upsert_pm_milestone(open, **milestone);
    return {};
  });
}

TextResult<PmMilestone> pm_cut_milestone_scope_in_session(WorkspaceSession& ws, const S& id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PmMilestone> {
    // The core returns both the milestone and the tasks it detached from it. Both must be
    // reported, or peers would keep showing those tasks under the milestone.
    auto cut = cut_milestone_scope(open.conn, id);
    if (!cut) return std::unexpected(std::move(cut.error()));
    queue_upsert_pm_milestone(open, cut->milestone);
    // One operation goes out per detached task: three detached tasks make four operations in all
    // with the milestone, and none leaves only the milestone's own.
    for (const auto& task : cut->detached) queue_task_details(open, task);
    return std::move(cut->milestone);
  });
}

TextResult<void> pm_delete_milestone_in_session(WorkspaceSession& ws, const S& id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    if (auto done = delete_milestone(open.conn, id); !done) return done;
    // Only the milestone's deletion is queued; no task details are sent from here.
    queue_push(open, MetadataOp::DeletePmMilestone{id});
    return {};
  });
}

// ---- test cases and bug links

template <class Change>
TextResult<PmTestCase> change_test_case(WorkspaceSession& ws, Change&& change) {
  // Used by creation, update, result and restore. The callable must return the full test case,
  // since that value is both queued and answered.
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PmTestCase> {
    auto test_case = change(open.conn);
    if (test_case) queue_upsert_pm_test_case(open, *test_case);
    return test_case;
  });
}

TextResult<void> pm_archive_test_case_in_session(WorkspaceSession& ws, const S& id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // Archiving is spelled out here because the core call gives no row to send: check the id,
    // archive, read again, queue what was found.
    if (auto known = require_test_case(open.conn, id); !known) return known;
    if (auto archived = archive_test_case(open.conn, id); !archived) return std::unexpected(archived.error());
    auto test_case = get_test_case(open.conn, id);
    if (!test_case) return std::unexpected(std::move(test_case.error()));
    if (*test_case) queue_upsert_pm_test_case(open, **test_case);
    return {};
  });
}

TextResult<PmTestCase> pm_restore_test_case_in_session(WorkspaceSession& ws, const S& id) {
  return change_test_case(ws, [&](db::Connection& conn) -> Result<PmTestCase> {
    // Nothing checks the id beforehand, so for an unknown one the restore call runs first and the
    // read after it discovers that there is no row.
    if (auto restored = restore_test_case(conn, id); !restored) return std::unexpected(restored.error());
    auto test_case = get_test_case(conn, id);
    if (!test_case) return std::unexpected(std::move(test_case.error()));
    // A missing row is an error here, while archiving lets it pass, because this command has to
    // answer with a test case. The error also keeps change_test_case from queueing anything.
    if (!*test_case) return std::unexpected(CoreError::rule(std::string(kTestCaseNotFoundText)));
    return std::move(**test_case);
  });
}

TextResult<void> pm_delete_test_case_in_session(WorkspaceSession& ws, const S& id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // The answer lists the bug links removed along with the test case. They are reported after the
    // test case itself.
    auto links = delete_test_case(open.conn, id);
    if (!links) return std::unexpected(std::move(links.error()));
    queue_push(open, MetadataOp::DeletePmTestCase{id});
    queue_removed_bug_links(open, *links);
    return {};
  });
}

TextResult<PmTestCaseBug> pm_link_bug_in_session(WorkspaceSession& ws, const S& test_case_id,
                                                 const S& task_id, const Opt& created_by) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PmTestCaseBug> {
    // Both ends must exist before the link is written. The test case is checked first, so when
    // neither exists the caller reads the refusal about the test case.
    if (auto known = require_test_case(open.conn, test_case_id); !known) return std::unexpected(known.error());
    if (auto known = require_task(open.conn, task_id); !known) return std::unexpected(known.error());
    // The returned link carries the id that pm_unlink_bug later takes, and peers get the same link
    // row.
    auto link = link_test_case_bug(open.conn, test_case_id, task_id, created_by);
    if (link) queue_push(open, MetadataOp::UpsertPmTestCaseBug{*link});
    return link;
  });
}

TextResult<void> pm_unlink_bug_in_session(WorkspaceSession& ws, const S& id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // The id is that of the link, not of the test case or the task at its ends.
    if (auto done = unlink_test_case_bug(open.conn, id); !done) return done;
    queue_push(open, MetadataOp::DeletePmTestCaseBug{id});
    return {};
  });
}

// ---- notifications

TextResult<PmNotification> pm_create_notification_in_session(WorkspaceSession& ws, const S& kind,
                                                             const S& target, const S& actor,
                                                             const Opt& task_id, const Opt& node_id,
                                                             const S& context) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PmNotification> {
    // The created row is queued with its id. Taking notifications later deletes them by that id,
    // so copies have to agree on it.
    auto notification = create_pm_notification(open.conn, kind, target, actor, task_id, node_id, context);
    if (notification) queue_push(open, MetadataOp::UpsertPmNotification{*notification});
    return notification;
  });
}

}  // namespace

// The refusal shown when the target is a known other member. The name is inserted as given, so
// "lea" yields a text starting with: Notifications de « lea ».
std::string notifications_of_another_text(std::string_view target) {
  return "Notifications de « " + std::string(target) +
         " » : seul ce membre peut les prendre, depuis sa propre copie du workspace.";
}

// The refusal for a copy that cannot yet tell which member its user is. It says that the
// notifications are waiting, because nothing has been removed at that point.
std::string notifications_of_no_member_text(std::string_view target) {
  return "Notifications de « " + std::string(target) +
         " » non prises : cette copie ne sait pas encore quel membre du workspace vous êtes ; elles attendent.";
}

namespace {

// A member takes her own notifications alone, as the server lets her: on
// another's copy they would leave it while every other copy keeps them.
// Where the copy knows which member its user is, it takes no other's; a
// copy held on a server that does not know it yet takes none, the server
// would refuse the taking.
Status refuse_notifications_of_another(OpenWorkspace& open, std::string_view profile_id, std::string_view target) {
  // Four cases follow. With own name "ana", target "ana" passes and "leo" is refused. With no own
  // name known, the target is refused when the workspace has a remote and accepted when it has
  // none, since a purely local copy has no server to disagree with.
  auto own = username_of_profile(open.conn, profile_id);
  if (!own) return fail(own.error());
  // The comparison is exact, so a name that differs only in case counts as another member's.
  if (*own && **own != target) return fail(CoreError::rule(notifications_of_another_text(target)));
  if (!*own && open.remote) return fail(CoreError::rule(notifications_of_no_member_text(target)));
  return {};
}

TextResult<std::vector<PmNotification>> pm_take_notifications_in_session(AppDb& app_db, WorkspaceSession& ws,
                                                                         const S& username) {
  // Before the session's lock: no body takes the AppDb's.
  auto profile = load_local_profile(app_db);
  // A profile that cannot be loaded ends the command before the workspace is entered, as without
  // its id the ownership check has nothing to go by.
  if (!profile) return std::unexpected(std::move(profile.error()));
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<std::vector<PmNotification>> {
    // This runs inside the session because it needs the workspace's connection, and before the
    // taking because a refusal must leave the notifications where they are.
    if (auto refused = refuse_notifications_of_another(open, profile->id, username); !refused)
      return fail(refused.error());
    auto taken = take_pm_notifications(open.conn, username);
    if (taken) {
      // Taking hands the notifications over and removes them, so a deletion is queued for each
      // one. The list is returned afterwards, untouched by the queueing.
      for (const auto& notification : *taken)
        queue_push(open, MetadataOp::DeletePmNotification{notification.id});
    }
    return taken;
  });
}

}  // namespace

// Takes a bare connection and neither enters a session nor queues anything, so it can be called
// from inside a body that already holds the workspace. The caller gets a complete state or an
// error, never a partly filled one.
Result<PmState> read_pm_state(db::Connection& conn) {
  PmState state;
  // In the order of the answer; the first failure ends the read.
  auto take = [](auto listed, auto& into) -> Status {
    // The listing is taken by value so that its contents can be moved into the matching field of
    // the state, whatever the element type.
    if (!listed) return std::unexpected(std::move(listed.error()));
    into = std::move(*listed);
    return {};
  };
  // Each listing runs inside its own statement, so once one fails the later queries are not made.
  // If the milestones cannot be read, for example, the task types are not asked for.
  if (auto s = take(list_workstreams(conn), state.workstreams); !s) return std::unexpected(s.error());
  if (auto s = take(list_pm_tasks(conn), state.tasks); !s) return std::unexpected(s.error());
  if (auto s = take(list_task_statuses(conn), state.task_statuses); !s) return std::unexpected(s.error());
  if (auto s = take(list_milestones(conn), state.milestones); !s) return std::unexpected(s.error());
  if (auto s = take(list_task_types(conn), state.task_types); !s) return std::unexpected(s.error());
  if (auto s = take(list_disciplines(conn), state.disciplines); !s) return std::unexpected(s.error());
  if (auto s = take(list_test_cases(conn), state.test_cases); !s) return std::unexpected(s.error());
  if (auto s = take(list_workstream_links(conn), state.links); !s) return std::unexpected(s.error());
  if (auto s = take(list_test_case_bugs(conn), state.test_case_bugs); !s) return std::unexpected(s.error());
  // Notifications are not part of this state; they are fetched, and removed, through
  // pm_take_notifications.
  return state;
}

// Defined outside the unnamed namespace and called further up, so its declaration comes from a
// header. A change of signature has to be made there too.
void queue_upsert_pm_milestone(OpenWorkspace& open, const PmMilestone& milestone) {
  queue_push(open, MetadataOp::UpsertPmMilestone{milestone});
}

void queue_upsert_pm_test_case(OpenWorkspace& open, const PmTestCase& test_case) {
  queue_push(open, MetadataOp::UpsertPmTestCase{test_case});
}

TextResult<PmState> pm_get_state_in_session(WorkspaceSession& ws) {
  return with_workspace(ws, [](OpenWorkspace& open) { return read_pm_state(open.conn); });
}

TextResult<std::int64_t> pm_state_revision_in_session(WorkspaceSession& ws) {
  // Reads just the revision number, without building the lists that the full state needs.
  return with_workspace(ws, [](OpenWorkspace& open) { return read_project_revision(open.conn); });
}

// Each entry gives the command's name, how it runs, the lambda, and then one descriptor per lambda
// parameter in the same order. The quoted names are what callers send, so renaming one breaks them
// even though the code still compiles.
std::vector<CommandEntry> pm_commands() {
  using arg::Json;
  const arg::State<WorkspaceSession> state{"state"};
  // Shared by the entries that take an "id" argument. Their lambdas name the parameter i, which
  // keeps it distinct from this descriptor.
  const Json<S> id{"id"};
  // All the entries below run in this mode.
  const auto sync = Execution::Sync;
  return {
      // state, switch and labels
      command(
          "pm_get_state", sync, [](const Ws& ws) { return pm_get_state_in_session(*ws); }, state),
      command(
          "pm_state_revision", sync, [](const Ws& ws) { return pm_state_revision_in_session(*ws); }, state),
      command(
          "pm_enable_module", sync, [](const Ws& ws) { return pm_enable_module_in_session(*ws); }, state),
      command(
          "pm_upsert_task_type", sync,
          [](const Ws& ws, const PmTaskType& type) { return pm_upsert_task_type_in_session(*ws, type); },
          state, Json<PmTaskType>{"taskType"}),
      command(
          "pm_upsert_discipline", sync,
          [](const Ws& ws, const PmDiscipline& d) { return pm_upsert_discipline_in_session(*ws, d); }, state,
          Json<PmDiscipline>{"discipline"}),
      command(
          "pm_delete_discipline", sync,
          [](const Ws& ws, const S& i) { return pm_delete_discipline_in_session(*ws, i); }, state, id),
      command(
          "pm_delete_task_type", sync,
          [](const Ws& ws, const S& i, const Opt& fallback) {
            return pm_delete_task_type_in_session(*ws, i, fallback);
          },
          state, id, Json<Opt>{"fallbackId"}),
      // tasks
      command(
          "pm_create_task", sync,
          [](const Ws& ws, const NewPmTask& input) { return pm_create_task_in_session(*ws, input); }, state,
          Json<NewPmTask>{"new"}),
      command(
          "pm_update_task", sync,
          [](const Ws& ws, const S& i, const PmTaskUpdate& update, const Opt& actor) {
            return pm_update_task_in_session(*ws, i, update, actor);
          },
          state, id, Json<PmTaskUpdate>{"update"}, Json<Opt>{"actor"}),
      command(
          "pm_move_task_to_workstream", sync,
          [](const Ws& ws, const S& i, const S& workstream_id) {
            // The core call returns the moved task, so change_task fits. The local references
            // captured here live until the call returns.
            return change_task(
                *ws, [&](db::Connection& c) { return move_task_to_workstream(c, i, workstream_id); });
          },
          state, id, Json<S>{"workstreamId"}),
      command(
          "pm_triage_task", sync,
          [](const Ws& ws, const S& i, const S& workstream_id, const S& deadline) {
            // Workstream and deadline are both strings and both required; their order must agree
            // between the descriptors, this lambda and triage_task.
            return change_task(*ws,
                               [&](db::Connection& c) { return triage_task(c, i, workstream_id, deadline); });
          },
          state, id, Json<S>{"workstreamId"}, Json<S>{"deadline"}),
      command(
          "pm_untriage_task", sync,
          [](const Ws& ws, const S& i) {
            return change_task(*ws, [&](db::Connection& c) { return untriage_task(c, i); });
          },
          state, id),
      command(
          "pm_set_task_status", sync,
          [](const Ws& ws, const S& i, const S& status, const Opt& actor) {
            // The actor moves from last place in the command to first place in the body.
            return pm_set_task_status_in_session(*ws, actor, i, status);
          },
          state, id, Json<S>{"status"}, Json<Opt>{"actor"}),
      command(
          "pm_set_task_position", sync,
          [](const Ws& ws, const S& i, std::int64_t position) {
            // Setting a position gives back no task, hence the variant that checks the id first
            // and reads the row again after the change. The command answers with no value.
            return change_then_reread_task(
                *ws, i, [&](db::Connection& c) { return set_task_position(c, i, position); });
          },
          state, id, Json<std::int64_t>{"position"}),
      command(
          "pm_archive_task", sync,
          [](const Ws& ws, const S& i) {
            return change_then_reread_task(*ws, i, [&](db::Connection& c) { return archive_task(c, i); });
          },
          state, id),
      command(
          "pm_restore_task", sync,
          [](const Ws& ws, const S& i) {
            // Restoring returns the task and the command answers with it, whereas archiving above
            // has to read the task again and answers with nothing.
            return change_task(*ws, [&](db::Connection& c) { return restore_task(c, i); });
          },
          state, id),
      command(
          "pm_delete_task", sync,
          [](App& app, const Ws& ws, const S& i) {
            // The rooms are looked up on each call and may be absent, which gives a null pointer
            // that the body accepts. The handle found lives until the end of this full expression,
            // so the raw pointer stays valid during the deletion.
            return pm_delete_task_in_session(*ws, i, app.states.find<LiveContentRooms>().get());
          },
          arg::AppHandle{}, state, id),
      // workstreams and links
      command(
          "pm_create_workstream", sync,
          [](const Ws& ws, const S& name, const Opt& by) {
            return pm_create_workstream_in_session(*ws, name, by);
          },
          state, Json<S>{"name"}, Json<Opt>{"createdBy"}),
      command(
          "pm_update_workstream", sync,
          [](const Ws& ws, const S& i, const Opt& name, const Opt& description) {
            return pm_update_workstream_in_session(*ws, i, name, description);
          },
          state, id, Json<Opt>{"name"}, Json<Opt>{"description"}),
      command(
          "pm_organize_workstreams", sync,
          [](const Ws& ws, const std::vector<WorkstreamPlacement>& items) {
            return pm_organize_workstreams_in_session(*ws, items);
          },
          state, Json<std::vector<WorkstreamPlacement>>{"items"}),
      command(
          "pm_set_workstreams_category", sync,
          [](const Ws& ws, const std::vector<S>& ids, const Opt& category) {
            return pm_set_workstreams_category_in_session(*ws, ids, category);
          },
          state, Json<std::vector<S>>{"ids"}, Json<Opt>{"category"}),
      command(
          "pm_archive_workstream", sync,
          [](const Ws& ws, const S& i) { return pm_archive_workstream_in_session(*ws, i); }, state, id),
      command(
          "pm_restore_workstream", sync,
          [](const Ws& ws, const S& i) { return pm_restore_workstream_in_session(*ws, i); }, state, id),
      command(
          "pm_delete_workstream", sync,
          [](const Ws& ws, const S& i) { return pm_delete_workstream_in_session(*ws, i); }, state, id),
      command(
          "pm_create_link", sync,
          [](const Ws& ws, const S& workstream_id, const S& target_id, const std::optional<bool>& is_spec) {
            // The flag may be left out when a link is created and then counts as false.
            // pm_set_link_spec has no such default, since setting the flag is its whole purpose.
            return pm_create_link_in_session(*ws, workstream_id, target_id, is_spec.value_or(false));
          },
          state, Json<S>{"workstreamId"}, Json<S>{"targetId"}, Json<std::optional<bool>>{"isSpec"}),
      command(
          "pm_set_link_spec", sync,
          [](const Ws& ws, const S& i, bool is_spec) { return pm_set_link_spec_in_session(*ws, i, is_spec); },
          state, id, Json<bool>{"isSpec"}),
      command(
          "pm_delete_link", sync, [](const Ws& ws, const S& i) { return pm_delete_link_in_session(*ws, i); },
          state, id),
      // milestones
      command(
          "pm_create_milestone", sync,
          [](const Ws& ws, const S& name, const S& due_date) {
            return change_milestone(*ws,
                                    [&](db::Connection& c) { return create_milestone(c, name, due_date); });
          },
          state, Json<S>{"name"}, Json<S>{"dueDate"}),
      command(
          "pm_update_milestone", sync,
          [](const Ws& ws, const S& i, const Opt& name, const Opt& due_date) {
            // Both fields are optional and reach the core as such, so an absent name is not
            // confused with an empty one.
            return change_milestone(
                *ws, [&](db::Connection& c) { return update_milestone(c, i, name, due_date); });
          },
          state, id, Json<Opt>{"name"}, Json<Opt>{"dueDate"}),
      command(
          "pm_close_milestone", sync,
          [](const Ws& ws, const S& i) {
            return change_milestone(*ws, [&](db::Connection& c) { return close_milestone(c, i); });
          },
          state, id),
      command(
          "pm_cut_milestone_scope", sync,
          [](const Ws& ws, const S& i) { return pm_cut_milestone_scope_in_session(*ws, i); }, state, id),
      command(
          "pm_archive_milestone", sync,
          [](const Ws& ws, const S& i) {
            // Whatever archive_milestone returns on success is dropped here and only its error is
            // kept; the wrapper reads the milestone again to get the row it sends.
            return change_then_reread_milestone(*ws, i, [&](db::Connection& c) -> Status {
              if (auto archived = archive_milestone(c, i); !archived)
                return std::unexpected(archived.error());
              return {};
            });
          },
          state, id),
      command(
          "pm_restore_milestone", sync,
          [](const Ws& ws, const S& i) {
            return change_then_reread_milestone(*ws, i,
                                                [&](db::Connection& c) { return restore_milestone(c, i); });
          },
          state, id),
      command(
          "pm_delete_milestone", sync,
          [](const Ws& ws, const S& i) { return pm_delete_milestone_in_session(*ws, i); }, state, id),
      // test cases and bug links
      command(
          "pm_create_test_case", sync,
          [](const Ws& ws, const S& workstream_id, const S& title, const S& expected, const S& prerequisites,
             const S& steps, const S& severity, const S& disciplines) {
            // The six texts are filled by position and are all strings, so a changed order here or
            // in TestCaseTexts would mix up fields without a compile error. The object stays alive
            // until change_test_case has returned, which the reference captured by the inner
            // lambda relies on.
            const TestCaseTexts texts{title, expected, prerequisites, steps, severity, disciplines};
            return change_test_case(
                *ws, [&](db::Connection& c) { return create_test_case(c, workstream_id, texts); });
          },
          state, Json<S>{"workstreamId"}, Json<S>{"title"}, Json<S>{"expected"}, Json<S>{"prerequisites"},
          Json<S>{"steps"}, Json<S>{"severity"}, Json<S>{"disciplines"}),
      command(
          "pm_update_test_case", sync,
          [](const Ws& ws, const S& i, const S& title, const S& expected, const S& prerequisites,
             const S& steps, const S& observed, const S& severity, const S& disciplines) {
            // The observed text is not one of the six and goes to the core separately. It sits
            // between steps and severity in the parameter list, so the positions there do not
            // match those in this initializer.
            const TestCaseTexts texts{title, expected, prerequisites, steps, severity, disciplines};
            return change_test_case(
                *ws, [&](db::Connection& c) { return update_test_case(c, i, texts, observed); });
          },
          state, id, Json<S>{"title"}, Json<S>{"expected"}, Json<S>{"prerequisites"}, Json<S>{"steps"},
          Json<S>{"observed"}, Json<S>{"severity"}, Json<S>{"disciplines"}),
      command(
          "pm_set_test_case_result", sync,
          [](const Ws& ws, const S& i, const S& result) {
            return change_test_case(*ws,
                                    [&](db::Connection& c) { return set_test_case_result(c, i, result); });
          },
          state, id, Json<S>{"result"}),
      command(
          "pm_archive_test_case", sync,
          [](const Ws& ws, const S& i) { return pm_archive_test_case_in_session(*ws, i); }, state, id),
      command(
          "pm_restore_test_case", sync,
          [](const Ws& ws, const S& i) { return pm_restore_test_case_in_session(*ws, i); }, state, id),
      command(
          "pm_delete_test_case", sync,
          [](const Ws& ws, const S& i) { return pm_delete_test_case_in_session(*ws, i); }, state, id),
      command(
          "pm_link_bug", sync,
          [](const Ws& ws, const S& test_case_id, const S& task_id, const Opt& by) {
            return pm_link_bug_in_session(*ws, test_case_id, task_id, by);
          },
          state, Json<S>{"testCaseId"}, Json<S>{"taskId"}, Json<Opt>{"createdBy"}),
      command(
          "pm_unlink_bug", sync, [](const Ws& ws, const S& i) { return pm_unlink_bug_in_session(*ws, i); },
          state, id),
      // notifications
      command(
          "pm_create_notification", sync,
          [](const Ws& ws, const S& kind, const S& target, const S& actor, const Opt& task_id,
             const Opt& node_id, const S& context) {
            // Kind, target and actor are three strings in a row, and the context is a fourth at
            // the end; only matching order in the descriptors, the lambda and the body keeps them
            // apart.
            return pm_create_notification_in_session(*ws, kind, target, actor, task_id, node_id, context);
          },
          state, Json<S>{"kind"}, Json<S>{"target"}, Json<S>{"actor"}, Json<Opt>{"taskId"},
          Json<Opt>{"nodeId"}, Json<S>{"context"}),
      command(
          "pm_take_notifications", sync,
          [](const Ws& ws, const std::shared_ptr<AppDb>& db, const S& username) {
            // The body takes the application database first and the session second, the reverse of
            // the lambda's order. It needs the former to load the local profile before it enters
            // the session.
            return pm_take_notifications_in_session(*db, *ws, username);
          },
          state, arg::State<AppDb>{"appState"}, Json<S>{"username"}),
  };
}

}  // namespace ombrel::app
