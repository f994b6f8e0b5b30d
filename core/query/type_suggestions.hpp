// The reads of Type suggestions: the local properties that the objects of a
// Type define for themselves.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

// (definition name, owner object id) of the local definitions of the Type's
// non-template objects.
Result<std::vector<std::pair<std::string, std::string>>> local_properties_of_type(db::Connection& conn,
                                                                                  std::string_view type_id);

}  // namespace ombrel
