// The writes of milestones: dated objectives whose progress is derived from
// their tasks, except once closed, when it is frozen into two counters and
// the milestone can no longer be renamed, re-dated or closed again (and no
// task edit moves a task into it or out of it). Cutting the scope detaches
// the unfinished live tasks and closes, as one unit. Archiving, restoring
// and deleting never look at the tasks. The reads (`get_milestone`,
// `list_milestones`, `milestone_closed_at`, `milestone_progress`) live in
// core/query/pm.hpp.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/pm.hpp"

namespace ombrel {

// The refusal of a command naming an id that has no row.
inline constexpr std::string_view kMilestoneNotFoundText = "milestone introuvable";

struct MilestoneCut {
  PmMilestone milestone{};
  std::vector<PmTask> detached{};  // as read after the cut
};

Result<PmMilestone> create_milestone(db::Connection& conn, std::string_view name, std::string_view due_date);
Result<PmMilestone> update_milestone(db::Connection& conn, std::string_view milestone_id,
                                     const std::optional<std::string>& name,
                                     const std::optional<std::string>& due_date);
// Freezes done / total over the live tasks.
Result<PmMilestone> close_milestone(db::Connection& conn, std::string_view milestone_id);
// Detaches the live tasks not in a "done" status, then closes (so done
// equals total); a failure anywhere leaves every task attached.
Result<MilestoneCut> cut_milestone_scope(db::Connection& conn, std::string_view milestone_id);
// Returns now; an archived milestone keeps its first stamp.
Result<std::int64_t> archive_milestone(db::Connection& conn, std::string_view milestone_id);
Status restore_milestone(db::Connection& conn, std::string_view milestone_id);
// The tasks keep the deleted id.
Status delete_milestone(db::Connection& conn, std::string_view milestone_id);
// A whole row; an existing one keeps its `created_at`.
Status upsert_milestone_row(db::Connection& conn, const PmMilestone& milestone);

}  // namespace ombrel
