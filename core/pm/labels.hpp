// The writes of the two label lists of the module: task types (a pure label
// a task carries) and disciplines (filtering labels in the JSON arrays of
// tasks and test cases), and the seeding of both when the module is enabled
// (each list only when its table is empty). Names and colours are stored as
// given. The listings (`list_task_types`, `list_disciplines`) live in
// core/query/pm.hpp.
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

// Exactly the rows a seeding inserted (each list empty when nothing was).
struct SeededLabels {
  std::vector<PmTaskType> task_types{};
  std::vector<PmDiscipline> disciplines{};
};

Status upsert_task_type(db::Connection& conn, const PmTaskType& task_type);
// The tasks of the deleted type, archived ones included, take the
// replacement (none: no type); the replacement is not checked.
Status delete_task_type(db::Connection& conn, std::string_view task_type_id,
                        const std::optional<std::string>& replacement_id);
// The deletion a user asks for: a type or a replacement that names no row
// is refused ("type de tâche introuvable"), never a success for nothing nor
// tasks left on a type that does not exist.
Status delete_task_type_checked(db::Connection& conn, std::string_view task_type_id,
                                const std::optional<std::string>& replacement_id);
Status upsert_discipline(db::Connection& conn, const PmDiscipline& discipline);
// The arrays of tasks and test cases keep the deleted id.
Status delete_discipline(db::Connection& conn, std::string_view discipline_id);

// The four default task types and the three default disciplines, each list
// into an empty table only, as one unit.
Result<SeededLabels> seed_pm_labels(db::Connection& conn);

}  // namespace ombrel
