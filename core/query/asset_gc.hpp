// The reads of the asset collection: the database clock, the last run and
// every asset id.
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
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

Result<std::int64_t> sqlite_now(db::Connection& conn);
// None: the collection has never run.
Result<std::optional<std::int64_t>> last_run_at(db::Connection& conn);
Result<std::vector<std::string>> list_asset_ids(db::Connection& conn);

}  // namespace ombrel
