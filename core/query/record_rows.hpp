// Column lists of the records read from their own tables, and the row
// readers of the records with a reading of their own (normalized roles,
// parsed JSON lists); every other record is read field by field through
// `db::from_row` (core/db/columns.hpp).
//
// Thread safety: pure functions over a row of the caller's statement.
#pragma once

#include <string_view>

#include "core/db/columns.hpp"
#include "core/db/rows.hpp"
#include "core/records/access.hpp"
#include "core/records/content.hpp"
#include "core/records/history.hpp"
#include "core/records/journal.hpp"
#include "core/records/object_model.hpp"
#include "core/records/pm.hpp"

namespace ombrel {

// Column lists of the records read from their own tables.
namespace columns {
// The names carry no table prefix, so the list suits a SELECT on the object's table alone. In a
// join with another table that also has an id or a name, SQLite would refuse them as ambiguous.
inline constexpr std::string_view OBJECT =
    "id, object_type_id, name, icon, is_template, template_target_type_id, created_at, updated_at, "
    "created_by, "
    "updated_by";
inline constexpr std::string_view OBJECT_TYPE =
    "id, name, plural_name, icon, color, is_built_in, position, created_at, updated_at, created_by, "
    "description";
// A definition can belong to a Type (object_type_id) or to a single object (owner_object_id). A
// non-null owner is what list_local_definition_owners selects on.
inline constexpr std::string_view PROPERTY_DEFINITION =
    "id, object_type_id, owner_object_id, name, value_kind, container_kind, is_required, is_shown_in_header, "
    "default_value, select_options, allowed_object_type_ids, position";
inline constexpr std::string_view OBJECT_TYPE_VIEW = "id, object_type_id, name, view_kind, config, position";
inline constexpr std::string_view TREE_ENTRY = "id, entry_kind, parent_entry_id, position";
// Same columns in the same order as kTagColumns in core/query/tags.hpp, so a column added to one
// belongs in the other too.
inline constexpr std::string_view TAG = "id, name, color";
// caused_by holds the id of the event that led to this one; count_caused_events filters on it.
inline constexpr std::string_view OBJECT_EVENT =
    "id, object_id, event_kind, property_definition_id, property_name, element_id, previous_value, "
    "next_value, "
    "changed_at_ms, ordinal, changed_by, is_baseline, caused_by";
// Repeats kTrashEntryColumns of core/query/trash.hpp, which the trash reads select with; the two
// lists must change together.
inline constexpr std::string_view TRASH_ENTRY = "id, original_entry_id, snapshot, deleted_at, deleted_by";
// A statement up to its join rather than a column list: a caller appends its own WHERE or ORDER
// BY, using the aliases d (task_details) and o (objects). The inner join leaves out a details row
// whose object does not exist, and a NULL number is read as 0.
inline constexpr std::string_view PM_TASK_QUERY =
    "SELECT o.id, o.name, d.type_id, d.status_id, d.workstream_id, d.milestone_id, d.disciplines, "
    "d.deadline, "
    "d.assignee, d.checklist, d.author, d.validated_by, d.archived_at, d.position, o.created_at, "
    "d.status_changed_at, COALESCE(d.number, 0) FROM task_details d JOIN objects o ON o.id = d.object_id";
inline constexpr std::string_view PM_WORKSTREAM =
    "id, name, description, archived_at, created_at, created_by, position, category";
inline constexpr std::string_view PM_MILESTONE =
    "id, name, due_date, closed_at, closed_done, closed_total, archived_at, created_at";
// COALESCE makes this a list for SELECT only: it cannot serve as the column list of an INSERT. A
// test case with a NULL number is read as 0.
inline constexpr std::string_view PM_TEST_CASE =
    "id, workstream_id, title, expected, last_result, last_run_at, archived_at, position, COALESCE(number, "
    "0), "
    "prerequisites, steps, observed, severity, disciplines";
inline constexpr std::string_view PM_TEST_CASE_BUG = "id, test_case_id, task_id, created_at, created_by";
inline constexpr std::string_view PM_WORKSTREAM_LINK = "id, workstream_id, target_kind, target_id, is_spec";
inline constexpr std::string_view PM_NOTIFICATION =
    "id, kind, target, actor, task_id, node_id, context, created_at";
inline constexpr std::string_view TASK_STATUS = "id, label, category, color, position";

}  // namespace columns

// Readers with a reading of their own.
template <>
Result<ObjectType> db::from_row<ObjectType>(const db::Row& row);
// These explicit specializations have to be visible before any code that reads such a record. A
// source that used db::from_row for one of them without this header would instantiate the generic
// template instead, which the language makes ill-formed without requiring a diagnostic.
template <>
Result<PropertyDefinition> db::from_row<PropertyDefinition>(const db::Row& row);
template <>
Result<ResolvedRelation> db::from_row<ResolvedRelation>(const db::Row& row);
template <>
Result<Member> db::from_row<Member>(const db::Row& row);
template <>
Result<AccessGrant> db::from_row<AccessGrant>(const db::Row& row);
template <>
Result<Invitation> db::from_row<Invitation>(const db::Row& row);
template <>
Result<VersionMeta> db::from_row<VersionMeta>(const db::Row& row);
template <>
Result<HistoryThinning> db::from_row<HistoryThinning>(const db::Row& row);
template <>
Result<ContentTarget> db::from_row<ContentTarget>(const db::Row& row);

}  // namespace ombrel
