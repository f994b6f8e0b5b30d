// The reads of object content: whether an object has content and who wrote it.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

Result<bool> content_exists(db::Connection& conn, std::string_view object_id);
// Those of `object_ids` that have content, each once, in no set order.
Result<std::vector<std::string>> list_objects_with_content_among(db::Connection& conn,
                                                                 std::span<const std::string> object_ids);
// Each author once; updates without an author are left out.
Result<std::vector<std::string>> list_content_authors(db::Connection& conn, std::string_view object_id);

}  // namespace ombrel
