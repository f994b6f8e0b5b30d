// The writes of task statuses. A status is a row of its own (label, colour,
// position) whose category is one of four fixed words; every rule of the
// module reasons on the category. Statuses change only through a received
// row or a deletion with a fallback: the last status of a workspace is
// never deleted. The reads (`list_task_statuses`, `task_status_category`,
// `first_status_of_category`, `fallback_status`) live in core/query/pm.hpp.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/pm.hpp"

namespace ombrel {

inline constexpr std::string_view kCategoryTodo = "todo";
inline constexpr std::string_view kCategoryInProgress = "in_progress";
inline constexpr std::string_view kCategoryInValidation = "in_validation";
inline constexpr std::string_view kCategoryDone = "done";

// Exactly one of the four categories (same case, no trimming).
bool is_status_category(std::string_view category);

// A status received from a peer. One of unknown category is dropped with a
// line on standard error, never refused.
Status upsert_task_status_row(db::Connection& conn, const TaskStatus& status);

// Deletes the status and moves its tasks to the fallback (the asked one when
// it exists, else one of the same category, else the lowest position); the
// tasks keep their validator only when the fallback is of category "done".
// An unknown status, or the last one, is left as it is.
Status delete_task_status_with_fallback(db::Connection& conn, std::string_view status_id,
                                        const std::optional<std::string>& fallback_id);

}  // namespace ombrel
