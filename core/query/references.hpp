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
// The referencing objects, by name.
Result<std::vector<std::string>> list_backlink_ids(db::Connection& conn, std::string_view target_id);
// The same objects with their names, in the same order, in one read.
Result<std::vector<std::pair<std::string, std::string>>> list_backlinks_with_names(db::Connection& conn,
                                                                                   std::string_view target_id);
Result<std::vector<std::string>> list_reference_targets(db::Connection& conn, std::string_view source_id);

}  // namespace ombrel
