// The reads of object Types and their saved views: lookups, the ordered
// lists, the Types of a name (LOWER folds only ASCII letters), next
// positions and the objects of a Type.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/columns.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kObjectTypeColumns =
    "id, name, plural_name, icon, color, is_built_in, position, created_at, updated_at, created_by, "
    "description";

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kObjectTypeViewColumns =
    "id, object_type_id, name, view_kind, config, position";

// Read with a reading of its own (see the reader).
template <>
Result<ObjectType> db::from_row<ObjectType>(const db::Row& row);

Result<std::optional<ObjectType>> find_object_type(db::Connection& conn, std::string_view type_id);
Result<std::vector<ObjectType>> list_object_types_ordered(db::Connection& conn);
// The Types whose name equals `name` but for the case of ASCII letters.
Result<std::vector<std::string>> type_ids_named(db::Connection& conn, std::string_view name);
Result<std::int64_t> next_type_position(db::Connection& conn);
// Templates included.
Result<std::vector<std::string>> list_object_ids_of_type(db::Connection& conn, std::string_view type_id);
Result<std::optional<ObjectTypeView>> find_object_type_view(db::Connection& conn, std::string_view view_id);
Result<std::vector<ObjectTypeView>> list_type_views(db::Connection& conn, std::string_view type_id);
Result<std::int64_t> next_view_position(db::Connection& conn, std::string_view type_id);

}  // namespace ombrel
