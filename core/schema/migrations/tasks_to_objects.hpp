// The step of workspace version 51: project-management tasks, kept in
// `pm_tasks` until then, become objects of the built-in Type "task" with a
// `task_details` facet.
//
// This build cannot yet convert and verify task descriptions, so a workspace
// without tasks has its legacy tables dropped, and one that holds tasks is
// refused with a `Migration` error and left unchanged, so a later build
// converts it.
//
// Thread safety: runs inside the version's transaction, on its caller's
// connection.
#pragma once

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel::migrations {

Status migrate_tasks_to_objects(db::Connection& conn);

}  // namespace ombrel::migrations
