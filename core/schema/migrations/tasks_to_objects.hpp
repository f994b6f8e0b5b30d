// The step of workspace version 51: project-management tasks, kept in
// `pm_tasks` until then, become objects of the built-in Type "task" with a
// `task_details` facet.
//
// Measured, copied, verified field by field and byte for byte, and only then
// are `pm_task_yjs_updates` and `pm_tasks` dropped; an untitled empty page
// holding a task's id is adopted. The description summaries, the content
// reader and the search writer come from above (`FollowUps`); without them a
// workspace holding tasks is refused unchanged.
//
// Thread safety: runs inside the version's transaction, on its caller's
// connection.
#pragma once

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel::migrations {

struct FollowUps;

Status migrate_tasks_to_objects(db::Connection& conn, const FollowUps& follow_ups);

}  // namespace ombrel::migrations
