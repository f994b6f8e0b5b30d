// The reads of objects: lookups by id (`find_object`, `object_type_id_of`, and
// the three lookups bound for the built-in Type guards), names, counts and the
// lists of a Type's objects, of templates and of every object.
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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/builtin_types.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kObjectColumns =
    "id, object_type_id, name, icon, is_template, template_target_type_id, created_at, updated_at, "
    "created_by, "
    "updated_by";

Result<std::optional<std::string>> object_name_of(db::Connection& conn, std::string_view object_id);
// Templates are not counted.
Result<std::int64_t> count_objects_in_type(db::Connection& conn, std::string_view type_id);
Result<std::vector<Object>> list_objects_of_type(db::Connection& conn, std::string_view type_id);
Result<std::vector<Object>> list_template_objects(db::Connection& conn);
Result<std::vector<Object>> list_every_object(db::Connection& conn);
// What a search entry needs of an object.
struct ObjectLabel {
  std::string id;
  std::string object_type_id;
  std::string name;
  bool is_template = false;
};
// Every object's, or those of `ids` that exist; in no set order.
Result<std::vector<ObjectLabel>> list_object_labels(db::Connection& conn);
Result<std::vector<ObjectLabel>> list_object_labels_among(db::Connection& conn, std::span<const std::string> ids);
// Those of `ids` that exist, whole, in no set order.
Result<std::vector<Object>> list_objects_among(db::Connection& conn, std::span<const std::string> ids);
Result<std::int64_t> count_objects(db::Connection& conn);
// At most `limit` objects (at least 1) in the order of every object, ties by
// id, after the object of name `after_name` and id `after_id`, or from the
// first when `after_name` is absent: a large workspace read page by page.
// Ids never change, so every object that stays through the pages is read
// once unless renamed meanwhile.
Result<std::vector<Object>> list_objects_page(db::Connection& conn, const std::optional<std::string>& after_name,
                                              std::string_view after_id, std::int64_t limit);
Result<std::optional<std::string>> object_type_id_of(db::Connection& conn, std::string_view object_id);
Result<std::optional<Object>> find_object(db::Connection& conn, std::string_view object_id);
// The three lookups on `conn`, as the built-in type guards take them; the
// connection must outlive the result.
ObjectModelLookup object_model_lookup(db::Connection& conn);

}  // namespace ombrel
