// The reads of retyping: what an object loses when its Type changes.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

// The (object, definition) pairs holding a value or a relation among the
// objects of the Type.
Result<std::set<std::pair<std::string, std::string>>> values_lost_with_type(db::Connection& conn,
                                                                            std::string_view type_id);

}  // namespace ombrel
