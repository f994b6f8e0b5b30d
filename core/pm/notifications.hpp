// The writes of project-management notifications: directed and ephemeral
// (a member tells another one of an assignment or a mention); reading is
// consuming, so taking a member's notifications deletes them. The listing
// (`list_pm_notifications`) lives in core/query/pm.hpp.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/pm.hpp"

namespace ombrel {

// Refuses an unknown kind, a blank target and a target equal to the actor
// (exact texts); stores the target and actor as given.
Result<PmNotification> create_pm_notification(db::Connection& conn, std::string_view kind, std::string_view target,
                                              std::string_view actor, const std::optional<std::string>& task_id,
                                              const std::optional<std::string>& node_id, std::string_view context);

// Deletes the member's notifications and returns exactly the rows deleted,
// oldest first (then by id): one statement, so a notification written by
// another connection meanwhile is neither lost nor returned twice.
Result<std::vector<PmNotification>> take_pm_notifications(db::Connection& conn, std::string_view target);

// Exactly "assignment" or "mention".
bool is_notification_kind(std::string_view kind);

// A received notification; an existing one keeps its `created_at`. One of a
// kind the schema refuses is dropped with a line on standard error.
Status upsert_pm_notification_row(db::Connection& conn, const PmNotification& notification);

}  // namespace ombrel
