// The reads of restorations: the events a restoration caused.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

// The events of the object caused by the restoration. Every write of a
// restoration is on its own object, so the object's index serves the count
// instead of a scan of the whole journal (`caused_by` has no index).
Result<std::int64_t> count_caused_events(db::Connection& conn, std::string_view object_id,
                                         std::string_view restoration_event_id);

}  // namespace ombrel
