// The reads of references between objects: backlinks, targets, the objects
// to reindex and the references to a Type.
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
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

Result<std::int64_t> count_references_to_type(db::Connection& conn, std::string_view type_id);
// Objects with stored content that still exist, each once.
Result<std::vector<std::string>> list_objects_to_reindex(db::Connection& conn);
// At most `limit` of them (at least 1) by id, after `after_id` (from the first when empty).
Result<std::vector<std::string>> list_objects_to_reindex_after(db::Connection& conn, std::string_view after_id,
                                                               std::int64_t limit);
// The referencing objects, by name.
Result<std::vector<std::string>> list_backlink_ids(db::Connection& conn, std::string_view target_id);
// The same objects with their names, in the same order, in one read.
Result<std::vector<std::pair<std::string, std::string>>> list_backlinks_with_names(db::Connection& conn,
                                                                                   std::string_view target_id);
Result<std::vector<std::string>> list_reference_targets(db::Connection& conn, std::string_view source_id);

// Reads over many objects at once (a pull re-indexes every object).
struct ReferenceTarget {
  std::string source_object_id;
  std::string target_object_id;
  std::optional<std::string> target_name;  // none when the target does not exist
};
// The references of `source_ids`, or every reference, by source then target
// (each source's targets in the order of list_reference_targets).
Result<std::vector<ReferenceTarget>> list_reference_targets_of_any(db::Connection& conn,
                                                                   std::span<const std::string> source_ids);
Result<std::vector<ReferenceTarget>> list_every_reference_target(db::Connection& conn);

}  // namespace ombrel
