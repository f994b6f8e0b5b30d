/*
 * Copies a task into its facet field by field; `id` becomes `object_id` and `status` becomes
 * `status_id`, the other names stay.
 */
#include "core/records/pm.hpp"

namespace ombrel {

TaskDetails TaskDetails::from_task(const PmTask& task) {
  // Initializers must follow the declaration order of TaskDetails; a field omitted here would
  // silently keep its default.
  return TaskDetails{
      .object_id = task.id,
      .type_id = task.type_id,
      .status_id = task.status,
      .workstream_id = task.workstream_id,
      .milestone_id = task.milestone_id,
      .disciplines = task.disciplines,
      .deadline = task.deadline,
      .assignee = task.assignee,
      .checklist = task.checklist,
      .author = task.author,
      .validated_by = task.validated_by,
      .archived_at = task.archived_at,
      .position = task.position,
      .status_changed_at = task.status_changed_at,
      .number = task.number,
  };
}

}  // namespace ombrel
