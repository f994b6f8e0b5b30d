// The reads of tags: lookups by id and by name (LOWER folds only ASCII
// letters), the ordered list, an object's tags and the objects of a tag.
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
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kTagColumns = "id, name, color";

Result<std::optional<Tag>> find_tag(db::Connection& conn, std::string_view tag_id);
// The name is trimmed of Unicode white space, then compared ignoring ASCII case.
Result<std::optional<Tag>> find_tag_by_name(db::Connection& conn, std::string_view name);
Result<std::vector<Tag>> list_tags_ordered(db::Connection& conn);
// Those of `ids` that exist, in no set order.
Result<std::vector<Tag>> list_tags_among(db::Connection& conn, std::span<const std::string> ids);
Result<std::vector<Tag>> list_tags_of_object(db::Connection& conn, std::string_view object_id);
// (object, tag id) for each of `object_ids`, by object, each object's tags
// as list_tags_of_object orders them.
Result<std::vector<std::pair<std::string, std::string>>> list_tag_ids_of_objects(
    db::Connection& conn, std::span<const std::string> object_ids);
Result<std::int64_t> count_tags(db::Connection& conn);
// Ascending byte order, each id once.
Result<std::set<std::string>> list_tag_ids_of_object(db::Connection& conn, std::string_view object_id);
Result<std::vector<std::pair<std::string, std::string>>> list_all_object_tag_pairs(db::Connection& conn);
Result<std::vector<std::string>> list_object_ids_with_tag(db::Connection& conn, std::string_view tag_id);

}  // namespace ombrel
